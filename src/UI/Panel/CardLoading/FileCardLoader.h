// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/Cards/FileCardBody.h"

namespace mopsel {

class AppIconProvider;
class FileThumbnailService;

// Fills a file card's body state: for several files their rows (in file-manager order, each
// tested for existence), for one file its information panel when it is missing, the snippet of a
// text or markdown file, else its thumbnail, or its information panel when it has none (a text
// file whose text cannot be loaded too).
//
// Every file-system access (existence, attributes, text) runs on the loader's file pool, which
// the destructor waits for; icons are looked up and results applied on the GUI thread. Made by
// the owner of the card lists; the services must outlive it. GUI thread.
class FileCardLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileCardLoader)

public:
    // What one run found, applied to the body's state on the GUI thread.
    using Apply = std::function<void(FileCardBody::State &)>;
    // Reads a file's text, or nothing; called on the file pool. FileTextLoader::load in the
    // program; tests count and script it.
    using LoadText = std::function<std::optional<QString>(const QString &path)>;

    FileCardLoader(FileThumbnailService &thumbnails, AppIconProvider &icons,
                   LoadText loadText, QObject *parent = nullptr);
    ~FileCardLoader() override;

    // One run for the item's current content. The future has one result and finishes on the GUI
    // thread; a caller that no longer wants it simply drops the result.
    QFuture<Apply> load(const ClipboardItem &item);
    // The same run as a card loader, applied to the card's `fileBody`.
    QFuture<CardLoaderScheduler::Apply> cardLoad(const ClipboardItem &item);

    void waitForBackgroundWork();

    // The panel facts of a path; the file system is read only when `exists`. Any thread.
    static FileCardBody::SingleFileInfo makeFileInfo(const QString &path, bool exists);
    // The first characters of a file's text, coloured when it is code. Any thread.
    static FileCardBody::Snippet makeSnippet(const QString &text, bool colour);

private:
    QFuture<Apply> loadSingle(const QString &path);
    QFuture<Apply> loadSeveral(const QStringList &paths);

    FileThumbnailService &m_thumbnails;
    AppIconProvider &m_icons;
    LoadText m_loadText;
    QThreadPool m_filePool;
};

} // namespace mopsel
