// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Artwork/MusicArtworkService.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <QUrlQuery>

#include <optional>
#include <utility>

#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/LinkPreview/LinkPreviewCache.h"

namespace mopsel {

namespace {

// Finds the cover picture of a music track, first among cached files, then by a catalogue search
// over HTTP and a download of the address it returns. Two texts drive this: searchQuery() gives
// the words sent to the catalogue, while fileQuery() gives the text whose hash names the cached
// file. cached() builds that same kind of text from a card's title and preview, and so can find
// what fetch() stored. fetch() chains lookup() and download() through callbacks, and a failure on
// the way reaches the caller as a null image.
const QString kSeparator = QStringLiteral(" \u00B7 ");

// The body of an answer with status 200. A transport failure is logged with its code alone: the
// error's own text holds the search address, and with it the track. A status other than 200 is
// an ordinary miss.
std::optional<QByteArray> answerBody(const LinkHttpClient::Response &response, const char *step)
{
    if (response.failure == LinkHttpClient::Failure::none && response.status == 200)
        return response.body;
    if (response.failure != LinkHttpClient::Failure::none
        && response.failure != LinkHttpClient::Failure::httpStatus)
        qCDebug(lcClipboard, "artwork %s failed: code %d", step, LinkHttpClient::logCode(response));
    return std::nullopt;
}

} // namespace

MusicArtworkService::MusicArtworkService(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_http(QByteArrayLiteral("Mopsel"), this)
{
}

// An unset callback counts as enabled. A set one is asked on each call, so a change takes effect
// at the next fetch().
bool MusicArtworkService::enabled() const
{
    return !m_options.enabled || m_options.enabled();
}

const QString &MusicArtworkService::cacheDir()
{
    if (!m_dirReady) {
        // Set before the attempt, so a directory that cannot be created is tried once per service
        // and not on each lookup.
        m_dirReady = true;
        // Only a directory created here is narrowed to its owner; an existing one keeps its mode.
        if (!QFileInfo::exists(m_options.cacheDir) && QDir().mkpath(m_options.cacheDir))
            ::chmod(QFile::encodeName(m_options.cacheDir).constData(), 0700);
    }
    return m_options.cacheDir;
}

// Empty parts are left out, so no stray space appears. With neither name nor artist the result is
// empty, and fetch() then asks nothing.
QString MusicArtworkService::searchQuery(const MusicMetadataService::Track &track)
{
    QStringList parts;
    if (!track.name.isEmpty())
        parts.append(track.name);
    if (track.artist && !track.artist->isEmpty())
        parts.append(*track.artist);
    return parts.join(u' ');
}

// Title "Blue" with a second preview line "Ann · Album" gives "Blue Ann". A preview of one line,
// or a second line without any piece, gives nothing.
std::optional<QString> MusicArtworkService::cardQuery(const std::optional<QString> &title,
                                                      const QString &preview)
{
    if (!title || title->isEmpty())
        return std::nullopt;
    const QStringList lines = preview.split(u'\n');
    if (lines.size() < 2)
        return std::nullopt;
    const QStringList pieces = lines.at(1).split(kSeparator, Qt::SkipEmptyParts);
    const QString first = pieces.value(0);
    if (first.isEmpty())
        return std::nullopt;
    return *title + u' ' + first;
}

// Goes through the track's display text so that the key equals the one cardQuery() makes from a
// card with that text. Changing the layout of either side makes cached() miss files already
// stored.
QString MusicArtworkService::fileQuery(const MusicMetadataService::Track &track)
{
    return cardQuery(track.name, MusicMetadataService::displayText(track))
        .value_or(searchQuery(track));
}

// With a side of 600, "100x100bb" in the address becomes "600x600bb". An address without that part
// comes back unchanged.
QString MusicArtworkService::largeArtworkAddress(const QString &address)
{
    const QString large = QStringLiteral("%1x%1bb").arg(artworkSide);
    return QString(address).replace(QStringLiteral("100x100bb"), large);
}

QString MusicArtworkService::cacheFile(const QString &query)
{
    // The hex digest is 64 plain characters, so a title with slashes or of great length still
    // makes a valid file name.
    const QByteArray digest = QCryptographicHash::hash(query.toUtf8(), QCryptographicHash::Sha256);
    return QDir(cacheDir()).filePath(QString::fromLatin1(digest.toHex()) + u".jpg");
}

QImage MusicArtworkService::cachedQuery(const QString &query)
{
    const QString path = cacheFile(query);
    if (!QFileInfo::exists(path))
        return {};
    // A file that does not decode gives a null image, the same as a missing one, so fetch() goes
    // on to the network.
    auto image = ImageFileReader::decodeFile(path, {});
    return image ? *image : QImage();
}

QImage MusicArtworkService::cached(const std::optional<QString> &title, const QString &preview)
{
    const auto query = cardQuery(title, preview);
    return query ? cachedQuery(*query) : QImage();
}

// `done` may run before this returns, when artwork is disabled, the track is empty or the picture
// is cached; otherwise it runs when the network answers.
void MusicArtworkService::fetch(const MusicMetadataService::Track &track, ArtworkDone done)
{
    const auto finish = [done](const QImage &image) {
        if (done)
            done(image);
    };
    if (!enabled())
        return finish({});
    const QString term = searchQuery(track);
    if (term.isEmpty())
        return finish({});
    const QString query = fileQuery(track);
    if (QImage image = cachedQuery(query); !image.isNull())
        return finish(image);

    lookup(term, [this, query, finish](const QUrl &url) {
        if (url.isEmpty())
            return finish({});
        download(url, [this, query, finish](const QByteArray &data) {
            if (data.isEmpty())
                return finish({});
            // Decoded before it is written, so bytes that are no picture never enter the cache.
            auto image = ImageFileReader::decode(data, {});
            if (!image)
                return finish({});
            // QTemporaryFile behind the write makes the file 0600 from its first byte; a failed
            // write still hands the picture on.
            const QString path = cacheFile(query);
            if (LinkPreviewCache::writePrivateFile(path, data))
                ::chmod(QFile::encodeName(path).constData(), 0600);
            // Runs after the write and before `done`, so a listener that looks in the cache can
            // already find the new file.
            if (m_onArtwork)
                m_onArtwork();
            finish(*image);
        });
    });
}

void MusicArtworkService::lookup(const QString &term, std::function<void(const QUrl &)> done)
{
    QUrl url = m_options.catalogue;
    url.setPath(QStringLiteral("/search"));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("term"), term);
    items.addQueryItem(QStringLiteral("entity"), QStringLiteral("song"));
    items.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(items);
    const LinkHttpClient::Limits limits { .timeout = m_options.searchTimeout,
                                          .maxBytes = maxCatalogueBytes };
    m_http.get(url, limits, [done = std::move(done)](const LinkHttpClient::Response &response) {
        const auto body = answerBody(response, "lookup");
        if (!body)
            return done({});
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
        if (error.error != QJsonParseError::NoError) {
            qCDebug(lcClipboard, "artwork lookup failed: code %d", int(error.error));
            return done({});
        }
        // Each step of this chain gives an empty value when its part is missing, so an answer like
        // {"results":[]} is caught by the one string test below.
        const QJsonValue first = document.object().value(u"results").toArray().at(0);
        const QJsonValue address = first.toObject().value(u"artworkUrl100");
        if (!address.isString())
            return done({});
        const QUrl large(largeArtworkAddress(address.toString()), QUrl::StrictMode);
        // Falls back to the address as the catalogue gave it when the enlarged one does not parse.
        done(large.isValid() ? large : QUrl(address.toString(), QUrl::StrictMode));
    });
}

// A failed request and an empty body both arrive as empty bytes, which lets fetch() treat them
// with one test.
void MusicArtworkService::download(const QUrl &url, std::function<void(const QByteArray &)> done)
{
    const LinkHttpClient::Limits limits { .timeout = m_options.downloadTimeout,
                                          .maxBytes = maxArtworkBytes };
    // The address comes from the server: the client refuses anything but http and https.
    m_http.get(url, limits, [done = std::move(done)](const LinkHttpClient::Response &response) {
        done(answerBody(response, "download").value_or(QByteArray()));
    });
}

} // namespace mopsel
