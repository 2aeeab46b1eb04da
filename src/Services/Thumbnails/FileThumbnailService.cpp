// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Thumbnails/FileThumbnailService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include "Services/Images/ImageFileReader.h"
#include "Services/Pdf/PdfPageReader.h"
#include "Services/Thumbnails/ThumbnailService.h"

namespace mopsel {

namespace {

using Image = std::optional<QImage>;

const QSize kBound(FileThumbnailService::maxPixelWidth, FileThumbnailService::maxPixelHeight);

// The size that fits `size` into the thumbnail bound, keeping its shape; never larger than
// `size` unless `mayGrow` (a PDF page is drawn at whatever size it is asked for).
QSize fitted(QSizeF size, bool mayGrow)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    // The tighter side decides for both, which keeps the shape: 1160 × 480 gives factors 0.5 and
    // 1.0, so the result is 580 × 240.
    double factor = std::min(kBound.width() / size.width(), kBound.height() / size.height());
    if (!mayGrow)
        factor = std::min(factor, 1.0);
    // Rounding down never exceeds the bound, and the floor of 1 keeps a very thin picture from
    // vanishing: 2320 × 3 has the factor 0.25, so its height of 0.75 would become 0.
    return { std::max(1, int(std::floor(size.width() * factor))),
             std::max(1, int(std::floor(size.height() * factor))) };
}

Image finished(QImage image)
{
    // A null image is how a failed PDF drawing or a video without a frame arrives here.
    if (image.isNull())
        return std::nullopt;
    const QSize target = fitted(image.size(), false);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(FileThumbnailService::pixelsPerPoint);
    return image;
}

Image imageThumbnail(QFile &file)
{
    // One limit serves both sides, so a tall picture may come back 580 pixels high; finished()
    // then brings it within 480.
    auto decoded = ImageFileReader::decode(
        &file, { .maxPixelSide = std::max(kBound.width(), kBound.height()) });
    if (!decoded)
        return std::nullopt;
    return finished(std::move(*decoded));
}

Image pdfThumbnail(QFile &file)
{
    // The page is drawn at its final size, so finished() has nothing left to scale: a page of 145
    // × 120 points has the factor 4 and is drawn at 580 × 480.
    return finished(PdfPageReader::renderFirstPage(
        &file, [](QSizeF pointSize) { return fitted(pointSize, true); }));
}

// The first frame the player shows. The player needs an event loop in the worker's thread;
// this loop is a worker's own and ends at the first frame, an error or the time-out.
Image videoThumbnail(const QString &path, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    QImage frame;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &loop,
                     [&frame, &loop](const QVideoFrame &videoFrame) {
                         // Only the first usable frame counts. A frame that cannot be turned into
                         // an image leaves `frame` null, and the next one is tried.
                         if (!frame.isNull() || !videoFrame.isValid())
                             return;
                         frame = videoFrame.toImage();
                         if (!frame.isNull())
                             loop.quit();
                     });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop,
                     [&loop](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::InvalidMedia
                             || status == QMediaPlayer::EndOfMedia)
                             loop.quit();
                     });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // The source is set only after all connections and the timer exist, so a signal sent from
    // within setSource() or play() is not missed.
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    // A quit() before exec() has no effect. A frame or an error that has already come must
    // therefore skip the loop, or it would wait for the time-out.
    if (frame.isNull() && player.error() == QMediaPlayer::NoError)
        loop.exec();
    player.stop();
    return finished(frame);
}

} // namespace

FileThumbnailService::FileThumbnailService(QObject *parent)
    : FileThumbnailService(Options(), parent)
{
}

FileThumbnailService::FileThumbnailService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_cache(countLimit, costLimit)
{
    if (m_options.sharedCacheDir.isEmpty())
        m_options.sharedCacheDir = defaultSharedCacheDir();
    // Two at a time: a video may hold one thread for its whole time-out.
    m_pool.setMaxThreadCount(2);
    m_pool.setThreadPriority(QThread::NormalPriority);
}

FileThumbnailService::~FileThumbnailService()
{
    waitForBackgroundWork();
}

void FileThumbnailService::waitForBackgroundWork()
{
    // Covers only tasks already on the pool. The step between computing a key and generating runs
    // from this object's event loop, so a request may still have its second task to start after
    // this returns.
    m_pool.waitForDone();
}

QFuture<std::optional<QImage>> FileThumbnailService::thumbnail(const QString &path)
{
    // QPromise can only be moved, while `finish` is copied into both continuations; sharing it
    // lets whichever step ends the request answer the one future.
    auto promise = std::make_shared<QPromise<Image>>();
    QFuture<Image> answer = promise->future();
    promise->start();
    const auto finish = [promise](const Image &image) {
        promise->addResult(image);
        promise->finish();
    };
    // The key is computed on the pool, then the continuation returns to this object's thread. The
    // cache, the failures and the counter are touched only there and need no lock. Overlapping
    // requests for one file are not merged: each may miss and generate.
    QtConcurrent::run(&m_pool, &FileThumbnailService::cacheKey, path)
        .then(this, [this, path, finish](const QString &key) {
            if (auto image = m_cache.object(key))
                return finish(image);
            if (m_failed.contains(key))
                return finish(std::nullopt);
            ++m_generationsStarted;
            // The worker gets its own copy of the options and calls a static function, so it uses
            // no member of the service.
            QtConcurrent::run(&m_pool, &FileThumbnailService::generate, path, m_options)
                .then(this, [this, key, finish](const Image &image) {
                    if (image)
                        m_cache.insert(key, *image, ThumbnailService::approximateByteCost(*image));
                    else
                        rememberFailure(key);
                    finish(image);
                });
        });
    return answer;
}

void FileThumbnailService::rememberFailure(const QString &key)
{
    // Overlapping requests can fail with the same key. A second entry in the order list would
    // outlive the key's removal from the set, and the two would no longer agree.
    if (m_failed.contains(key))
        return;
    m_failed.insert(key);
    m_failedOrder.append(key);
    while (m_failedOrder.size() > failedLimit)
        m_failed.remove(m_failedOrder.takeFirst());
}

QString FileThumbnailService::cacheKey(const QString &path)
{
    struct stat st
    {
    };
    // A failure remembered under "#0" does not outlast the file's absence: once stat succeeds, the
    // key has another form.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return path + QStringLiteral("#0");
    // Widened before multiplying; 1,700,000,000 seconds become 1.7e18, within the 9.2e18 a qint64
    // holds.
    const qint64 nanoseconds = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return path + u'#' + QString::number(qint64(st.st_size)) + u':'
        + QString::number(quint64(st.st_ino)) + u':' + QString::number(nanoseconds);
}

std::optional<QImage> FileThumbnailService::generate(const QString &path, const Options &options)
{
    // Opened once, without blocking and with its type checked on the descriptor: a FIFO, a device
    // or an unreadable path ends here.
    QFile file;
    // No size limit here, since videos and PDFs may be large; images get theirs below.
    if (!ImageFileReader::openRegularFile(path, file, std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // Asked before the type is known, so a file of a kind not handled below can still have a
    // thumbnail.
    if (auto shared = sharedCacheThumbnail(path, options.sharedCacheDir))
        return shared;

    const QMimeType type
        = QMimeDatabase().mimeTypeForFileNameAndData(QFileInfo(path).fileName(), &file);
    // Finding the type may have read from the file; the decoders start at its first byte.
    file.seek(0);
    if (type.inherits(QStringLiteral("application/pdf")))
        return pdfThumbnail(file);
    if (type.name().startsWith(u"image/")) {
        if (file.size() > ImageFileReader::kMaxFileBytes)
            return std::nullopt;
        return imageThumbnail(file);
    }
    if (type.name().startsWith(u"video/")) {
        // The player opens the path itself and has no use for this descriptor.
        file.close();
        return videoThumbnail(path, options.videoFrameTimeout);
    }
    return std::nullopt;
}

std::optional<QImage> FileThumbnailService::sharedCacheThumbnail(const QString &path,
                                                                 const QString &sharedCacheDir)
{
    const QFileInfo source(path);
    const QByteArray uri = QUrl::fromLocalFile(source.absoluteFilePath()).toEncoded();
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png");
    const auto entry = ImageFileReader::readRegularFile(
        QDir(sharedCacheDir).filePath(QStringLiteral("large/")) + name, qint64(16) * 1024 * 1024);
    if (!entry)
        return std::nullopt;
    // The entry belongs to this very file only while both stamps match; anything else is
    // another file that once had this name, or an older state of this one.
    const QHash<QByteArray, QByteArray> texts = ImageFileReader::pngTexts(*entry);
    // The stamp is compared as decimal text in whole seconds. A missing text reads as empty and
    // never matches.
    if (texts.value("Thumb::URI") != uri
        || texts.value("Thumb::MTime")
            != QByteArray::number(source.lastModified().toSecsSinceEpoch()))
        return std::nullopt;
    auto decoded = ImageFileReader::decode(*entry, { .maxPixelSide = 1024 });
    if (!decoded)
        return std::nullopt;
    return finished(std::move(*decoded));
}

QString FileThumbnailService::defaultSharedCacheDir()
{
    // The generic location, not the program's own cache folder, because other programs fill this
    // cache.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("thumbnails"));
}

} // namespace mopsel
