// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include "Core/Store/ContentServices.h"
#include "Services/Images/ImageMemoryCache.h"
#include "Services/LinkPreview/LinkHttpClient.h"
#include "Services/LinkPreview/LinkPreviewCache.h"

namespace mopsel {

// Titles, preview images and favicons of copied links: the fetches (at most four at once, the
// rest queued), the memory cache and the private files of the "link-previews" folder, the loads
// of link cards, the eviction of deleted links and the launch pass over the folder. One
// instance, owned by the application delegate; everything runs on the GUI thread except image
// decoding, encoding, head parsing and the launch pass, which run on the service's pool.
class LinkMetadataService final : public QObject, public LinkMetadataProvider
{
public:
    // Sites that get special treatment. The program names no site of its own accord; the
    // tables are filled by whoever builds the service.
    struct SiteTables
    {
        // Hosts (and their subdomains) whose "/watch?v=", "/shorts/", "/embed/" and "/live/"
        // addresses are videos.
        QStringList videoDomains;
        // Short-link hosts (and their subdomains) whose first path component is a video id.
        QStringList videoShortDomains;
        // The host of the video thumbnails, as "https://host"; empty: no direct thumbnails.
        QUrl videoThumbnailBase;
        // A page whose final host begins with one of these is a sign-on portal's sign-in page.
        QStringList portalHostPrefixes;

        static SiteTables builtIn();
    };

    struct Options
    {
        QString cacheDir;
        // The "generateLinkPreviews" setting, read at every card load; unset counts as on.
        std::function<bool()> previewsEnabled;
        SiteTables sites = SiteTables::builtIn();
        std::chrono::milliseconds timeout { 12000 };
        int maxConcurrentFetches = 4;
    };

    using ImageHandler = std::function<void(const QImage &)>;

    explicit LinkMetadataService(Options options, QObject *parent = nullptr);
    ~LinkMetadataService() override;

    // LinkMetadataProvider
    void setOnTitle(TitleHandler handler) override { m_onTitle = std::move(handler); }
    void setOnUpdate(UpdateHandler handler) override { m_onUpdate = std::move(handler); }
    void fetch(const QString &urlString, const QString &key) override;
    void invalidateForRefresh(const QString &urlString) override;
    void preheat(const QStringList &urlStrings) override;
    void evict(const QString &urlString) override { evictCache(urlString); }

    // Link cards: memory only; null while nothing is in memory or previews are off.
    QImage cachedImage(const QString &urlString);
    QImage cachedFavicon(const QString &urlString);
    // Link cards: memory, else the file, else a fetch is started and `done` gets a null image.
    // `done` runs on the GUI thread (at once for a memory hit) unless `context` is gone.
    void loadImageAsync(const QString &urlString, QObject *context, ImageHandler done);
    void loadFaviconAsync(const QString &urlString, QObject *context, ImageHandler done);
    // How many images were stored for the key in this run; cards reload when it grows.
    int generation(const QString &key) const { return m_generations.value(key); }

    // The launch pass over the folder, in the background; `completion` runs on the GUI thread.
    void normalizeCache(std::function<void()> completion);

    const QString &cacheDir() const { return m_options.cacheDir; }

    // The video id of a link on one of the tables' video hosts, else nothing.
    static std::optional<QString> videoID(const QString &urlString, const SiteTables &sites);

    // Fetch state, for tests and diagnostics.
    int activeCount() const { return m_activeCount; }
    bool isInflight(const QString &key) const { return m_inflight.contains(key); }
    bool isFetched(const QString &key) const { return m_fetched.contains(key); }
    bool isFaviconMissing(const QString &key) const { return m_faviconMissing.contains(key); }
    QStringList queuedKeys() const;
    // No fetch is running or queued and no request, page reading or picture decode is left
    // (the favicon's included, which a settled fetch leaves running).
    bool isIdle() const;
    ImageMemoryCache &memoryCache() { return m_memCache; }

private:
    // Forgets the link: memory, running decodes, marks, files, and its running or queued fetch.
    void evictCache(const QString &urlString);

    enum class DecodePriority { utility = 1, userInitiated = 2 };
    struct Decode;
    struct Waiter
    {
        QPointer<QObject> context;
        bool hasContext = false;
        ImageHandler done;
    };
    struct Pending
    {
        QString urlString;
        QString key;
    };
    struct WarmEntry
    {
        QString key;
        bool image = false;
        bool favicon = false;
    };

    bool previewsEnabled() const;
    // Previews off (nothing) or the entry in memory: `done` is called at once.
    bool answeredAtOnce(const QString &memKey, const ImageHandler &done);
    void finishFetch(const QString &key);
    bool isCurrent(const QString &key, quint64 generation) const;
    void track(const QString &key, QObject *request);
    void storePreview(const QString &key, const LinkPreviewCache::EncodedImage &encoded,
                      const QImage &image, const char *source);

    void startPageFetch(const QUrl &url, const QString &urlString, const QString &key,
                        quint64 generation);
    void onPage(const QString &urlString, const QString &key, quint64 generation,
                const LinkHttpClient::Response &response);
    void fetchFavicon(const QUrl &address, const QString &key, quint64 generation);
    void fetchPreviewImage(const QUrl &address, const QString &key, quint64 generation);
    void fetchVideoThumbnail(const QString &videoID, const QString &key, quint64 generation,
                             int candidate = 0);

    void decodeTask(const QString &memKey, const QString &path, int maxDimension,
                    DecodePriority priority, QObject *context, ImageHandler done);
    void warmNext(std::shared_ptr<QList<WarmEntry>> list, qsizetype index, bool faviconStep);
    LinkHttpClient::Limits imageLimits() const;

    Options m_options;
    LinkHttpClient m_http;
    QThreadPool m_pool;
    QThreadPool m_remoteImagePool;

    // Memory cache and decodes.
    ImageMemoryCache m_memCache;
    QHash<QString, std::shared_ptr<Decode>> m_inflightDecodes;
    QHash<QString, quint64> m_evictGeneration;

    // Fetch state.
    QSet<QString> m_inflight;
    int m_activeCount = 0;
    QList<Pending> m_pendingQueue;
    QSet<QString> m_fetched;
    QSet<QString> m_faviconMissing;
    QSet<QString> m_videoThumbnailDone;
    QHash<QString, int> m_generations;
    // Raised by eviction: results of an older fetch of the key are dropped.
    QHash<QString, quint64> m_fetchGeneration;
    QHash<QString, QList<QPointer<QObject>>> m_requests;
    // Page readings and remote picture decodes whose results have not come back.
    int m_backgroundWork = 0;

    TitleHandler m_onTitle;
    UpdateHandler m_onUpdate;
};

} // namespace mopsel
