// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/LinkMetadataService.h"

#include <sys/stat.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include "Core/Model/TextUtils.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/LinkPreview/PageHeadParser.h"
#include "Services/LinkPreview/VideoSiteHosts.h"

namespace mopsel {

namespace {

// Finds the title, picture and favicon of a link, stores the pictures in memory and in files, and
// answers the loads of cards. A load looks in memory, then decodes the stored file on a worker
// pool, and starts a fetch when that gives no picture. A fetch reads the page head and then the
// icon and image it names, while a video link also asks a thumbnail host. Results return to the
// service's thread, which alone touches its tables. Steps of a fetch carry the generation of their
// key; an eviction raises it, and late results are then dropped.
constexpr int kMemoryCountLimit = 300;
constexpr qint64 kMemoryCostLimit = qint64(64) * 1024 * 1024;
constexpr qint64 kPageHeadLimit = qint64(1) * 1024 * 1024;
constexpr qint64 kImageLimit = qint64(8) * 1024 * 1024;
constexpr int kCardImagePoints = 320;
constexpr int kCardFaviconPoints = 32;

// Previews and favicons share the memory cache and the table of running decodes, so the prefix
// keeps the two pictures of one link apart.
QString iconEntry(const QString &key)
{
    return QStringLiteral("icon-") + key;
}

// An image ready to store: its file bytes and the picture made of them.
struct Converted
{
    std::optional<LinkPreviewCache::EncodedImage> encoded;
    QImage image;
};

// Bytes that make no picture give a null image, which callers test for instead of an optional.
QImage decoded(const QByteArray &bytes)
{
    auto image = ImageFileReader::decode(bytes);
    return image ? *image : QImage();
}

// The picture is decoded again from the encoded bytes, so memory holds what a later load from the
// file would show. If encoding fails, both members stay empty.
Converted converted(const QImage &reduced)
{
    Converted result;
    result.encoded = LinkPreviewCache::encodeOg(reduced);
    if (result.encoded)
        result.image = decoded(result.encoded->data);
    return result;
}

struct VideoThumbnailCandidate
{
    const char16_t *file;
    bool letterboxed;
};

// Tried in this order, each one only after the one before it failed. The flag says whether the
// picture is cropped before it is stored.
constexpr VideoThumbnailCandidate kVideoThumbnailCandidates[] = {
    { u"maxresdefault.jpg", false },
    { u"hqdefault.jpg", true },
};

// The added dot keeps the match on whole labels: "m.example.com" is on "example.com", while
// "notexample.com" is not. The host must already be in lower case; the domains are lowered here.
bool onDomain(const QString &host, const QStringList &domains)
{
    return std::any_of(domains.begin(), domains.end(), [&host](const QString &domain) {
        const QString lower = domain.toLower();
        return host == lower || host.endsWith(u'.' + lower);
    });
}

bool isVideoIDCharacter(char32_t c)
{
    return c == U'-' || c == U'_' || QChar::isLetterOrNumber(c);
}

} // namespace

// One running decode and those waiting for it. It is shared between m_inflightDecodes and the
// continuation, so the waiters are still reached after an eviction has taken the table entry away.
struct LinkMetadataService::Decode
{
    QList<Waiter> waiters;
};

LinkMetadataService::SiteTables LinkMetadataService::SiteTables::builtIn()
{
    // The one video site whose links get their thumbnail straight from its image host: the main
    // domain, the privacy-enhanced embed domain, the short-link domain. The sign-on portal is
    // recognised by its page title alone, so no portal hosts are listed.
    SiteTables tables;
    tables.videoDomains = { VideoSiteHosts::youtubeDomain.toString(),
                            VideoSiteHosts::youtubeNoCookieDomain.toString() };
    tables.videoShortDomains = { VideoSiteHosts::youtubeShortDomain.toString() };
    // With an empty base, fetchVideoThumbnail() returns at once and video links get only the
    // picture of their page.
    tables.videoThumbnailBase = QUrl(QStringLiteral("https://i.ytimg.com"));
    return tables;
}

LinkMetadataService::LinkMetadataService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_http(QByteArrayLiteral("Mopsel link preview"), this)
    , m_memCache(kMemoryCountLimit, kMemoryCostLimit)
{
    m_pool.setMaxThreadCount(2);
    // Pictures from web pages decode one after the other: each may take tens of megabytes.
    m_remoteImagePool.setMaxThreadCount(1);
    // Only a directory made here gets mode 0700, which leaves it to its owner; one that already
    // exists keeps its mode.
    const QByteArray dir = QFile::encodeName(m_options.cacheDir);
    if (!m_options.cacheDir.isEmpty() && !QFileInfo::exists(m_options.cacheDir)
        && QDir().mkpath(m_options.cacheDir))
        ::chmod(dir.constData(), 0700);
}

LinkMetadataService::~LinkMetadataService()
{
    // Jobs not yet started are discarded first, so the wait covers only those already running.
    m_remoteImagePool.clear();
    m_remoteImagePool.waitForDone();
    m_pool.clear();
    m_pool.waitForDone();
}

bool LinkMetadataService::previewsEnabled() const
{
    // Without a predicate, previews count as enabled.
    return !m_options.previewsEnabled || m_options.previewsEnabled();
}

QStringList LinkMetadataService::queuedKeys() const
{
    QStringList keys;
    for (const Pending &pending : m_pendingQueue)
        keys.append(pending.key);
    return keys;
}

// Work can sit in a slot, in the queue, on a worker, in a decode or in a request, so each place is
// asked. Favicon and thumbnail requests may outlast the slot of their fetch, which is why
// m_activeCount alone is not enough.
bool LinkMetadataService::isIdle() const
{
    if (m_activeCount > 0 || !m_pendingQueue.isEmpty() || m_backgroundWork > 0
        || !m_inflightDecodes.isEmpty())
        return false;
    for (const QList<QPointer<QObject>> &requests : m_requests) {
        for (const QPointer<QObject> &request : requests) {
            // Finished requests delete themselves and leave null pointers in these lists until
            // track() or an eviction clears them.
            if (request)
                return false;
        }
    }
    return true;
}

// ---- Fetching -------------------------------------------------------------------------------

void LinkMetadataService::fetch(const QString &urlString, const QString &key)
{
    // A running fetch or a settled one stops a new attempt. m_fetched also holds links that gave
    // no picture, so these are not asked again at every load.
    if (m_inflight.contains(key) || m_fetched.contains(key))
        return;
    const QUrl url(urlString);
    if (!LinkHttpClient::isWebAddress(url))
        return;
    // At the limit the link waits for finishFetch() to reach it, and a key already in the queue is
    // not added twice.
    if (m_activeCount >= m_options.maxConcurrentFetches) {
        const bool queued = std::any_of(m_pendingQueue.begin(), m_pendingQueue.end(),
                                        [&key](const Pending &p) { return p.key == key; });
        if (!queued)
            m_pendingQueue.append({ urlString, key });
        return;
    }
    m_inflight.insert(key);
    ++m_activeCount;
    // Forgets the thumbnail of an earlier fetch, so the page's image may be stored again if no
    // thumbnail comes this time.
    m_videoThumbnailDone.remove(key);
    const quint64 generation = m_fetchGeneration.value(key);
    // The thumbnail runs beside the page fetch and takes no slot of its own. The page is still
    // needed for the title and favicon, and for an image if no thumbnail is found.
    if (const std::optional<QString> id = videoID(urlString, m_options.sites))
        fetchVideoThumbnail(*id, key, generation);
    startPageFetch(url, urlString, key, generation);
}

// Gives the slot back and starts the oldest waiting link. Each fetch that took a slot must get
// here once, from its page, from its image or from evictCache().
void LinkMetadataService::finishFetch(const QString &key)
{
    m_inflight.remove(key);
    m_activeCount = std::max(m_activeCount - 1, 0);
    if (!m_pendingQueue.isEmpty()) {
        const Pending next = m_pendingQueue.takeFirst();
        fetch(next.urlString, next.key);
    }
}

// A key without an entry counts as generation 0. A fetch started at 0 no longer matches once
// evictCache() has raised the value to 1.
bool LinkMetadataService::isCurrent(const QString &key, quint64 generation) const
{
    return m_fetchGeneration.value(key) == generation;
}

// Remembers a request so that evictCache() can cancel it. Pointers of finished requests are
// removed on the way, which keeps the list short.
void LinkMetadataService::track(const QString &key, QObject *request)
{
    QList<QPointer<QObject>> &requests = m_requests[key];
    requests.removeIf([](const QPointer<QObject> &p) { return p.isNull(); });
    requests.append(request);
}

// pageHead stays false, so a picture longer than kImageLimit fails instead of being cut, as a page
// would be.
LinkHttpClient::Limits LinkMetadataService::imageLimits() const
{
    return { .timeout = m_options.timeout, .maxBytes = kImageLimit };
}

void LinkMetadataService::startPageFetch(const QUrl &url, const QString &urlString,
                                         const QString &key, quint64 generation)
{
    const LinkHttpClient::Limits limits { .timeout = m_options.timeout,
                                          .maxBytes = kPageHeadLimit,
                                          .pageHead = true };
    track(key,
          m_http.get(url, limits,
                     [this, urlString, key, generation](const LinkHttpClient::Response &r) {
                         onPage(urlString, key, generation, r);
                     }));
}

void LinkMetadataService::onPage(const QString &urlString, const QString &key, quint64 generation,
                                 const LinkHttpClient::Response &response)
{
    // No finishFetch() here: the eviction that raised the generation has already given the slot
    // back, and a second call would free the slot of another link.
    if (!isCurrent(key, generation))
        return;
    // A link to something other than HTML is settled, and asking again would give the same answer.
    if (response.failure == LinkHttpClient::Failure::notHtml) {
        finishFetch(key);
        m_fetched.insert(key);
        return;
    }
    // The key stays out of m_fetched, so a later load of the link tries again.
    if (response.failure != LinkHttpClient::Failure::none) {
        finishFetch(key);
        // The error's own text holds the whole address; only its code and the link's tag are
        // logged.
        qCInfo(lcLink, "og fetch failed, will retry later: code %d, %s",
               LinkHttpClient::logCode(response), qUtf8Printable(LinkPreviewCache::logTag(key)));
        return;
    }
    const QByteArray charset = PageHeadParser::charsetOf(response.contentType);
    const QUrl page = response.finalUrl;
    // Raised before the job starts and lowered first thing in its continuation, even for a result
    // that is then dropped, so that isIdle() neither misses work nor waits forever.
    ++m_backgroundWork;
    QtConcurrent::run(&m_pool, &PageHeadParser::parse, response.body, charset)
        .then(this, [this, urlString, key, generation, page](const PageHeadParser::PageHead &head) {
            --m_backgroundWork;
            if (!isCurrent(key, generation))
                return;
            const QString host = page.host().toLower();
            const QStringList &prefixes = m_options.sites.portalHostPrefixes;
            // A sign-on page stands in front of the real one, so its title, image and icon must
            // not be stored for the link. Both outcomes are recorded as settled, and loads stop
            // asking.
            const bool portal = (!host.isEmpty()
                                 && std::any_of(prefixes.begin(), prefixes.end(),
                                                [&host](const QString &prefix) {
                                                    return host.startsWith(prefix.toLower());
                                                }))
                || head.title == signOnPortalTitle;
            if (portal) {
                finishFetch(key);
                m_fetched.insert(key);
                m_faviconMissing.insert(key);
                return;
            }
            if (!head.title.isEmpty() && m_onTitle)
                m_onTitle(urlString, head.title);
            // Relative addresses are resolved against the page that answered, after redirects. A
            // page that names no icon is asked for /favicon.ico at the root of its host.
            const QUrl icon = head.icon.isEmpty()
                ? page.resolved(QUrl(QStringLiteral("/favicon.ico")))
                : page.resolved(QUrl(head.icon));
            // The favicon does not hold the slot: fetchFavicon() has no call to finishFetch(), and
            // the fetch may be over before the icon arrives.
            if (LinkHttpClient::isWebAddress(icon))
                fetchFavicon(icon, key, generation);
            const QUrl image = head.image.isEmpty() ? QUrl() : page.resolved(QUrl(head.image));
            // An empty URL fails this test too, so a page without an image and one with an
            // unusable image address both end the fetch here.
            if (!LinkHttpClient::isWebAddress(image)) {
                finishFetch(key);
                m_fetched.insert(key);
                return;
            }
            fetchPreviewImage(image, key, generation);
        });
}

void LinkMetadataService::fetchPreviewImage(const QUrl &address, const QString &key,
                                            quint64 generation)
{
    track(key,
          m_http.get(address, imageLimits(),
                     [this, key, generation](const LinkHttpClient::Response &r) {
                         if (!isCurrent(key, generation))
                             return;
                         // Unlike a failed page, a failed image settles the link, so it is not
                         // fetched again until it is evicted or invalidated.
                         if (r.failure != LinkHttpClient::Failure::none) {
                             finishFetch(key);
                             m_fetched.insert(key);
                             return;
                         }
                         ++m_backgroundWork;
                         QtConcurrent::run(&m_remoteImagePool, [bytes = r.body] {
                             return converted(LinkPreviewCache::downsampleForCache(bytes));
                         }).then(this, [this, key, generation](const Converted &result) {
                             --m_backgroundWork;
                             if (!isCurrent(key, generation))
                                 return;
                             finishFetch(key);
                             m_fetched.insert(key);
                             if (!result.encoded || result.image.isNull()) {
                                 qCInfo(lcLink, "og image unusable (no picture, or too many "
                                                "pixels): %s",
                                        qUtf8Printable(key));
                                 return;
                             }
                             // The site's thumbnail wins over the page's image in either order: if
                             // it came first, this image is dropped, and if it comes later, its
                             // storePreview() replaces this one.
                             if (!m_videoThumbnailDone.contains(key))
                                 storePreview(key, *result.encoded, result.image, "LP");
                         });
                     }));
}

void LinkMetadataService::fetchFavicon(const QUrl &address, const QString &key, quint64 generation)
{
    track(key,
          m_http.get(
              address, imageLimits(), [this, key, generation](const LinkHttpClient::Response &r) {
                  // A failure is not recorded here. loadFaviconAsync() notes the missing icon once
                  // the fetch is over and the file still gives no picture.
                  if (!isCurrent(key, generation) || r.failure != LinkHttpClient::Failure::none)
                      return;
                  ++m_backgroundWork;
                  QtConcurrent::run(&m_remoteImagePool,
                                    [bytes = r.body] {
                                        // The pair holds the PNG bytes for the file and the
                                        // picture decoded from them for memory. Both are empty if
                                        // the icon could not be converted.
                                        const std::optional<QByteArray> png
                                            = LinkPreviewCache::faviconPNG(
                                                LinkPreviewCache::decodeRemoteIcon(bytes));
                                        return png ? std::make_pair(*png, decoded(*png))
                                                   : std::make_pair(QByteArray(), QImage());
                                    })
                      .then(this,
                            [this, key, generation](const std::pair<QByteArray, QImage> &favicon) {
                                --m_backgroundWork;
                                if (!isCurrent(key, generation))
                                    return;
                                if (favicon.second.isNull()) {
                                    qCInfo(lcLink, "icon unusable (no picture, or too many "
                                                   "pixels): %s",
                                           qUtf8Printable(key));
                                    return;
                                }
                                m_memCache.insert(iconEntry(key), favicon.second, favicon.second.sizeInBytes());
                                m_faviconMissing.remove(key);
                                LinkPreviewCache::writePrivateFile(
                                    LinkPreviewCache::faviconPath(cacheDir(), key), favicon.first);
                                ++m_generations[key];
                                if (m_onUpdate)
                                    m_onUpdate();
                            });
              }));
}

// Tries one candidate and calls itself with the next index on failure. With two entries, index 2
// ends the search without a word, and the page's own image stays in use.
void LinkMetadataService::fetchVideoThumbnail(const QString &videoID, const QString &key,
                                              quint64 generation, int candidate)
{
    const QUrl base = m_options.sites.videoThumbnailBase;
    if (base.isEmpty() || candidate >= int(std::size(kVideoThumbnailCandidates)))
        return;
    const VideoThumbnailCandidate &which = kVideoThumbnailCandidates[candidate];
    QUrl address = base;
    address.setPath(QStringLiteral("/vi/") + videoID + u'/' + QString::fromUtf16(which.file));
    // Everything is captured by value, because it runs from callbacks long after this call has
    // returned.
    const auto next = [this, videoID, key, generation, candidate] {
        fetchVideoThumbnail(videoID, key, generation, candidate + 1);
    };
    track(key, m_http.get(address, imageLimits(), [=, this](const LinkHttpClient::Response &r) {
        if (!isCurrent(key, generation))
            return;
        // Stricter than the client, which accepts any 2xx status: here only a plain 200 counts as
        // a thumbnail.
        if (r.failure != LinkHttpClient::Failure::none || r.status != 200) {
            next();
            return;
        }
        ++m_backgroundWork;
        QtConcurrent::run(&m_remoteImagePool, [bytes = r.body, letterboxed = which.letterboxed] {
            QImage reduced = LinkPreviewCache::downsampleForCache(bytes);
            // Covers a null image, whose width is 0, and a picture one pixel wide. The empty
            // result makes the continuation try the next candidate.
            if (reduced.width() <= 1)
                return Converted();
            return converted(letterboxed ? LinkPreviewCache::croppedLetterbox(reduced) : reduced);
        }).then(this, [=, this](const Converted &result) {
            --m_backgroundWork;
            if (!isCurrent(key, generation))
                return;
            if (!result.encoded || result.image.isNull()) {
                next();
                return;
            }
            // From now on an image of the page that arrives late is not stored over this one.
            m_videoThumbnailDone.insert(key);
            storePreview(key, *result.encoded, result.image, "YT");
        });
    }));
}

// The picture is in place and the count in m_generations is raised before m_onUpdate runs, so a
// listener that asks again inside the callback gets the new state.
void LinkMetadataService::storePreview(const QString &key,
                                       const LinkPreviewCache::EncodedImage &encoded,
                                       const QImage &image, const char *source)
{
    m_memCache.insert(key, image, image.sizeInBytes());
    LinkPreviewCache::writeOgCache(cacheDir(), encoded, key);
    qCInfo(lcLink, "og image written (%s, %s): %s", source, qUtf8Printable(encoded.ext),
           qUtf8Printable(LinkPreviewCache::logTag(key)));
    ++m_generations[key];
    if (m_onUpdate)
        m_onUpdate();
}

// Returns the ID of a link to a known video page, or nothing for other pages of the same sites.
// The host decides which part of the address holds the ID.
std::optional<QString> LinkMetadataService::videoID(const QString &urlString,
                                                    const SiteTables &sites)
{
    const QUrl url(TextUtils::trimmed(urlString));
    const QString host = url.host().toLower();
    if (!url.isValid() || host.isEmpty())
        return std::nullopt;
    const QString path = url.path();
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString candidate;
    if (onDomain(host, sites.videoDomains)) {
        // Here the ID is in the query: "/watch?v=abc_1&t=5" gives "abc_1".
        if (path == u"/watch") {
            const QUrlQuery query(url);
            if (!query.hasQueryItem(QStringLiteral("v")))
                return std::nullopt;
            candidate = query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        } else if (path.startsWith(u"/shorts/") || path.startsWith(u"/embed/")
                   || path.startsWith(u"/live/")) {
            // The ID is the last part of the path: "/shorts/abc_1" splits into "shorts" and
            // "abc_1".
            candidate = parts.value(parts.size() - 1);
        } else {
            return std::nullopt;
        }
    } else if (onDomain(host, sites.videoShortDomains)) {
        // On the short domains the first part of the path is the ID. An address without a path
        // gives an empty string, which is turned away below.
        candidate = parts.value(0);
    } else {
        return std::nullopt;
    }
    if (candidate.isEmpty())
        return std::nullopt;
    // The ID becomes one part of the thumbnail's path, so a slash, dot or percent sign refuses the
    // whole candidate. Full code points are tested, because a character outside the basic plane
    // takes two UTF-16 units.
    const QList<uint> codePoints = candidate.toUcs4();
    if (!std::all_of(codePoints.begin(), codePoints.end(),
                     [](uint c) { return isVideoIDCharacter(char32_t(c)); }))
        return std::nullopt;
    return candidate;
}

// ---- Memory cache and decodes ---------------------------------------------------------------

QImage LinkMetadataService::cachedImage(const QString &urlString)
{
    // Looks in memory only and starts neither a decode nor a fetch. With previews off, pictures
    // already in memory are held back too.
    if (!previewsEnabled())
        return {};
    return m_memCache.object(cacheKey(TextUtils::trimmed(urlString))).value_or(QImage());
}

QImage LinkMetadataService::cachedFavicon(const QString &urlString)
{
    if (!previewsEnabled())
        return {};
    return m_memCache.object(iconEntry(cacheKey(TextUtils::trimmed(urlString)))).value_or(QImage());
}

// Decodes a file on m_pool and hands the picture to `done` on the service's thread. Callers asking
// for the same entry meanwhile share one decode, which keeps the path, size and priority of the
// first.
void LinkMetadataService::decodeTask(const QString &memKey, const QString &path, int maxDimension,
                                     DecodePriority priority, QObject *context, ImageHandler done)
{
    // Whether a context was given is stored separately, since a null context later on could mean
    // either none or one that has been destroyed.
    const Waiter waiter { context, context != nullptr, std::move(done) };
    if (const auto running = m_inflightDecodes.constFind(memKey);
        running != m_inflightDecodes.constEnd()) {
        (*running)->waiters.append(waiter);
        return;
    }
    auto decode = std::make_shared<Decode>();
    decode->waiters.append(waiter);
    m_inflightDecodes.insert(memKey, decode);
    // Taken now and compared when the decode ends; evictCache() raises it if it removes this entry
    // in between.
    const quint64 generation = m_evictGeneration.value(memKey);
    // Cards draw at twice their size in points on dense screens.
    const int maxPixels = maxDimension * 2;
    QtConcurrent::task([path, maxPixels] {
        auto image = ImageFileReader::decodeFile(path, { .maxPixelSide = maxPixels });
        return image ? *image : QImage();
    })
        .onThreadPool(m_pool)
        .withPriority(int(priority))
        .spawn()
        .then(this, [this, memKey, decode, generation](const QImage &image) {
            // After an eviction the entry may hold a newer decode, and the image must not go
            // back into memory; those waiting still get it.
            // A file that made no picture leaves no entry: an empty one would take a slot of
            // the cache from a real preview and answer later loads with nothing.
            if (m_evictGeneration.value(memKey) == generation) {
                // Removed before the waiters run, so one that asks for the same entry again starts
                // a new decode instead of joining a finished one.
                m_inflightDecodes.remove(memKey);
                if (!image.isNull())
                    m_memCache.insert(memKey, image, image.sizeInBytes());
            }
            const QList<Waiter> waiters = decode->waiters;
            for (const Waiter &w : waiters) {
                // A caller whose context has gone is skipped; one that gave no context is called
                // in any case.
                if (!w.hasContext || w.context)
                    w.done(image);
            }
        });
}

// ---- Card loads, warming, eviction ----------------------------------------------------------

bool LinkMetadataService::answeredAtOnce(const QString &memKey, const ImageHandler &done)
{
    if (!previewsEnabled()) {
        done({});
        return true;
    }
    if (const QImage hit = m_memCache.object(memKey).value_or(QImage()); !hit.isNull()) {
        done(hit);
        return true;
    }
    return false;
}

void LinkMetadataService::loadImageAsync(const QString &urlString, QObject *context,
                                         ImageHandler done)
{
    const QString trimmed = TextUtils::trimmed(urlString);
    const QString key = cacheKey(trimmed);
    if (answeredAtOnce(key, done))
        return;
    // A memory miss always looks at the disk: a fetched link whose picture the cache dropped
    // still has its file.
    const QString path = LinkPreviewCache::ogCachePath(cacheDir(), key);
    // Without a file the caller gets a null image now. A picture found by the fetch is announced
    // through m_onUpdate, and the caller has to load again.
    if (path.isEmpty()) {
        fetch(trimmed, key);
        done({});
        return;
    }
    decodeTask(key, path, kCardImagePoints, DecodePriority::userInitiated, context,
               [this, trimmed, key, done = std::move(done)](const QImage &image) {
                   // A damaged file leads to a new fetch, which does nothing if the link is
                   // already settled in m_fetched.
                   if (image.isNull()) {
                       qCCritical(lcLink, "og cache file undecodable: %s",
                                  qUtf8Printable(LinkPreviewCache::logTag(key)));
                       fetch(trimmed, key);
                   }
                   done(image);
               });
}

void LinkMetadataService::loadFaviconAsync(const QString &urlString, QObject *context,
                                           ImageHandler done)
{
    const QString trimmed = TextUtils::trimmed(urlString);
    const QString key = cacheKey(trimmed);
    if (answeredAtOnce(iconEntry(key), done))
        return;
    // Spares a decode attempt on the disk for a link already known to have no icon.
    if (m_faviconMissing.contains(key)) {
        done({});
        return;
    }
    decodeTask(iconEntry(key), LinkPreviewCache::faviconPath(cacheDir(), key), kCardFaviconPoints,
               DecodePriority::userInitiated, context,
               [this, trimmed, key, done = std::move(done)](const QImage &image) {
                   // A missing file says little by itself. The first load finds none and starts
                   // the fetch; if a load after that fetch still finds none, the icon is marked
                   // missing, and the loads that follow are answered without the disk.
                   if (!image.isNull())
                       m_faviconMissing.remove(key);
                   else if (m_fetched.contains(key))
                       m_faviconMissing.insert(key); // the fetch is over and gave no favicon
                   else
                       fetch(trimmed, key);
                   done(image);
               });
}

// Brings stored pictures into memory before they are needed and fetches nothing from the network.
// The list is shared because the chain of decodes runs on after this call has returned.
void LinkMetadataService::preheat(const QStringList &urlStrings)
{
    if (!previewsEnabled())
        return;
    auto list = std::make_shared<QList<WarmEntry>>();
    for (const QString &urlString : urlStrings) {
        const QString key = cacheKey(TextUtils::trimmed(urlString));
        const bool image = !m_memCache.contains(key);
        const bool favicon
            = !m_memCache.contains(iconEntry(key)) && !m_faviconMissing.contains(key);
        if (image || favicon)
            list->append({ key, image, favicon });
    }
    if (!list->isEmpty())
        warmNext(list, 0, false);
}

void LinkMetadataService::warmNext(std::shared_ptr<QList<WarmEntry>> list, qsizetype index,
                                   bool faviconStep)
{
    // One decode after the other: warming must not crowd out the decodes of visible cards.
    for (; index < list->size(); ++index, faviconStep = false) {
        const WarmEntry entry = list->at(index);
        // Memory is asked again here, since a card may have loaded the picture after preheat()
        // made the list.
        if (!faviconStep && entry.image && !m_memCache.contains(entry.key)) {
            const QString path = LinkPreviewCache::ogCachePath(cacheDir(), entry.key);
            if (!path.isEmpty()) {
                // The callback goes on with the favicon of the same link, and the favicon's
                // callback with the next link: (0, false), (0, true), (1, false). A decode that
                // fails moves the chain on as well.
                decodeTask(entry.key, path, kCardImagePoints, DecodePriority::utility, nullptr,
                           [this, list, index](const QImage &) { warmNext(list, index, true); });
                return;
            }
        }
        if (entry.favicon && !m_memCache.contains(iconEntry(entry.key))) {
            decodeTask(iconEntry(entry.key), LinkPreviewCache::faviconPath(cacheDir(), entry.key),
                       kCardFaviconPoints, DecodePriority::utility, nullptr,
                       [this, list, index](const QImage &) { warmNext(list, index + 1, false); });
            return;
        }
    }
}

// Removes a link from memory and disk and stops its work. Running decodes and fetches are cut off
// by separate generations, because either can be under way without the other.
void LinkMetadataService::evictCache(const QString &urlString)
{
    const QString key = cacheKey(TextUtils::trimmed(urlString));
    for (const QString &memKey : { key, iconEntry(key) }) {
        m_memCache.remove(memKey);
        // Raised only if a decode was running. Its continuation then sees a different number and
        // leaves the cache alone.
        if (m_inflightDecodes.remove(memKey))
            ++m_evictGeneration[memKey];
    }
    m_fetched.remove(key);
    m_faviconMissing.remove(key);

    // The link's fetch ends here: without this a running fetch would store the files of a
    // deleted link again a moment later.
    ++m_fetchGeneration[key];
    // take() empties the table entry before the requests are cancelled. Cancelling calls nobody
    // back, so the slot has to be given back below.
    for (const QPointer<QObject> &request : m_requests.take(key)) {
        if (request)
            LinkHttpClient::cancel(request);
    }
    // Comes before finishFetch(), which could otherwise take this same link from the queue and
    // start it again.
    m_pendingQueue.removeIf([&key](const Pending &p) { return p.key == key; });
    if (m_inflight.contains(key))
        finishFetch(key);

    // The preview may have been stored under either extension, so both names are removed.
    const QDir dir(cacheDir());
    QFile::remove(dir.filePath(key + QStringLiteral(".jpg")));
    QFile::remove(dir.filePath(key + QStringLiteral(".png")));
    QFile::remove(LinkPreviewCache::faviconPath(cacheDir(), key));
}

// Clears only the records that stop another attempt. Stored pictures and a running fetch stay as
// they are, unlike in evictCache(), so cards keep their picture until a new one arrives.
void LinkMetadataService::invalidateForRefresh(const QString &urlString)
{
    const QString key = cacheKey(TextUtils::trimmed(urlString));
    m_fetched.remove(key);
    m_faviconMissing.remove(key);
    qCInfo(lcLink, "refresh invalidate: %s", qUtf8Printable(LinkPreviewCache::logTag(key)));
}

// ---- Launch pass ----------------------------------------------------------------------------

void LinkMetadataService::normalizeCache(std::function<void()> completion)
{
    // The directory is copied into the job, so the worker does not touch the service. The
    // completion is optional and runs back on the service's thread, also when no file was changed.
    QtConcurrent::task([dir = cacheDir()] { return LinkPreviewCache::normalizeOgFiles(dir); })
        .onThreadPool(m_pool)
        .withPriority(0)
        .spawn()
        .then(this, [completion = std::move(completion)](int count) {
            if (count >= 1)
                qCInfo(lcLink, "og cache normalized: %d file(s)", count);
            if (completion)
                completion();
        });
}

} // namespace mopsel
