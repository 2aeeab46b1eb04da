// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/JSONFilePreview.h"

#include <QProgressBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"

namespace mopsel {

// Shows a JSON file in one content widget that showState() swaps as the load progresses.
// startLoad() runs load() on the context's pool, and the watcher hands the outcome to onLoaded()
// on the GUI thread, which stores the tree and rebuilds the content. An empty tree after a load
// selects the plain text preview. The watcher is connected before the first startLoad(), so that
// load's end is reported too.
JSONFilePreview::JSONFilePreview(const QString &path, Context context, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_context(std::move(context))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &JSONFilePreview::onLoaded);
    showState();
    startLoad();
}

JSONFilePreview::~JSONFilePreview() = default;

void JSONFilePreview::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    startLoad();
}

JSONNode::Ptr JSONFilePreview::load(const FileTextPreview::Loader &loader, const QString &path)
{
    const std::optional<FileTextLoader::LoadedText> text = loader(path);
    // A cut text is only the file's beginning: whatever it parses as, it is not the file's tree.
    if (!text || text->wasCut)
        return {};
    return JSONNode::parse(text->text);
}

void JSONFilePreview::startLoad()
{
    // Going from path A to B and back to A gives two loads with the same path; the number tells
    // the newer from the older. The task captures copies and not the widget, so it may outlive it.
    const quint64 generation = ++m_generation;
    m_watcher.setFuture(QtConcurrent::run(
        &m_context.pool, [loader = m_context.loader, path = m_path, generation] {
            return Outcome { path, generation, load(loader, path) };
        }));
}

void JSONFilePreview::onLoaded()
{
    const Outcome outcome = m_watcher.result();
    if (outcome.generation != m_generation || outcome.path != m_path)
        return;
    m_root = outcome.root;
    m_loaded = true;
    showState();
    Q_EMIT loadFinished();
}

void JSONFilePreview::showState()
{
    QWidget *content = nullptr;
    // m_loaded stays true after the first result, so the indicator belongs to the first load only.
    if (!m_loaded) {
        auto *busy = new QProgressBar(this);
        // An empty range makes the bar run without showing a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(120);
        content = busy;
    } else if (m_root) {
        content = new JSONTreeView(m_root, m_context.clipboard, this);
    } else {
        content = new FileTextPreview(
            m_path, false,
            FileTextPreview::Context { m_context.pool, m_context.workspace, m_context.loader },
            this);
    }
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Called from the load's answer, never from inside the content being replaced.
    delete m_content;
    m_content = content;
    if (!m_loaded)
        column->addWidget(content, 0, Qt::AlignCenter);
    else
        column->addWidget(content, 1);
    // A child added to a shown widget stays hidden until shown.
    content->show();
}

} // namespace mopsel
