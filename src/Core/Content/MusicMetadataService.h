// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QLatin1String>
#include <QString>
#include <QUrl>

namespace mopsel::MusicMetadataService {

// The clipboard format under which a music player offers the copied track as a property list.
// Nothing on Linux produces it today; the path stays so that such data is understood.
inline constexpr QLatin1String flavor { "com.apple.tv.metadata" };

// The public host of the Apple Music web pages: album links are built on it, and only links to
// it are opened in the music application.
inline constexpr QLatin1String appleMusicHost { "music.apple.com" };

// One copied track.
struct Track
{
    QString name; // trimmed of spaces and tabs; never empty
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<qint64> totalTimeMS;
    std::optional<QString> storeURL; // as the player supplies it; only its query is used

    // "m:ss" without an hour field; nothing without a positive length.
    std::optional<QString> duration() const;
    // Artist and album joined by " · ", each only when not empty.
    QString subtitle() const;
    // The album page on the Apple Music web host, from the store link's "p" and "i" items.
    std::optional<QUrl> appleMusicURL() const;

    bool operator==(const Track &) const = default;
};

// What an item keeps of its track: the album link, stored as the item's media metadata JSON.
struct MediaMeta
{
    std::optional<QString> storeURL;

    bool operator==(const MediaMeta &) const = default;
};

// The first track (by numeric key) of the flavour's property list; nothing when the data is not
// such a list or the track has no usable name. Pure.
std::optional<Track> parse(const QByteArray &data);

// The text of the track's music card; its first line is the name.
QString displayText(const Track &track);

// Compact JSON with escaped slashes: {"storeURL":"https:\/\/…"}; the member is left out when
// absent.
QString encodeMediaMeta(const MediaMeta &meta);
// Any JSON object with an optional string member "storeURL"; nothing for anything else.
std::optional<MediaMeta> decodeMediaMeta(const QString &json);

// The media metadata of a track; nothing when the track has no album link.
std::optional<QString> encodeMeta(const Track &track);

// The link that opens the stored album in the music application (scheme "music"); nothing
// unless the stored address is an https link on the Apple Music host with a path.
std::optional<QUrl> storeURL(const std::optional<QString> &fromMeta);

// Tracks waiting for the item captured from their card text, keyed by that text's content hash.
// One instance, owned by the composition root and shared by the clipboard monitor (which
// remembers) and the store's intake (which takes). GUI thread only.
class PendingTracks
{
public:
    static constexpr qsizetype Capacity = 33;

    // Empties the table first when it already holds Capacity tracks, so it never holds more.
    void rememberPending(const Track &track, const QString &hash);
    // Removes and returns the track of a hash.
    std::optional<Track> takePending(const QString &hash);

    qsizetype size() const { return m_tracks.size(); }
    bool contains(const QString &hash) const { return m_tracks.contains(hash); }

private:
    QHash<QString, Track> m_tracks;
};

} // namespace mopsel::MusicMetadataService
