// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Store/ContentServices.h"
#include "Services/LinkPreview/LinkHttpClient.h"

namespace mopsel {

// Album artwork of music cards: the track is looked up in the public music catalogue, the
// 300-pixel picture is downloaded and kept as one private file per query in the artwork folder,
// and cards read that file again. No memory cache and no pruning. Requests follow the link
// previews' network rules (no cookies, no credentials, http and https only). GUI thread.
class MusicArtworkService final : public QObject, public MusicArtworkProvider
{
public:
    // The catalogue's search service; tests point the service at a loopback server.
    static inline const QUrl defaultCatalogue { QStringLiteral("https://itunes.apple.com") };
    static constexpr int artworkSide = 300;
    static constexpr qint64 maxArtworkBytes = qint64(5) * 1024 * 1024;
    static constexpr qint64 maxCatalogueBytes = qint64(1) * 1024 * 1024;

    struct Options
    {
        QString cacheDir;
        // The "generateLinkPreviews" setting, read at every fetch; unset counts as on.
        std::function<bool()> enabled;
        QUrl catalogue = defaultCatalogue;
        std::chrono::milliseconds searchTimeout { 10000 };
        std::chrono::milliseconds downloadTimeout { 15000 };
    };

    using ArtworkDone = std::function<void(const QImage &)>;

    explicit MusicArtworkService(Options options, QObject *parent = nullptr);

    // MusicArtworkProvider
    void setOnArtwork(ArtworkHandler handler) override { m_onArtwork = std::move(handler); }
    void fetch(const MusicMetadataService::Track &track) override { fetch(track, {}); }

    // The cached picture, else the catalogue and the download. `done` gets the picture or a
    // null image, at once for the cache and the setting off, else when the network is done.
    void fetch(const MusicMetadataService::Track &track, ArtworkDone done);

    // The artwork of a music card from its title and preview text, from the disk only.
    QImage cached(const std::optional<QString> &title, const QString &preview);

    // The catalogue's search term: the name, and the artist when there is one.
    static QString searchQuery(const MusicMetadataService::Track &track);
    // The query a music card's texts stand for: the title, a space and the first piece of the
    // second line. Nothing when either is missing.
    static std::optional<QString> cardQuery(const std::optional<QString> &title,
                                            const QString &preview);
    // The file a track's artwork is kept in is named by the query its own card recovers, so that
    // a track without artist (whose second line begins with the album) finds it again; a track
    // whose card gives no query uses its search term.
    static QString fileQuery(const MusicMetadataService::Track &track);
    // The 300-pixel form of a catalogue artwork address.
    static QString largeArtworkAddress(const QString &address);

    QString cacheFile(const QString &query);

private:
    bool enabled() const;
    const QString &cacheDir();
    QImage cachedQuery(const QString &query);
    void lookup(const QString &term, std::function<void(const QUrl &)> done);
    void download(const QUrl &url, std::function<void(const QByteArray &)> done);

    Options m_options;
    LinkHttpClient m_http;
    bool m_dirReady = false;
    ArtworkHandler m_onArtwork;
};

} // namespace mopsel
