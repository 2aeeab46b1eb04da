// SPDX-License-Identifier: GPL-3.0-or-later
// The video sites' embed addresses, the start-time reading and the embed page.
#include "UI/OverlayWindow/WebPreviewView/WebPreviewView.h"

#include <unicode/uchar.h>

#include <cmath>
#include <limits>

#include <QList>
#include <QStringList>
#include <QUrlQuery>

#include "Services/LinkPreview/VideoSiteHosts.h"

namespace mopsel {

namespace {

// A host on a domain: the domain itself or one of its subdomains, never a host that merely ends
// in the same letters ("notyoutube.com").
bool onDomain(const QString &host, const QString &domain)
{
    // Only the domain is lowered here: callers pass a host they have already lowered, and a host
    // in mixed case would not match.
    const QString lower = domain.toLower();
    return host == lower || host.endsWith(u'.' + lower);
}

// An optional sign, then the digits 0 to 9 only, within a signed 64-bit integer.
std::optional<qint64> decimalInteger(QStringView text)
{
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.sliced(1);
    // A lone sign is no number, and neither is an empty text.
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // The loop has already ruled out spaces and the digits of other scripts, so the conversion,
    // which reads the sign as well, can fail only on range: 9223372036854775808 is one too many.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// A video id goes into an address and a page: letters, digits, "_" and "-" only.
bool isSafeVideoID(const QString &id)
{
    // Callers pass an empty id when the link lacks the query item or path part that should hold
    // it, so this is where such links are turned away.
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The first value of the first query item with that name, decoded; nothing when there is none.
std::optional<QString> firstItem(const QList<QPair<QString, QString>> &items, QStringView name)
{
    for (const auto &[key, value] : items) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Adds unless the sum would pass the largest qint64, testing before adding because signed overflow
// is undefined. On failure the total keeps its old value. Only the upper end is guarded, which
// suits startTime: it adds no negative numbers.
bool addChecked(qint64 &total, qint64 add)
{
    if (add > 0 && total > std::numeric_limits<qint64>::max() - add)
        return false;
    total += add;
    return true;
}

// The same test for a product, made by division. A zero value skips it, as it would divide by
// zero. It holds for a value of zero or more and a positive factor, which is what startTime
// passes.
bool multiplyChecked(qint64 &value, qint64 factor)
{
    if (value != 0 && factor > std::numeric_limits<qint64>::max() / value)
        return false;
    value *= factor;
    return true;
}

} // namespace

WebPreviewView::Hosts WebPreviewView::Hosts::builtIn()
{
    return Hosts {
        .youtubeDomain = VideoSiteHosts::youtubeDomain.toString(),
        .youtubeShortDomain = VideoSiteHosts::youtubeShortDomain.toString(),
        .youtubeEmbedHost = VideoSiteHosts::youtubeEmbedHost.toString(),
        .bilibiliDomain = VideoSiteHosts::bilibiliDomain.toString(),
        .bilibiliPlayerHost = VideoSiteHosts::bilibiliPlayerHost.toString(),
    };
}

std::optional<qint64> WebPreviewView::startTime(QStringView value)
{
    // An empty text counts as a start at zero, not as a failure.
    if (value.isEmpty())
        return 0;
    // A plain integer is returned as it stands, sign included, so the result can be negative.
    // Digits too large for it fall through to the loop below, which then fails on overflow.
    if (const std::optional<qint64> whole = decimalInteger(value))
        return whole;
    // The number collects digits until a unit letter moves it into the total. For "1h2m3s" the
    // total goes 3600, 3720, 3723.
    qint64 total = 0;
    qint64 number = 0;
    // Whole code points are read, since some scripts have digits that take two UTF-16 units.
    for (const char32_t c : value.toUcs4()) {
        const double numeric = u_getNumericValue(UChar32(c));
        // Fractions such as "½" are numeric characters too, but they fail the floor test and are
        // handled as an unknown letter.
        if (numeric != U_NO_NUMERIC_VALUE && numeric >= 0 && std::floor(numeric) == numeric) {
            // Numerals of large values (ten thousand, a trillion) are numeric characters too.
            if (numeric >= 9.0e18)
                return std::nullopt;
            // Each numeral is appended in decimal: "1" then "2" gives 1 * 10 + 2 = 12.
            if (!multiplyChecked(number, 10) || !addChecked(number, qint64(numeric)))
                return std::nullopt;
            continue;
        }
        qint64 seconds = number;
        switch (c) {
        case U'h':
            if (!multiplyChecked(seconds, 3600) || !addChecked(total, seconds))
                return std::nullopt;
            break;
        case U'm':
            if (!multiplyChecked(seconds, 60) || !addChecked(total, seconds))
                return std::nullopt;
            break;
        case U's':
            if (!addChecked(total, seconds))
                return std::nullopt;
            break;
        // Any other character adds nothing, and the number before it is dropped: "5x10s" gives 10.
        default:
            break;
        }
        number = 0;
    }
    // Digits left without a unit are seconds: "1m30" gives 60 + 30 = 90.
    if (!addChecked(total, number))
        return std::nullopt;
    return total;
}

// Finds the video id by the link's form, checks it, then builds a fresh address from the id and
// start time alone, so nothing else of the link is carried over. A short link with the path "/abc"
// and "t=1m30" becomes "/embed/abc?start=90".
std::optional<QUrl> WebPreviewView::youtubeEmbedURL(const QUrl &from, const Hosts &hosts)
{
    const QString host = from.host().toLower();
    if (!from.isValid() || host.isEmpty())
        return std::nullopt;
    const QString path = from.path();
    // Skipping empty parts lets a trailing slash pass: "/shorts/abc/" still ends in "abc".
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Values are decoded before the id check, so an escaped slash or quote is seen as the
    // character it stands for.
    const QList<QPair<QString, QString>> items = QUrlQuery(from).queryItems(QUrl::FullyDecoded);
    QString id;
    if (onDomain(host, hosts.youtubeDomain)) {
        if (path == u"/watch")
            id = firstItem(items, u"v").value_or(QString());
        else if (path.startsWith(u"/shorts/") || path.startsWith(u"/embed/"))
            id = parts.value(parts.size() - 1);
        else
            return std::nullopt;
    } else if (onDomain(host, hosts.youtubeShortDomain)) {
        id = parts.value(0);
    } else {
        return std::nullopt;
    }
    if (!isSafeVideoID(id))
        return std::nullopt;

    qint64 start = 0;
    for (const auto &[key, value] : items) {
        // Whichever of the two names comes first in the link decides; if its value can't be read,
        // the video starts at 0 and later items are not tried.
        if (key == u"t" || key == u"start") {
            start = startTime(value).value_or(0);
            break;
        }
    }
    QUrl embed;
    embed.setScheme(QStringLiteral("https"));
    embed.setHost(hosts.youtubeEmbedHost);
    embed.setPath(QStringLiteral("/embed/") + id);
    // Zero and negative starts are left out of the address.
    if (start >= 1) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("start"), QString::number(start));
        embed.setQuery(query);
    }
    if (!embed.isValid())
        return std::nullopt;
    return embed;
}

std::optional<QUrl> WebPreviewView::bilibiliEmbedURL(const QUrl &from, const Hosts &hosts)
{
    const QString host = from.host().toLower();
    if (!from.isValid() || host.isEmpty() || !onDomain(host, hosts.bilibiliDomain))
        return std::nullopt;
    const QString path = from.path();
    if (!path.startsWith(u"/video/"))
        return std::nullopt;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    const QString id = parts.value(parts.size() - 1);
    if (!isSafeVideoID(id))
        return std::nullopt;

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("isOutside"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("high_quality"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("danmaku"), QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("autoplay"), QStringLiteral("0"));
    const QString lower = id.toLower();
    // The prefix is matched in either case, but a "bv" id is passed on whole and in its own case.
    // An "av" id loses its prefix and must be an integer: "av170001" gives aid=170001.
    if (lower.startsWith(u"bv")) {
        query.addQueryItem(QStringLiteral("bvid"), id);
    } else if (lower.startsWith(u"av")) {
        const std::optional<qint64> aid = decimalInteger(QStringView(id).sliced(2));
        if (!aid)
            return std::nullopt;
        query.addQueryItem(QStringLiteral("aid"), QString::number(*aid));
    } else {
        return std::nullopt;
    }
    const QList<QPair<QString, QString>> items = QUrlQuery(from).queryItems(QUrl::FullyDecoded);
    // These two are passed on only as plain integers; a value such as "1m30" is dropped, as
    // startTime is not used here.
    for (const QStringView name : { QStringView(u"p"), QStringView(u"t") }) {
        const std::optional<QString> value = firstItem(items, name);
        if (value && decimalInteger(*value))
            query.addQueryItem(name.toString(), *value);
    }
    QUrl embed;
    embed.setScheme(QStringLiteral("https"));
    embed.setHost(hosts.bilibiliPlayerHost);
    embed.setPath(QStringLiteral("/player.html"));
    embed.setQuery(query);
    if (!embed.isValid())
        return std::nullopt;
    return embed;
}

QString WebPreviewView::embedPage(const QUrl &embedURL)
{
    // Percent-encoding comes first, then HTML escaping, which turns the "&" between query items
    // into "&amp;" and keeps a quote from ending the src attribute.
    const QString source = embedURL.toString(QUrl::FullyEncoded).toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html><html><head>\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}\n"
                          "iframe{width:100%;height:100%;border:0}</style></head>\n"
                          "<body><iframe src=\"")
        + source
        + QStringLiteral("\"\nallow=\"autoplay; encrypted-media; picture-in-picture; fullscreen\"\n"
                         "allowfullscreen></iframe></body></html>");
}

QUrl WebPreviewView::embedBaseURL()
{
    return QUrl(QStringLiteral("https://mopsel.invalid/"));
}

} // namespace mopsel
