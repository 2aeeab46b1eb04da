// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ImageSaver.h"

#include <cmath>
#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ImageStoreServices.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Copies the image files of clipboard items to places the user picks. Both saveImageAs() overloads
// resolve their sources with sourcePath(), ask a panel and return; the completion later queues
// copyImageFile() on m_pool, and a QFutureWatcher brings each result back to the GUI thread, where
// it ends in a signal. m_isPresenting spans the time from asking a panel to its answer and turns
// further requests away, but it does not cover the copies. setPanels() has to come first, since
// without panels a request ends silently.
constexpr qsizetype saveNameLength = 60;
// Bounds the memory a copy takes, whatever the size of the file. A 600 KiB image is read as 256,
// 256 and 88 KiB, and the empty read after that ends the loop.
constexpr qint64 copyChunkSize = 256 * 1024;

std::optional<QString> downloadsFolder()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
    if (folders.isEmpty())
        return std::nullopt;
    return folders.first();
}

// The type the save panel allows: the extension when it names a known type, else PNG.
QString allowedExtension(const QString &ext)
{
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(u"x."_s + ext, QMimeDatabase::MatchExtension);
    return type.isDefault() ? u"png"_s : ext;
}

// Worker: a byte-for-byte copy written beside the destination and renamed over it once complete,
// so a failed copy leaves neither a half file nor a stray temporary one. True when written.
bool copyImageFile(const QString &srcPath, const QString &destPath)
{
    QFile source(srcPath);
    QSaveFile target(destPath);
    QString error;
    if (!source.open(QIODevice::ReadOnly)) {
        error = source.errorString();
    } else if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Unbuffered: a short write (a full disk) shows in write()'s count; a buffered flush
        // would hide it and commit a cut file.
        error = target.errorString();
    } else {
        QByteArray chunk;
        bool complete = true;
        // read() returns an empty array both at the end of the file and on an error, so the loop
        // alone cannot tell a full copy from a broken one; source.error() decides that below.
        while (!(chunk = source.read(copyChunkSize)).isEmpty()) {
            if (target.write(chunk) != chunk.size()) {
                complete = false;
                break;
            }
        }
        if (source.error() != QFileDevice::NoError || !complete) {
            // The message is taken before cancelWriting(), which sets an error text of its own. A
            // read error goes before a write error.
            error = source.error() != QFileDevice::NoError ? source.errorString()
                                                           : target.errorString();
            // After cancelWriting(), commit() discards the temporary file and leaves an existing
            // destination as it was.
            target.cancelWriting();
            target.commit();
        } else if (!target.commit()) {
            error = target.errorString();
        }
    }
    if (error.isEmpty())
        return true;
    qCCritical(lcEdit).noquote() << u"save image failed: "_s + error;
    return false;
}

// The name for a file of a multi-item save: base.ext, else base-2.ext, base-3.ext, ... skipping
// names taken in this save and files already in the folder.
QString uniqueName(const QDir &folder, const ImageSaver::SaveName &name,
                   const QSet<QString> &used)
{
    QString candidate = name.base + u'.' + name.ext;
    // With Cat.png in the set and Cat-2.png in the folder, the loop passes over both and returns
    // Cat-3.png.
    for (int k = 2; used.contains(candidate) || QFileInfo::exists(folder.filePath(candidate)); ++k)
        candidate = name.base + u'-' + QString::number(k) + u'.' + name.ext;
    return candidate;
}

} // namespace

ImageSaver::ImageSaver(const Storage &storage, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_attachments(storage)
    , m_settings(settings)
{
    m_pool.setMaxThreadCount(2);
}

ImageSaver::~ImageSaver()
{
    // Queued copies are waited for too. Their watchers are children of this object and go with it,
    // so no signal follows.
    m_pool.waitForDone();
}

std::optional<QString> ImageSaver::sourcePath(const ClipboardItem &item) const
{
    // A missing attachment still gets its panel: the failed copy then says so.
    if (item.type == ItemType::image) {
        // Only Failure::foreign turns an item away; any other failed check falls through to the
        // path. Items of other types are not checked here.
        const Result<qint64, AttachmentReader::Failure> checked = m_attachments.check(item);
        if (!checked && checked.error() == AttachmentReader::Failure::foreign)
            return std::nullopt;
    }
    return item.imagePath();
}

ImageSaver::SaveName ImageSaver::saveName(const ClipboardItem &item, const QString &srcPath)
{
    SaveName name;
    name.ext = QFileInfo(srcPath).suffix().toLower();
    if (name.ext.isEmpty())
        name.ext = u"png"_s;

    // createdAt counts seconds with a fraction: 1700000000.9876 becomes 1700000000987 ms. The time
    // in the fallback name is local time.
    const QDateTime created
        = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(item.createdAt * 1000.0)));
    const QString fallback = u"Mopsel-"_s + created.toString(u"yyyyMMdd-HHmmss"_s);
    name.base = fallback;
    if (item.title && !item.title->isEmpty()) {
        QString flat = *item.title;
        // A slash would otherwise be taken for a folder in the path. Characters are replaced one
        // for one, so a/b: c keeps its length and has two spaces before the c.
        for (const QChar separator : { u'/', u':', u'\n', u'\r', u'\t' })
            flat.replace(separator, u' ');
        const QString trimmed = TextUtils::trimmedSpacesAndTabs(flat);
        // The limit covers the base alone; the extension and a -2 from uniqueName() come on top.
        if (!trimmed.isEmpty())
            name.base = TextUtils::graphemePrefix(trimmed, saveNameLength);
    }
    return name;
}

void ImageSaver::saveImageAs(const ClipboardItem &item)
{
    if (m_isPresenting || !m_panels)
        return;
    const std::optional<QString> srcPath = sourcePath(item);
    if (!srcPath)
        return;

    const SaveName name = saveName(item, *srcPath);
    // Set before asking, because the completion is what clears it; set afterwards, it could
    // overwrite an answer already given.
    m_isPresenting = true;
    // The panels outlive the saver, so an answer can arrive after it is gone; the QPointer is then
    // null.
    const QPointer<ImageSaver> saver(this);
    const QString source = *srcPath;
    m_panels->askSaveFile({ .fileName = name.base + u'.' + name.ext,
                                .ext = allowedExtension(name.ext),
                                .directory = downloadsFolder() },
                          [saver, source](const std::optional<QString> &path) {
                              if (!saver)
                                  return;
                              saver->m_isPresenting = false;
                              if (path)
                                  saver->startSingleCopy(source, *path);
                          });
}

void ImageSaver::startSingleCopy(const QString &srcPath, const QString &destPath)
{
    const bool sound = m_settings.soundEffects();
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so that a copy ending at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, sound] {
        watcher->deleteLater();
        const QFuture<bool> done = watcher->future();
        // A future that ended without a result, as after an exception, has nothing to read and
        // counts as a failure.
        if (done.resultCount() > 0 && done.result()) {
            Q_EMIT singleImageSaved(sound);
            return;
        }
        Q_EMIT toastRequested(
            L10n::text({ .en = u"Couldn't save the image", .zh = u"無法儲存圖片" }));
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, &copyImageFile, srcPath, destPath));
}

void ImageSaver::saveImageAs(const QList<ClipboardItem> &items)
{
    QList<ClipboardItem> kept;
    for (const ClipboardItem &item : items) {
        if (sourcePath(item))
            kept.append(item);
    }
    if (kept.isEmpty())
        return;
    if (kept.size() == 1) {
        saveImageAs(kept.first());
        return;
    }
    if (m_isPresenting || !m_panels)
        return;

    const qsizetype n = kept.size();
    m_isPresenting = true;
    const QPointer<ImageSaver> saver(this);
    m_panels->askFolder({ .prompt = L10n::text({ .en = u"Save Here", .zh = u"存到這裡" }),
                              .message = L10n::text({ .en = u"Choose a folder for %1 images",
                                                      .zh = u"選一個資料夾，%1 張圖片會存進去" })
                                             .arg(n),
                              .directory = downloadsFolder() },
                        [saver, kept](const std::optional<QString> &path) {
                            if (!saver)
                                return;
                            saver->m_isPresenting = false;
                            if (path)
                                saver->saveInto(*path, kept);
                        });
}

void ImageSaver::saveInto(const QString &folderPath, const QList<ClipboardItem> &items)
{
    // Shared by the handlers of one batch and freed with the last of them. They all run on the GUI
    // thread, so the counters need no lock.
    struct Batch
    {
        qsizetype started = 0;
        qsizetype finished = 0;
        qsizetype written = 0;
    };
    const auto batch = std::make_shared<Batch>();
    const QDir folder(folderPath);
    QSet<QString> used;
    QList<std::pair<QString, QString>> copies;
    for (const ClipboardItem &item : items) {
        // Checked again, since time has passed while the panel was open. An item refused now is
        // missing from the total as well.
        const std::optional<QString> srcPath = sourcePath(item);
        if (!srcPath)
            continue;
        // Chosen here, before any copy runs: the set keeps names apart whose files do not exist
        // yet.
        const QString name = uniqueName(folder, saveName(item, *srcPath), used);
        used.insert(name);
        copies.append({ *srcPath, folder.filePath(name) });
    }
    batch->started = copies.size();

    for (const auto &[srcPath, destPath] : copies) {
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, batch] {
            watcher->deleteLater();
            const QFuture<bool> done = watcher->future();
            ++batch->finished;
            if (done.resultCount() > 0 && done.result())
                ++batch->written;
            // True for the last copy to end, in whatever order they end. With three copies and one
            // failure it reports 2 of 3.
            if (batch->finished == batch->started)
                reportSaved(batch->written, batch->started);
        });
        watcher->setFuture(QtConcurrent::run(&m_pool, &copyImageFile, srcPath, destPath));
    }
}

void ImageSaver::reportSaved(qsizetype written, qsizetype total)
{
    // The toast tells what reached the disk, once every copy has ended.
    if (written == total) {
        Q_EMIT toastRequested(
            L10n::text({ .en = u"Saved %1 images", .zh = u"已存 %1 張圖片" }).arg(written));
    } else if (written > 0) {
        Q_EMIT toastRequested(
            L10n::text({ .en = u"Saved %1 of %2 images", .zh = u"已存 %1 張圖片（共 %2 張）" })
                .arg(written)
                .arg(total));
    } else {
        Q_EMIT toastRequested(L10n::text({ .en = u"Couldn't save the images", .zh = u"無法儲存圖片" }));
    }
}

} // namespace mopsel
