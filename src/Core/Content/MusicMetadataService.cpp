// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/MusicMetadataService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <unicode/uchar.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>

#include "Core/Content/PropertyList.h"

namespace mopsel::MusicMetadataService {

namespace {

// Turns a property list of tracks into one Track and derives the card text, the album link and a
// small JSON record from it. parse takes the tree from PropertyList::read, picks the entry with
// the lowest numeric key and copies only fields of the expected type. displayText and encodeMeta
// both get the link from Track::appleMusicURL, which builds it from the query of the store link
// through albumPathSuffix. The JSON comes back through storeURL, which checks scheme, host and
// path before it changes the scheme. The functions keep no state; only PendingTracks does, between
// rememberPending and takePending.
bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Works on whole code points, so a character outside the 16-bit range is judged as one. Line
// breaks are not in the space category and stay.
QString trimSpacesAndTabs(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && isSpaceOrTab(codePoints[begin]))
        ++begin;
    // Stops at begin, so a text of blanks only ends with an empty range and gives an empty string.
    while (end > begin && isSpaceOrTab(codePoints[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + begin),
                             end - begin);
}

// A key such as "1", "+3" or "-2" as a number; anything else sorts last.
qint64 trackKeyOrder(const QString &key)
{
    static constexpr qint64 Last = std::numeric_limits<qint64>::max();
    qsizetype i = 0;
    if (i < key.size() && (key[i] == u'+' || key[i] == u'-'))
        ++i;
    if (i == key.size())
        return Last;
    // Only ASCII digits may follow the sign: "1a" and "1 " go last without reaching the
    // conversion.
    for (qsizetype j = i; j < key.size(); ++j) {
        if (key[j] < u'0' || key[j] > u'9')
            return Last;
    }
    bool ok = false;
    // A run of digits too long for 64 bits fails here and sorts last as well.
    const qint64 value = key.toLongLong(&ok, 10);
    return ok ? value : Last;
}

// Nothing is converted: a number stored under the key counts as absent, just like a missing key.
std::optional<QString> stringValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<qint64> integerValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    if (it->typeId() == QMetaType::LongLong)
        return it->toLongLong();
    if (it->typeId() == QMetaType::Double) {
        // A real counts when it has an exact 64-bit integer value.
        const double value = it->toDouble();
        // The upper bound is exclusive because 2^63 itself does not fit a qint64, while -2^63
        // does. 215000.0 gives 215000; 215000.5 gives nothing. The range test has to come before
        // the cast, which is undefined for values out of range.
        if (std::isfinite(value) && std::trunc(value) == value && value >= -9.2233720368547758e18
            && value < 9.2233720368547758e18)
            return static_cast<qint64>(value);
    }
    return std::nullopt;
}

// Every character has a Unicode numeric value (digits of any script, fractions, numerals).
bool isWhollyNumeric(const QString &text)
{
    // The loop below would accept an empty text, and albumPathSuffix relies on a missing item
    // being refused.
    if (text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            return false;
    }
    return true;
}

// The album and track numbers of the store link: "p", or "p?i=i".
std::optional<QString> albumPathSuffix(const Track &track)
{
    // A query of "p=123&i=456" gives "123?i=456". Without a numeric "i" the result is "123", and
    // without a numeric "p" there is none.
    if (!track.storeURL)
        return std::nullopt;
    const QUrl url(*track.storeURL, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    QHash<QString, QString> items;
    // Split while still encoded and decode each part afterwards, so an escaped "&" or "=" inside a
    // value does not cut it: "p=1%262" is one item.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            continue; // an item without a value
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
        // The first item of a name wins: "p=1&p=2" yields 1.
        if (!items.contains(name))
            items.insert(name, QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8()));
    }
    const QString p = items.value(QStringLiteral("p"));
    if (!isWhollyNumeric(p))
        return std::nullopt;
    const QString i = items.value(QStringLiteral("i"));
    if (isWhollyNumeric(i))
        return p + QLatin1String("?i=") + i;
    return p;
}

QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'/':
            out.append(QLatin1String("\\/"));
            break;
        case u'\b':
            out.append(QLatin1String("\\b"));
            break;
        case u'\f':
            out.append(QLatin1String("\\f"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
    out.append(u'"');
    return out;
}

} // namespace

std::optional<QString> Track::duration() const
{
    if (!totalTimeMS || *totalTimeMS < 1)
        return std::nullopt;
    // 215000 ms gives 3 and 35, shown as "3:35". Minutes are not wrapped at an hour, so 3725000 ms
    // is "62:05". Fractions of a second are dropped.
    const qint64 minutes = *totalTimeMS / 60'000;
    const qint64 seconds = (*totalTimeMS / 1'000) % 60;
    return QString::number(minutes) + u':'
        + QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
}

QString Track::subtitle() const
{
    QStringList parts;
    if (artist && !artist->isEmpty())
        parts.append(*artist);
    if (album && !album->isEmpty())
        parts.append(*album);
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QUrl> Track::appleMusicURL() const
{
    const auto suffix = albumPathSuffix(*this);
    if (!suffix)
        return std::nullopt;
    // The suffix may carry a query of its own: "123?i=456" puts 123 at the end of the path and
    // i=456 into the query.
    const QUrl url(QLatin1String("https://") + appleMusicHost + QLatin1String("/album/") + *suffix,
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<Track> parse(const QByteArray &data)
{
    const auto root = PropertyList::read(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant tracksValue = root->toMap().value(QStringLiteral("Tracks"));
    if (tracksValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap tracks = tracksValue.toMap();

    std::vector<std::pair<qint64, QVariantMap>> entries;
    // The map runs in string order, "1", "10", "2", so the keys need a numeric order of their own.
    // Entries that are not dictionaries are skipped rather than failing the list.
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap)
            entries.emplace_back(trackKeyOrder(it.key()), it->toMap());
    }
    if (entries.empty())
        return std::nullopt;
    // Stable, so entries with equal order, such as several keys that are not numbers, keep the
    // map's string order and the choice is repeatable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Refers into entries, which must stay unchanged from here on.
    const QVariantMap &first = entries.front().second;

    const auto rawName = stringValue(first, QStringLiteral("Name"));
    if (!rawName)
        return std::nullopt;
    Track track;
    track.name = trimSpacesAndTabs(*rawName);
    if (track.name.isEmpty())
        return std::nullopt;
    // From here on a missing or wrongly typed field is just left empty; only the name is required.
    // These texts are not trimmed.
    track.artist = stringValue(first, QStringLiteral("Artist"));
    track.album = stringValue(first, QStringLiteral("Album"));
    track.genre = stringValue(first, QStringLiteral("Genre"));
    track.totalTimeMS = integerValue(first, QStringLiteral("Total Time"));
    track.storeURL = stringValue(first, QStringLiteral("Store URL"));
    return track;
}

QString displayText(const Track &track)
{
    QStringList lines { track.name };
    const QString subtitle = track.subtitle();
    if (!subtitle.isEmpty())
        lines.append(subtitle);
    // Length and genre share one line, such as "3:35 · Pop"; the line is left out when both are
    // missing.
    QStringList facts;
    if (auto duration = track.duration())
        facts.append(*duration);
    if (track.genre && !track.genre->isEmpty())
        facts.append(*track.genre);
    if (!facts.isEmpty())
        lines.append(facts.join(QStringLiteral(" \u00B7 ")));
    if (auto url = track.appleMusicURL())
        lines.append(url->toString(QUrl::FullyEncoded));
    return lines.join(u'\n');
}

QString encodeMediaMeta(const MediaMeta &meta)
{
    // decodeMediaMeta reads this back as a record without a link, not as a failure.
    if (!meta.storeURL)
        return QStringLiteral("{}");
    return QLatin1String("{\"storeURL\":") + jsonString(*meta.storeURL) + u'}';
}

std::optional<MediaMeta> decodeMediaMeta(const QString &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    MediaMeta meta;
    // A null member counts as absent, while a member of another type, such as a number, rejects
    // the whole record.
    if (const auto it = object.constFind(QLatin1String("storeURL"));
        it != object.constEnd() && !it->isNull()) {
        if (!it->isString())
            return std::nullopt;
        meta.storeURL = it->toString();
    }
    return meta;
}

std::optional<QString> encodeMeta(const Track &track)
{
    const auto url = track.appleMusicURL();
    if (!url)
        return std::nullopt;
    return encodeMediaMeta(MediaMeta { url->toString(QUrl::FullyEncoded) });
}

std::optional<QUrl> storeURL(const std::optional<QString> &fromMeta)
{
    if (!fromMeta)
        return std::nullopt;
    const auto meta = decodeMediaMeta(*fromMeta);
    if (!meta || !meta->storeURL)
        return std::nullopt;
    QUrl url(*meta->storeURL, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // The host must match as a whole, so a subdomain of it is refused. The test needs the original
    // scheme and therefore runs before setScheme.
    if (url.scheme().toLower() != QLatin1String("https") || url.host().toLower() != appleMusicHost
        || url.path().isEmpty())
        return std::nullopt;
    // Only the scheme changes; host, path and query are kept.
    url.setScheme(QStringLiteral("music"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void PendingTracks::rememberPending(const Track &track, const QString &hash)
{
    // Clearing drops all waiting tracks at once, even when the hash is already in the table and
    // would only be replaced.
    if (m_tracks.size() >= Capacity)
        m_tracks.clear();
    m_tracks.insert(hash, track);
}

std::optional<Track> PendingTracks::takePending(const QString &hash)
{
    const auto it = m_tracks.constFind(hash);
    if (it == m_tracks.cend())
        return std::nullopt;
    // Copied out before the erase, which invalidates the iterator. A second take of the same hash
    // finds nothing.
    Track track = *it;
    m_tracks.erase(it);
    return track;
}

} // namespace mopsel::MusicMetadataService
