// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QFutureWatcher>
#include <QList>
#include <QScrollArea>
#include <QString>

#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/FilePreviews/MDBlock.h"

class QThreadPool;

namespace mopsel {

class Workspace;

// The preview of one text or markdown file: the file is loaded, decoded and rendered on the
// previews' pool and shown in a vertical scrolling area, as rendered markdown, as monospaced
// text (highlighted below 20,000 characters), or as a failure message; a note says when only
// the file's beginning is shown. Changing the path starts a new load and keeps the old content
// on screen until it ends; a result for a path no longer shown is dropped. GUI thread only.
class FileTextPreview final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileTextPreview)

public:
    // Texts of this many characters and more are shown without highlighting.
    static constexpr qsizetype kHighlightLimit = 20'000;

    struct PlainText
    {
        QString text;
        QList<CodeHighlighter::Range> highlights;
    };

    // What one load produced, made on a worker.
    struct RenderResult
    {
        std::variant<PlainText, QList<MDBlock>> content;
        bool wasCut = false;
    };

    using Loader = std::function<std::optional<FileTextLoader::LoadedText>(const QString &path)>;

    struct Context
    {
        QThreadPool &pool;
        Workspace &workspace;
        // Tests put a slow or failing loader here.
        Loader loader = FileTextLoader::loadText;
    };

    FileTextPreview(const QString &path, bool isMarkdown, Context context,
                    QWidget *parent = nullptr);
    ~FileTextPreview() override;

    // Shows another file; the current content stays until the new load ends.
    void setPath(const QString &path, bool isMarkdown);

    const QString &path() const { return m_path; }
    const std::optional<RenderResult> &result() const { return m_result; }
    bool hasFailed() const { return m_failed; }

    // The work of one load, off the GUI thread.
    static std::optional<RenderResult> render(const std::optional<FileTextLoader::LoadedText> &text,
                                              bool isMarkdown);

Q_SIGNALS:
    // A load ended and its outcome is shown (also when it failed).
    void loadFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    void startLoad();
    void onLoaded();
    void showState();

    struct Outcome
    {
        QString path;
        quint64 generation = 0;
        std::optional<RenderResult> result;
    };

    QString m_path;
    bool m_isMarkdown = false;
    Context m_context;
    std::optional<RenderResult> m_result;
    bool m_failed = false;
    quint64 m_generation = 0;
    QFutureWatcher<Outcome> m_watcher;
};

} // namespace mopsel
