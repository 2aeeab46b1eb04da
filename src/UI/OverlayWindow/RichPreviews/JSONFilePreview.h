// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFutureWatcher>
#include <QString>
#include <QWidget>

#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

class QThreadPool;

namespace mopsel {

class PreviewClipboard;
class Workspace;

// The preview of a ".json" file: a busy indicator until the file has been read and parsed on
// the previews' pool, then its tree, or the file as plain text (FileTextPreview) when it is not
// a JSON document, was cut at the loader's 100,000 characters, or cannot be read. A new path
// loads again and keeps the shown content until its own result arrives; a result for a path no
// longer shown is dropped. GUI thread only.
class JSONFilePreview final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JSONFilePreview)

public:
    struct Context
    {
        QThreadPool &pool;
        Workspace &workspace;
        PreviewClipboard &clipboard;
        // Tests put a slow or failing loader here; the text preview reads with it too.
        FileTextPreview::Loader loader = FileTextLoader::loadText;
    };

    JSONFilePreview(const QString &path, Context context, QWidget *parent = nullptr);
    ~JSONFilePreview() override;

    void setPath(const QString &path);

    const QString &path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    // The tree shown; none while loading or when the text preview is shown.
    const JSONNode::Ptr &root() const { return m_root; }

    // The work of one load, off the GUI thread: the tree of the file, or none.
    static JSONNode::Ptr load(const FileTextPreview::Loader &loader, const QString &path);

Q_SIGNALS:
    // A load ended and its outcome is shown.
    void loadFinished();

private:
    struct Outcome
    {
        QString path;
        quint64 generation = 0;
        JSONNode::Ptr root;
    };

    void startLoad();
    void onLoaded();
    void showState();

    QString m_path;
    Context m_context;
    JSONNode::Ptr m_root;
    bool m_loaded = false;
    quint64 m_generation = 0;
    QWidget *m_content = nullptr;
    QFutureWatcher<Outcome> m_watcher;
};

} // namespace mopsel
