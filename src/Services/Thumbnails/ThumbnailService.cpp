// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Thumbnails/ThumbnailService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

constexpr qreal kPixelsPerPoint = 2.0;
constexpr int kJpegQuality = 85;

// A picture whose every pixel is opaque, though stored with an alpha channel (as many programs
// put pictures on the clipboard), is made plain: the cards draw a black backing under pictures
// that can be seen through, and a disk thumbnail of a plain one is a JPEG.
QImage withoutUnusedAlpha(QImage image)
{
    if (!image.hasAlphaChannel())
        return image;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return image;
        }
    }
    QImage opaque = argb.convertToFormat(QImage::Format_RGB32);
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    return opaque;
}

std::optional<QDateTime> fileModificationDate(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    QDateTime date = info.lastModified();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// A disk thumbnail is written with its source's modification time, so it is fresh only while the
// two times are equal: a source edited since, or replaced by an older file, makes it stale.
bool isDiskThumbFresh(const QString &thumb, const QString &sourcePath)
{
    const auto thumbDate = fileModificationDate(thumb);
    const auto sourceDate = fileModificationDate(sourcePath);
    return thumbDate && sourceDate && *thumbDate == *sourceDate;
}

bool sourceIsLargeEnough(const QString &path)
{
    const auto size = ImageFileReader::storedSize(path);
    return size
        && std::max(size->width(), size->height()) > ThumbnailService::diskThumbSourceMinimum;
}

// Writes the card thumbnail of a large source into `diskDir`, dated like the source, and returns
// the image written. Only one of the two extensions is left for the path: a stale file of the
// other one would be found first by later requests.
std::optional<QImage> writeDiskThumb(const QImage &image, const QString &sourcePath,
                                     const std::optional<QDateTime> &sourceDate, int maxDimension,
                                     const QString &diskDir)
{
    if (!sourceIsLargeEnough(sourcePath))
        return std::nullopt;
    QImage thumb = image;
    thumb.setDevicePixelRatio(1.0);
    if (const int longer = std::max(thumb.width(), thumb.height()); longer > maxDimension) {
        const double factor = double(maxDimension) / double(longer);
        const QSize size(std::max(1, int(std::lround(thumb.width() * factor))),
                         std::max(1, int(std::lround(thumb.height() * factor))));
        thumb = thumb.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (thumb.isNull())
        return std::nullopt;

    const bool asPng = thumb.hasAlphaChannel();
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, asPng ? "png" : "jpeg");
        if (!asPng)
            writer.setQuality(kJpegQuality);
        if (!writer.write(thumb))
            return std::nullopt;
    }

    const QDir dir(diskDir);
    const QString name
        = ThumbnailService::diskThumbName(sourcePath, maxDimension, asPng ? u"png" : u"jpg");
    const QString target = dir.filePath(name);
    // Written beside its name and renamed over it, so a reader never sees half a file. Not
    // synced to disk: a thumbnail lost in a crash is simply made again.
    QTemporaryFile file(target + u".XXXXXX"_s);
    if (!file.open() || file.write(encoded) != encoded.size() || !file.flush())
        return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Dated before the rename: a reader that finds the name must find the source's date with
    // it, or it takes a fresh thumbnail for a stale one.
    if (sourceDate)
        file.setFileTime(*sourceDate, QFileDevice::FileModificationTime);
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(target).constData())
        != 0)
        return std::nullopt;
    file.setAutoRemove(false);
    QFile::remove(dir.filePath(
        ThumbnailService::diskThumbName(sourcePath, maxDimension, asPng ? u"jpg" : u"png")));
    thumb.setDevicePixelRatio(kPixelsPerPoint);
    return thumb;
}

// The longest side of the screens in device pixels: no preview window is larger.
int largestScreenSide()
{
    int side = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QSize size = screen->size();
        side = std::max(
            side,
            int(std::ceil(std::max(size.width(), size.height()) * screen->devicePixelRatio())));
    }
    return side;
}

QStringList folderEntries(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

void ThumbnailService::DecodeJob::whenFinished(QObject *context, Handler handler)
{
    if (m_finished) {
        handler(m_image);
        return;
    }
    m_waiting.append({ QPointer<QObject>(context), context != nullptr, std::move(handler) });
}

void ThumbnailService::DecodeJob::finish(std::optional<QImage> image)
{
    m_finished = true;
    m_image = std::move(image);
    const auto waiting = std::exchange(m_waiting, {});
    for (const Waiter &waiter : waiting) {
        if (!waiter.hasContext || waiter.context)
            waiter.handler(m_image);
    }
}

ThumbnailService::ThumbnailService(QString diskCacheDir, QObject *parent)
    : QObject(parent)
    , m_diskCacheDir(std::move(diskCacheDir))
    , m_cache(memoryCountLimit, memoryCostLimit)
    , m_screenPixelSide(&largestScreenSide)
{
    m_userPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    m_userPool.setThreadPriority(QThread::NormalPriority);
    m_utilityPool.setMaxThreadCount(1);
    m_utilityPool.setThreadPriority(QThread::LowPriority);
    m_backgroundPool.setMaxThreadCount(1);
    m_backgroundPool.setThreadPriority(QThread::LowestPriority);
}

ThumbnailService::~ThumbnailService()
{
    waitForBackgroundWork();
}

void ThumbnailService::waitForBackgroundWork()
{
    m_userPool.waitForDone();
    m_utilityPool.waitForDone();
    m_backgroundPool.waitForDone();
}

QString ThumbnailService::cacheKey(const QString &path, int maxDimension)
{
    return path + u'#' + QString::number(maxDimension);
}

void ThumbnailService::ensureDiskCacheDir()
{
    if (m_diskCacheDirMade)
        return;
    m_diskCacheDirMade = true;
    // A folder that cannot be made is used all the same: its reads and writes fail quietly.
    if (QDir().mkpath(m_diskCacheDir))
        QFile::setPermissions(m_diskCacheDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
}

std::optional<QImage> ThumbnailService::cached(const QString &path, int maxDimension)
{
    return m_cache.object(cacheKey(path, maxDimension));
}

std::optional<QImage> ThumbnailService::thumbnail(const QString &path, int maxDimension)
{
    const QString key = cacheKey(path, maxDimension);
    if (auto image = m_cache.object(key))
        return image;
    auto image = downsample(path, maxDimension);
    if (image)
        m_cache.insert(key, *image, approximateByteCost(*image));
    return image;
}

std::shared_ptr<ThumbnailService::DecodeJob>
ThumbnailService::decodeTask(const QString &path, int maxDimension, Priority priority)
{
    const QString key = cacheKey(path, maxDimension);
    if (const auto running = m_inflight.constFind(key); running != m_inflight.cend())
        return *running;
    const int generation = m_evictGeneration.value(key, 0);
    ensureDiskCacheDir();
    auto job = std::make_shared<DecodeJob>();
    m_inflight.insert(key, job);
    ++m_decodesStarted;
    QThreadPool &pool = priority == Priority::userInitiated ? m_userPool : m_utilityPool;
    const int screenSide
        = maxDimension == previewDimension && m_screenPixelSide ? m_screenPixelSide() : 0;
    QtConcurrent::run(&pool, &ThumbnailService::loadOrCreate, path, maxDimension, m_diskCacheDir,
                      screenSide)
        .then(this, [this, key, generation, job](std::optional<QImage> image) {
            // A changed generation means the path was evicted while this decode ran: its
            // image still answers the callers but must not come back into the cache, and the
            // inflight entry may already belong to a newer request.
            if (m_evictGeneration.value(key, 0) == generation) {
                m_inflight.remove(key);
                if (image)
                    m_cache.insert(key, *image, approximateByteCost(*image));
            }
            job->finish(std::move(image));
        });
    return job;
}

void ThumbnailService::preheat(const QStringList &paths, int maxDimension)
{
    QStringList missing;
    for (const QString &path : paths) {
        if (!m_cache.contains(cacheKey(path, maxDimension)))
            missing.append(path);
    }
    if (missing.isEmpty())
        return;
    runPreheat(std::make_shared<const QStringList>(std::move(missing)), 0, maxDimension);
}

void ThumbnailService::runPreheat(std::shared_ptr<const QStringList> paths, qsizetype next,
                                  int maxDimension)
{
    // One decode of its own at a time: the next path starts when the previous one is done.
    for (; next < paths->size(); ++next) {
        const QString &path = paths->at(next);
        if (m_cache.contains(cacheKey(path, maxDimension)))
            continue;
        const auto job = decodeTask(path, maxDimension, Priority::utility);
        if (job->isFinished())
            continue;
        job->whenFinished(this, [this, paths, next, maxDimension](const std::optional<QImage> &) {
            runPreheat(paths, next + 1, maxDimension);
        });
        return;
    }
}

void ThumbnailService::evict(const QString &path)
{
    for (const int dimension : cachedVariants) {
        const QString key = cacheKey(path, dimension);
        m_cache.remove(key);
        if (m_inflight.remove(key) > 0)
            ++m_evictGeneration[key];
    }
    ensureDiskCacheDir();
    const QDir dir(m_diskCacheDir);
    for (const QStringView ext : cachedExtensions)
        QFile::remove(dir.filePath(diskThumbName(path, cardDimension, ext)));
}

void ThumbnailService::pruneDiskCache()
{
    ensureDiskCacheDir();
    QSet<int> valid;
    for (const int dimension : cachedVariants)
        valid.insert(dimension);
    m_backgroundPool.start([dir = m_diskCacheDir, valid] {
        if (const int dropped = pruneStaleDimensionFiles(dir, valid); dropped > 0)
            qCInfo(lcUi, "thumbnail cache: dropped %d stale-dimension file(s)", dropped);
        if (const int pruned = pruneDiskCacheFiles(dir, diskCacheBudget); pruned > 0)
            qCInfo(lcUi, "thumbnail disk cache pruned: %d file(s)", pruned);
    });
}

std::optional<QImage> ThumbnailService::downsample(const QString &path, int maxDimension)
{
    auto decoded = ImageFileReader::decodeFile(
        path, { .maxPixelSide = int(kPixelsPerPoint) * maxDimension });
    if (!decoded)
        return std::nullopt;
    QImage image = withoutUnusedAlpha(std::move(*decoded));
    image.setDevicePixelRatio(kPixelsPerPoint);
    return image;
}

qint64 ThumbnailService::approximateByteCost(const QImage &image)
{
    if (image.width() >= 1 && image.height() >= 1)
        return 4 * qint64(image.width()) * qint64(image.height());
    const QSizeF points = image.deviceIndependentSize();
    return 4 * std::max<qint64>(1, qint64(points.width() * points.height()));
}

QString ThumbnailService::diskThumbName(const QString &path, int maxDimension, QStringView ext)
{
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex()) + u'-' + QString::number(maxDimension)
        + u'.' + ext;
}

int ThumbnailService::previewDecodeSide(int sourceSide, int screenSide, int maxSide)
{
    if (screenSide <= 0)
        return maxSide;
    for (int eighths = 1; eighths < 8; ++eighths) {
        const int side = int((qint64(sourceSide) * eighths + 7) / 8);
        if (side >= screenSide)
            return std::min(side, maxSide);
    }
    return std::min(sourceSide, maxSide);
}

std::optional<QImage> ThumbnailService::loadOrCreate(const QString &path, int maxDimension,
                                                     const QString &diskDir, int screenSide)
{
    const QDir dir(diskDir);
    if (maxDimension == cardDimension) {
        QString candidate = dir.filePath(diskThumbName(path, maxDimension, u"jpg"));
        if (!QFileInfo::exists(candidate))
            candidate = dir.filePath(diskThumbName(path, maxDimension, u"png"));
        if (QFileInfo::exists(candidate) && isDiskThumbFresh(candidate, path)) {
            if (auto image = downsample(candidate, maxDimension))
                return image;
        }
    }
    const auto sourceDate = fileModificationDate(path);
    if (maxDimension != cardDimension && screenSide > 0) {
        // A 12-megapixel photo decoded whole is 48 MB of fresh memory for a window that shows a
        // quarter of it; decoding less is most of the preview's waiting time saved.
        const auto stored = ImageFileReader::storedSize(path);
        const int maxSide = int(kPixelsPerPoint) * maxDimension;
        const int side = stored
            ? previewDecodeSide(std::max(stored->width(), stored->height()), screenSide, maxSide)
            : maxSide;
        auto decoded = ImageFileReader::decodeFile(path, { .maxPixelSide = side });
        if (!decoded)
            return std::nullopt;
        QImage image = withoutUnusedAlpha(std::move(*decoded));
        image.setDevicePixelRatio(kPixelsPerPoint);
        return image;
    }
    auto image = downsample(path, maxDimension);
    if (!image || maxDimension != cardDimension)
        return image;
    if (auto written = writeDiskThumb(*image, path, sourceDate, maxDimension, diskDir))
        return written;
    return image;
}

int ThumbnailService::pruneStaleDimensionFiles(const QString &dir, const QSet<int> &validDimensions)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QDir folder(dir);
    int removed = 0;
    for (const QString &name : folderEntries(dir)) {
        QString stem = name;
        if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0)
            stem.truncate(dot);
        const qsizetype dash = stem.lastIndexOf(u'-');
        if (dash < 0)
            continue;
        const QString number = stem.mid(dash + 1);
        if (number.isEmpty() || !decimal.match(number).hasMatch())
            continue;
        bool ok = false;
        const qlonglong dimension = number.toLongLong(&ok);
        if (!ok)
            continue;
        if (dimension >= std::numeric_limits<int>::min()
            && dimension <= std::numeric_limits<int>::max()
            && validDimensions.contains(int(dimension)))
            continue;
        if (QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

int ThumbnailService::pruneDiskCacheFiles(const QString &dir, qint64 budget)
{
    struct Candidate
    {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    const QDir folder(dir);
    QList<Candidate> candidates;
    qint64 total = 0;
    for (const QString &name : folderEntries(dir)) {
        const QFileInfo info(folder.filePath(name));
        const QDateTime modified = info.lastModified();
        if (!info.exists() || !modified.isValid())
            continue;
        candidates.append({ info.filePath(), info.size(), modified });
        total += info.size();
    }
    if (total <= budget)
        return 0;
    // Thumbnails carry their source's time, so the oldest pictures go first, however recently
    // they were shown.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return a.modified < b.modified; });
    int removed = 0;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (total <= budget)
            break;
        if (QFile::remove(candidate.path)) {
            total -= candidate.size;
            ++removed;
        }
    }
    return removed;
}

} // namespace mopsel
