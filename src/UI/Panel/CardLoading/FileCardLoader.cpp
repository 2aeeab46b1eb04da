// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/FileCardLoader.h"

#include <algorithm>
#include <memory>

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Model/TextUtils.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/FileIcons.h"

namespace mopsel {

namespace {

using FileApply = FileCardLoader::Apply;
using FilePromise = std::shared_ptr<QPromise<FileApply>>;

// What the file pool found out about a single path.
struct SingleLook
{
    // Tells which of the fields below is filled. The default, thumbnail, fills neither: it means
    // the file pool has nothing to show and the thumbnail service is to be asked.
    enum class Kind { info, snippet, thumbnail };
    Kind kind = Kind::thumbnail;
    FileCardBody::SingleFileInfo info;
    FileCardBody::Snippet snippet;
};

// Runs on the file pool. Tests go from cheap to costly: existence, then the extension, and the
// text is read only for a known text or markdown extension.
SingleLook lookAt(const QString &path, const FileCardLoader::LoadText &loadText)
{
    const QFileInfo file(path);
    if (!file.exists())
        return { SingleLook::Kind::info, FileCardLoader::makeFileInfo(path, false), {} };
    // Only the part after the last dot, in lower case: "README.TXT" is looked up as "txt" and
    // "a.tar.gz" as "gz".
    const QString extension = file.suffix().toLower();
    const bool code = FileTextLoader::textExtensions().contains(extension);
    if (!code && !FileTextLoader::markdownExtensions().contains(extension))
        return {};
    // An empty loadText counts as a text that cannot be had.
    if (const auto text = loadText ? loadText(path) : std::nullopt)
        return { SingleLook::Kind::snippet, {}, FileCardLoader::makeSnippet(*text, code) };
    // A text file whose text cannot be had shows its facts, like a file without a thumbnail.
    return { SingleLook::Kind::info, FileCardLoader::makeFileInfo(path, true), {} };
}

struct Presence
{
    QString path;
    bool exists = false;
    bool isFolder = false;
};

// The paths in file-manager order of their names (stable, so equal names keep the content's
// order), each looked at.
QList<Presence> survey(const QStringList &paths)
{
    // Each name is paired with its path, so it is taken from the path once and not again in every
    // comparison of the sort.
    QList<std::pair<QString, QString>> named;
    named.reserve(paths.size());
    for (const QString &path : paths)
        named.append({ QFileInfo(path).fileName(), path });
    std::stable_sort(named.begin(), named.end(), [](const auto &a, const auto &b) {
        return TextUtils::finderLessThan(a.first, b.first);
    });
    QList<Presence> out;
    out.reserve(named.size());
    for (const auto &[name, path] : std::as_const(named)) {
        const QFileInfo file(path);
        // Both flags are false for a missing path, so it is never reported as a folder.
        out.append({ path, file.exists(), file.isDir() });
    }
    return out;
}

// QPromise can only be moved, so it is shared to let the nested continuations copy it. If the last
// copy goes away undelivered, its destructor cancels the future, and nobody is left waiting on it.
FilePromise startedPromise()
{
    auto promise = std::make_shared<QPromise<FileApply>>();
    promise->start();
    return promise;
}

// Ends the run with its single result, so each path through a run must reach this only once.
void deliver(const FilePromise &promise, FileApply apply)
{
    promise->addResult(std::move(apply));
    promise->finish();
}

// Nothing for an invalid date, as with a file system that keeps no creation time.
std::optional<QString> formattedDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    return date.toLocalTime().toString(QStringLiteral("yyyy/M/d HH:mm"));
}

} // namespace

FileCardLoader::FileCardLoader(FileThumbnailService &thumbnails, AppIconProvider &icons,
                               LoadText loadText, QObject *parent)
    : QObject(parent)
    , m_thumbnails(thumbnails)
    , m_icons(icons)
    , m_loadText(std::move(loadText))
{
    // A folder on a mount that does not answer holds a thread; the other one goes on.
    m_filePool.setMaxThreadCount(2);
    m_filePool.setThreadPriority(QThread::LowPriority);
}

FileCardLoader::~FileCardLoader()
{
    // The pool's jobs end while the members still exist. Continuations bound to this object do not
    // run after it is destroyed.
    waitForBackgroundWork();
}

void FileCardLoader::waitForBackgroundWork()
{
    m_filePool.waitForDone();
}

QFuture<FileCardLoader::Apply> FileCardLoader::load(const ClipboardItem &item)
{
    const QStringList paths = FileCardBody::paths(item.content);
    // An empty function, not a cancelled future, says that there are no files; cardLoad()
    // therefore tests it before the call.
    if (paths.isEmpty())
        return QtFuture::makeReadyFuture(FileApply());
    if (paths.size() == 1)
        return loadSingle(paths.first());
    return loadSeveral(paths);
}

QFuture<CardLoaderScheduler::Apply> FileCardLoader::cardLoad(const ClipboardItem &item)
{
    return load(item).then([](const FileApply &apply) {
        return CardLoaderScheduler::Apply([apply](CardViewState &state) {
            if (apply)
                apply(state.fileBody);
        });
    });
}

// Looks at the file on the pool, then either delivers what was found or asks for a thumbnail. With
// an image, the backdrop is made on the pool; without one, the file's facts are read there. The
// continuations take this object as context, so they run on its thread, and one promise is passed
// along until a single branch delivers it.
QFuture<FileCardLoader::Apply> FileCardLoader::loadSingle(const QString &path)
{
    const FilePromise promise = startedPromise();
    // The path and the text reader are copied into the job, so the pool does not touch the
    // members.
    QtConcurrent::run(&m_filePool, &lookAt, path, m_loadText)
        .then(this, [this, path, promise](const SingleLook &look) {
            switch (look.kind) {
            case SingleLook::Kind::info:
                // The finding is captured by value because the function is called later, when the
                // look no longer exists.
                return deliver(promise, [info = look.info](FileCardBody::State &state) {
                    state.fileInfo = info;
                });
            case SingleLook::Kind::snippet:
                return deliver(promise, [snippet = look.snippet](FileCardBody::State &state) {
                    state.snippet = snippet;
                });
            case SingleLook::Kind::thumbnail:
                break;
            }
            m_thumbnails.thumbnail(path).then(
                this, [this, path, promise](const std::optional<QImage> &image) {
                    if (image) {
                        // Blurring is left to the pool, and the image waits for it: both are set
                        // by one Apply, so the card does not get a picture without its backdrop.
                        QtConcurrent::run(&m_filePool, &FileCardBody::blurredBackdrop, *image)
                            .then(this, [promise, image](const QImage &backdrop) {
                                deliver(promise, [image, backdrop](FileCardBody::State &state) {
                                    state.thumbnail = image;
                                    state.backdrop = backdrop;
                                });
                            });
                        // Keeps the fallback below from delivering to the same promise a second
                        // time.
                        return;
                    }
                    QtConcurrent::run(&m_filePool, &FileCardLoader::makeFileInfo, path, true)
                        .then(this, [promise](const FileCardBody::SingleFileInfo &info) {
                            deliver(promise, [info](FileCardBody::State &state) {
                                // The state may still hold the image of an earlier run, which no
                                // longer applies.
                                state.thumbnail.reset();
                                state.fileInfo = info;
                            });
                        });
                });
        });
    return promise->future();
}

QFuture<FileCardLoader::Apply> FileCardLoader::loadSeveral(const QStringList &paths)
{
    const FilePromise promise = startedPromise();
    QtConcurrent::run(&m_filePool, &survey, paths)
        .then(this, [this, promise](const QList<Presence> &found) {
            QList<FileCardBody::MultiFileRow> rows;
            rows.reserve(found.size());
            for (const Presence &file : found) {
                // Built on the loader's thread because icons are looked up here, while existence
                // and folder tests were already done by survey(). A missing path gets the icon of
                // a file, as its isFolder is false.
                rows.append({ file.path, QFileInfo(file.path).fileName(),
                              file.isFolder ? FileIcons::folder(m_icons)
                                            : FileIcons::file(m_icons, file.path),
                              file.exists });
            }
            // Replaces the whole list, so rows of an earlier content do not remain.
            deliver(promise, [rows](FileCardBody::State &state) { state.multiRows = rows; });
        });
    return promise->future();
}

FileCardBody::SingleFileInfo FileCardLoader::makeFileInfo(const QString &path, bool exists)
{
    const QFileInfo file(path);
    FileCardBody::SingleFileInfo info;
    // Name and directory come from the path's text alone, so a missing file still shows where it
    // was.
    info.name = file.fileName();
    info.directory = file.path();
    info.exists = exists;
    // QFileInfo reads every attribute in one stat; a file gone since its existence test gives
    // none of them.
    if (exists && file.exists()) {
        // SI units with one decimal: 1,500,000 bytes become "1.5 MB" in an English locale, not a
        // figure based on 1024.
        info.sizeText = QLocale().formattedDataSize(file.size(), 1, QLocale::DataSizeSIFormat);
        info.createdText = formattedDate(file.birthTime());
        info.modifiedText = formattedDate(file.lastModified());
    }
    return info;
}

FileCardBody::Snippet FileCardLoader::makeSnippet(const QString &text, bool colour)
{
    FileCardBody::Snippet snippet;
    // Cut before colouring, so the ranges refer to positions in the shortened text and the
    // highlighter's work stays bounded. Cutting by graphemes keeps a character made of several
    // code units whole.
    snippet.text = TextUtils::graphemePrefix(text, FileCardBody::snippetCharacters);
    if (colour)
        snippet.ranges = CodeHighlighter::highlight(snippet.text);
    return snippet;
}

} // namespace mopsel
