// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Update/UpdateFeed.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "Services/Update/FeedSignature.h"

using namespace Qt::StringLiterals;

namespace mopsel::UpdateFeed {

namespace {

// Holds the rules for the feed's address, key and content, without any network access or state of
// its own. Signature work is handed to FeedSignature, while newestRelease turns feed bytes into
// either a release, no release, or a malformedFeed error built here. newestRelease does not check
// the signature itself, so callers run verify on the same bytes first.
Unexpected<UpdateError> malformed(const QString &detail)
{
    return Unexpected(UpdateError { UpdateErrorKind::malformedFeed, detail });
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == "https"_L1 || scheme == "http"_L1) && !url.host().isEmpty();
}

} // namespace

std::optional<QByteArray> decodePublicKey(QStringView base64)
{
    // libcrypto takes any 32 bytes as an Ed25519 public key, so the length decides without it.
    const std::optional<QByteArray> raw = FeedSignature::decodeBase64(base64.toLatin1());
    if (!raw || raw->size() != FeedSignature::publicKeyBytes)
        return std::nullopt;
    return raw;
}

bool isAcceptableFeedURL(const QUrl &url)
{
    // UpdateService applies this test to the configured address and again to the final address
    // after redirects.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == "https"_L1)
        return true;
    if (url.scheme() != "http"_L1)
        return false;
    // QHostAddress parses only literal addresses and looks up no names, so "localhost" gives a
    // null address and is refused.
    const QHostAddress host(url.host());
    return host == QHostAddress(QHostAddress::LocalHost)
        || host == QHostAddress(QHostAddress::LocalHostIPv6);
}

QUrl signatureURL(const QUrl &feedURL)
{
    QUrl url = feedURL;
    // Only the path changes, so a query stays behind it: /feed.json?a=1 becomes
    // /feed.json.sig?a=1.
    url.setPath(feedURL.path() + ".sig"_L1);
    return url;
}

bool verify(const QByteArray &feed, const QByteArray &signatureText, const QByteArray &publicKey)
{
    return FeedSignature::verify(feed, signatureText, publicKey);
}

Result<std::optional<UpdateRelease>, UpdateError> newestRelease(const QByteArray &feed,
                                                                const QVersionNumber &current)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return malformed(u"not JSON: "_s + parseError.errorString());
    if (!document.isObject())
        return malformed(u"not a JSON object"_s);
    const QJsonValue releases = document.object().value("releases"_L1);
    if (!releases.isArray())
        return malformed(u"no \"releases\" list"_s);

    std::optional<UpdateRelease> newest;
    const QJsonArray list = releases.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty one here, and its empty version text is
        // then refused below.
        const QJsonObject entry = list.at(i).toObject();
        const QString versionText = entry.value("version"_L1).toString();
        qsizetype suffix = 0;
        const QVersionNumber version = QVersionNumber::fromString(versionText, &suffix);
        // suffix is the index where parsing stopped, so text left over is an error: "0.3-beta"
        // stops at 3 of 8 characters.
        if (version.isNull() || suffix != versionText.size())
            return malformed(u"release %1: no dotted version"_s.arg(i));
        const QUrl page(entry.value("downloadPage"_L1).toString(), QUrl::StrictMode);
        if (!isWebAddress(page))
            return malformed(u"release %1: download page is not a web address"_s.arg(i));
        // 0.3 and 0.3.0 are one version; QVersionNumber alone counts the longer one as newer.
        const QVersionNumber normalized = version.normalized();
        // Strictly greater keeps the first of equal versions: with current 0.3.0 and a list of
        // 0.3, 0.4, 0.4.0, the result is 0.4. The loop goes on after a match so that later entries
        // are still validated.
        if (normalized > current.normalized()
            && (!newest || normalized > newest->version.normalized()))
            newest = UpdateRelease { version, page };
    }
    return newest;
}

} // namespace mopsel::UpdateFeed
