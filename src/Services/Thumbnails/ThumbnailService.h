// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "Core/Store/ContentServices.h"
#include "Services/Images/ImageMemoryCache.h"

namespace mopsel {

// Downsampled images of image files (image attachments, image files of file items) for cards,
// drag images and the preview window, at the two sizes of `cachedVariants`.
//
// One instance, made by AppDelegate. Its memory cache holds both sizes (400 entries, 256 MiB of
// pixels); requests for one path and size share one running decode; card-size thumbnails of
// sources over 800 pixels are also kept as files in the disk-cache folder, dated like their
// source, and that folder is trimmed once per launch. Dimensions are logical pixels: a decode
// has at most twice as many pixels on its longer side, and its image has device pixel ratio 2.
//
// Everything is called on the GUI thread; file work runs on the service's pools, which the
// destructor waits for. The clipboard store sees it as its ThumbnailProvider.
class ThumbnailService final : public QObject, public ThumbnailProvider
{
    Q_OBJECT

public:
    static constexpr int cardDimension = 640;
    static constexpr int previewDimension = 2400;
    static constexpr std::array<int, 2> cachedVariants { cardDimension, previewDimension };
    static constexpr std::array<QStringView, 2> cachedExtensions { u"jpg", u"png" };
    static constexpr int memoryCountLimit = 400;
    static constexpr qint64 memoryCostLimit = qint64(256) * 1024 * 1024;
    static constexpr qint64 diskCacheBudget = qint64(100) * 1024 * 1024;
    // Sources whose longer side is at most this are cheap to decode and get no disk thumbnail.
    static constexpr int diskThumbSourceMinimum = 800;

    enum class Priority {
        userInitiated, // cards and the preview window
        utility, // warming the first cards
    };

    // One running decode, awaited by any number of callers.
    class DecodeJob
    {
    public:
        using Handler = std::function<void(const std::optional<QImage> &image)>;

        bool isFinished() const { return m_finished; }
        // The decoded image once finished; nothing when the source gave none.
        const std::optional<QImage> &image() const { return m_image; }
        // Calls `handler` with the image when the decode finishes (at once when it has), on the
        // GUI thread, unless `context` is gone by then.
        void whenFinished(QObject *context, Handler handler);

    private:
        friend class ThumbnailService;
        void finish(std::optional<QImage> image);

        bool m_finished = false;
        std::optional<QImage> m_image;
        struct Waiter
        {
            QPointer<QObject> context;
            bool hasContext = false;
            Handler handler;
        };
        QList<Waiter> m_waiting;
    };

    // `diskCacheDir` is the "thumbnails" folder of the data folder; it is created (0700) on
    // first use.
    explicit ThumbnailService(QString diskCacheDir, QObject *parent = nullptr);
    ~ThumbnailService() override;

    // The memory-cache entry; never decodes, never reads the disk.
    std::optional<QImage> cached(const QString &path, int maxDimension);
    // Synchronous: the memory-cache entry, else a decode of the source that is then cached.
    // Ignores the disk cache and running decodes.
    std::optional<QImage> thumbnail(const QString &path, int maxDimension);
    // The running decode of the path and size, else a new one.
    std::shared_ptr<DecodeJob> decodeTask(const QString &path, int maxDimension, Priority priority);
    // Decodes, one after another at utility priority, the paths missing from the memory cache.
    void preheat(const QStringList &paths, int maxDimension) override;
    // Forgets every thumbnail of the path, in memory and on disk. A running decode still
    // answers its callers but no longer fills the cache.
    void evict(const QString &path) override;
    // Forgets every thumbnail held in memory (files on disk are checked against their source).
    void forgetMemory() { m_cache.clear(); }
    // Starts the launch trim of the disk cache in the background and returns at once.
    void pruneDiskCache();

    // The longest side, in device pixels, of the largest screen: a preview-sized picture is
    // decoded no larger than the step of the decoder that still fills it (see
    // previewDecodeSide). The default asks the screens at each decode; tests fix it. 0: no
    // screen is known, decode at the full preview size.
    void setScreenPixelSide(std::function<int()> probe) { m_screenPixelSide = std::move(probe); }
    // How many decode jobs were started, for diagnostics and tests.
    int decodesStarted() const { return m_decodesStarted; }
    // Waits for the background work (decodes and the trim), for tests and benchmarks. Results
    // still reach the GUI thread through its event loop.
    void waitForBackgroundWork();

    // The decode of a file at up to twice `maxDimension` pixels on its longer side (never above
    // the source's size), orientation applied, device pixel ratio 2; nothing when the file is
    // no regular, readable, decodable image within the decoder's limits. Any thread.
    static std::optional<QImage> downsample(const QString &path, int maxDimension);
    // 4 bytes per pixel of the image's bitmap.
    static qint64 approximateByteCost(const QImage &image);
    // "<first 16 bytes of the path's SHA-256 as hex>-<dimension>.<ext>".
    static QString diskThumbName(const QString &path, int maxDimension, QStringView ext);

    // The longer side, in pixels, at which a source whose longer side is `sourceSide` is decoded
    // for a screen of `screenSide` device pixels, at most `maxSide`: the smallest eighth of the
    // source (the steps in which the JPEG decoder scales while it decodes, with no second pass)
    // that is still at least the screen's side. Any thread.
    static int previewDecodeSide(int sourceSide, int screenSide, int maxSide);

    // The body of a decode job: the disk thumbnail when fresh, else a decode of the source that
    // may write one. A preview-sized decode is fitted to `screenSide` device pixels when it is
    // above 0. Any thread.
    static std::optional<QImage> loadOrCreate(const QString &path, int maxDimension,
                                              const QString &diskDir, int screenSide = 0);
    // The two passes of the launch trim; each returns how many files it removed.
    static int pruneStaleDimensionFiles(const QString &dir, const QSet<int> &validDimensions);
    static int pruneDiskCacheFiles(const QString &dir, qint64 budget);

private:
    const QString &diskCacheDir() const { return m_diskCacheDir; }

    static QString cacheKey(const QString &path, int maxDimension);
    void ensureDiskCacheDir();
    void runPreheat(std::shared_ptr<const QStringList> paths, qsizetype next, int maxDimension);

    QString m_diskCacheDir;
    bool m_diskCacheDirMade = false;
    ImageMemoryCache m_cache;
    QHash<QString, std::shared_ptr<DecodeJob>> m_inflight;
    QHash<QString, int> m_evictGeneration;
    int m_decodesStarted = 0;
    std::function<int()> m_screenPixelSide;
    QThreadPool m_userPool;
    QThreadPool m_utilityPool;
    QThreadPool m_backgroundPool;
};

} // namespace mopsel
