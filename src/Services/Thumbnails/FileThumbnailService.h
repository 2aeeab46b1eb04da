// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include "Services/Images/ImageMemoryCache.h"

namespace mopsel {

// Thumbnails of copied files of any kind, for file cards, links to local files and the preview
// window's sizing: at most 580 × 480 pixels (290 × 240 logical pixels at device pixel ratio 2).
//
// A thumbnail comes from the first of: the desktop's shared thumbnail cache (its "large" entry,
// only when the entry names the file's URI and modification time; never written), a decode of
// an image file, page 1 of a PDF, one frame of a video. Other files, and anything that is not a
// regular readable file, have none. No outside thumbnailer program is ever run.
//
// Results are kept in memory by a key made of the path and the file's size, inode and
// modification time to the nanosecond, so a changed or replaced file is asked again; keys that
// gave nothing are remembered (the oldest forgotten beyond `failedLimit`). Nothing is written.
//
// One instance, made by the application delegate. Called on the GUI thread; every file access,
// the key's stat included, runs on the service's pool, which the destructor waits for.
class FileThumbnailService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileThumbnailService)

public:
    static constexpr int maxPixelWidth = 580;
    static constexpr int maxPixelHeight = 480;
    static constexpr qreal pixelsPerPoint = 2.0;
    static constexpr int countLimit = 200;
    static constexpr qint64 costLimit = qint64(64) * 1024 * 1024;
    static constexpr int failedLimit = 2000;

    struct Options
    {
        // The desktop's thumbnail cache; empty: "$XDG_CACHE_HOME/thumbnails".
        QString sharedCacheDir;
        // How long a video may take to give its first frame.
        std::chrono::milliseconds videoFrameTimeout { 5000 };
    };

    explicit FileThumbnailService(QObject *parent = nullptr);
    explicit FileThumbnailService(Options options, QObject *parent = nullptr);
    ~FileThumbnailService() override;

    // The thumbnail of the file at `path`, or nothing. The future finishes on the GUI thread; a
    // cached image or a remembered failure answers without generating anything.
    QFuture<std::optional<QImage>> thumbnail(const QString &path);

    // How many thumbnails were generated (cache and failure misses), for tests and diagnostics.
    int generationsStarted() const { return m_generationsStarted; }
    qsizetype failedCount() const { return m_failedOrder.size(); }
    void waitForBackgroundWork();

    // "<path>#<size>:<inode>:<modification time in ns>", or "<path>#0" when the file cannot be
    // looked at. Any thread; touches the file system.
    static QString cacheKey(const QString &path);
    // The thumbnail itself, from the sources above. Any thread; may block while a video decodes.
    static std::optional<QImage> generate(const QString &path, const Options &options);
    // The shared cache's "large" entry of the file when it is fresh. Any thread.
    static std::optional<QImage> sharedCacheThumbnail(const QString &path,
                                                      const QString &sharedCacheDir);

private:
    // The default of Options::sharedCacheDir.
    static QString defaultSharedCacheDir();

    void rememberFailure(const QString &key);

    Options m_options;
    ImageMemoryCache m_cache;
    QSet<QString> m_failed;
    QList<QString> m_failedOrder; // oldest first
    int m_generationsStarted = 0;
    QThreadPool m_pool;
};

} // namespace mopsel
