// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Services/Highlighting/CodeHighlighter.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Loads a file on a worker and rebuilds the scroll area's content from the outcome. startLoad()
// numbers each load and sends copies of its inputs to the pool, where the loader and the static
// render() make an Outcome. The watcher then calls onLoaded() on the GUI thread, which drops an
// outdated outcome, records a current one and calls showState(). showState() builds a fresh
// content widget from the stored state, so it also serves the wait for the first load and a
// palette change.
constexpr int kFileTextContentInset = 16;
constexpr int kMessageInset = 24;
constexpr qreal kFileTextTextSize = 12.5;
constexpr qreal kFileTextCaptionSize = 10;

// `size` 0 keeps the font of the surroundings.
QLabel *secondaryLabel(const QString &text, qreal size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (size > 0)
        label->setFont(Fonts::system(size));
    // `parent` must not be null: its appearance picks the colour, which is then fixed in the
    // label's own palette.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     DynamicColors::resolved(DynamicColors::secondaryText(), *parent));
    label->setPalette(palette);
    return label;
}

} // namespace

FileTextPreview::FileTextPreview(const QString &path, bool isMarkdown, Context context,
                                 QWidget *parent)
    : QScrollArea(parent)
    , m_path(path)
    , m_isMarkdown(isMarkdown)
    , m_context(std::move(context))
{
    // The content takes the viewport's width, so text wraps there; with the horizontal bar off,
    // anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown: a bar that came and went would change the width the text wraps to, and
    // with it the height that made the bar come.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    PreviewScrollBars::apply(*this);
    // Connected before startLoad() gives the watcher a future, so that even a very quick load is
    // noticed.
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, &FileTextPreview::onLoaded);
    showState();
    startLoad();
}

// Neither cancels nor waits for a running load; the worker uses no member of this object, so it
// can end after the view is gone.
FileTextPreview::~FileTextPreview() = default;

// The same path and kind start nothing, so this does not reread a file that changed on disk. Until
// the new load ends, path() names the new file while result() may still belong to the earlier one.
void FileTextPreview::setPath(const QString &path, bool isMarkdown)
{
    if (path == m_path && isMarkdown == m_isMarkdown)
        return;
    m_path = path;
    m_isMarkdown = isMarkdown;
    startLoad();
}

std::optional<FileTextPreview::RenderResult>
FileTextPreview::render(const std::optional<FileTextLoader::LoadedText> &text, bool isMarkdown)
{
    if (!text)
        return std::nullopt;
    RenderResult result;
    result.wasCut = text->wasCut;
    if (isMarkdown) {
        result.content = MarkdownRenderer::renderBlocks(text->text);
        return result;
    }
    PlainText plain { text->text, {} };
    // Counts graphemes, not UTF-16 units: 19,999 are highlighted, 20,000 are not. Markdown has
    // returned above, so this limit does not touch it.
    if (TextUtils::graphemeCount(text->text) < kHighlightLimit)
        plain.highlights = CodeHighlighter::highlight(text->text);
    result.content = std::move(plain);
    return result;
}

void FileTextPreview::startLoad()
{
    // Replacing the future does not stop earlier work, which keeps its pool thread until it is
    // done.
    const quint64 generation = ++m_generation;
    // The worker gets values only; a result for an earlier path is dropped on arrival.
    m_watcher.setFuture(QtConcurrent::run(
        &m_context.pool,
        [loader = m_context.loader, path = m_path, isMarkdown = m_isMarkdown, generation] {
            return Outcome { path, generation, render(loader(path), isMarkdown) };
        }));
}

void FileTextPreview::onLoaded()
{
    const Outcome outcome = m_watcher.result();
    // The path alone is not enough: going from A to B and back to A makes loads 1, 2 and 3, and
    // load 1 has the right path but an old number.
    if (outcome.generation != m_generation || outcome.path != m_path)
        return;
    if (outcome.result)
        m_result = outcome.result;
    else
        m_failed = true;
    // Shown before the signal, so that its receivers find the new content in place.
    showState();
    Q_EMIT loadFinished();
}

void FileTextPreview::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // Plain text has its colours written into the document, so it is built again from the stored
    // result, without a new load. MDBlocksView handles its own palette change.
    if (event->type() == QEvent::PaletteChange && m_result
        && std::holds_alternative<PlainText>(m_result->content))
        showState();
}

void FileTextPreview::showState()
{
    // Made inside the viewport, so everything below takes the area's palette and font from the
    // start; setWidget() replaces and deletes the previous content.
    auto *content = new QWidget(viewport());
    // Runs on the early return too, and only after the column is filled, so the area receives
    // finished content.
    const auto finish = qScopeGuard([this, content] { setWidget(content); });
    auto *column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignTop);
    if (!m_result) {
        column->setContentsMargins(kMessageInset, kMessageInset, kMessageInset, kMessageInset);
        if (m_failed) {
            column->addWidget(secondaryLabel(L10n::text({ .en = u"Couldn't read file content",
                                                          .zh = u"讀不到檔案內容" }),
                                             0, content));
        } else {
            auto *busy = new QProgressBar(content);
            // An empty range makes the bar a busy indicator without a percentage.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setMaximumWidth(120);
            column->addWidget(busy, 0, Qt::AlignHCenter);
        }
        return;
    }
    column->setContentsMargins(kFileTextContentInset, kFileTextContentInset, kFileTextContentInset, kFileTextContentInset);
    if (const auto *blocks = std::get_if<QList<MDBlock>>(&m_result->content)) {
        column->addWidget(new MDBlocksView(*blocks, m_context.workspace, content));
    } else {
        const auto &plain = std::get<PlainText>(m_result->content);
        auto document = ReadOnlyTextView::newDocument();
        // The empty braces are the markdown styles, which plain text has none of; only highlights
        // colour it.
        MDBlocksView::fillDocument(*document, { plain.text, {}, plain.highlights },
                                   Fonts::monospaced(kFileTextTextSize), *this);
        column->addWidget(new ReadOnlyTextView(std::move(document), content));
    }
    if (m_result->wasCut) {
        // The number in both texts repeats FileTextLoader::kMaxCharacters and has to change with
        // it.
        column->addWidget(secondaryLabel(
            L10n::text({ .en = u"Showing the first 100,000 characters",
                         .zh = u"僅顯示前 100,000 個字元" }),
            kFileTextCaptionSize, content));
    }
}

} // namespace mopsel
