// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/URLCleaner.h"

#include <array>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include "Core/Model/TextUtils.h"

namespace mopsel::URLCleaner {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Percent-decoding that fails, like the system's, on a stray "%" or on bytes that are not UTF-8.
std::optional<QString> removingPercentEncoding(QStringView text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        if (i + 2 >= raw.size() || !isHexDigit(raw[i + 1]) || !isHexDigit(raw[i + 2]))
            return std::nullopt;
        bytes.append(char(QByteArray::fromHex(raw.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The system's URL components parser refuses blanks and control characters outright.
bool parsesAsURL(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace())
            return false;
    }
    return QUrl(text.toString(), QUrl::TolerantMode).isValid();
}

bool isTrackingParam(QStringView encodedName)
{
    const QString key
        = removingPercentEncoding(encodedName).value_or(encodedName.toString()).toLower();
    return key.startsWith(u"utm_") || trackingParamNames().contains(key);
}

// The folders whose files a sandboxed program could not see without the user's consent; a missing
// path in one of them may exist after all. Besides the home folder's Desktop, Documents and
// Downloads, the XDG user folders of those roles count when they live elsewhere.
bool isUnderProtectedFolder(const QString &path)
{
    const QString home = QDir::homePath();
    QStringList folders;
    for (QStringView name : { u"Desktop", u"Documents", u"Downloads" })
        folders.append(home + u'/' + name);
    for (auto location : { QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                           QStandardPaths::DownloadLocation }) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != home && !folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : folders) {
        if (path == folder || path.startsWith(folder + u'/'))
            return true;
    }
    return false;
}

// Steps shared by barePathIfExists() and barePathVerdict(): the text looks like a bare absolute or
// home-relative path. Gives the path with "~" expanded.
std::optional<QString> barePathCandidate(QStringView text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (TextUtils::graphemeCount(trimmed) < 2)
        return std::nullopt;
    if (!trimmed.startsWith(u'/') && !trimmed.startsWith(u"~/"))
        return std::nullopt;
    if (TextUtils::containsLineBreak(trimmed))
        return std::nullopt;
    if (trimmed.contains(u':') || trimmed.contains(u'，') || trimmed.contains(u'。'))
        return std::nullopt;
    if (trimmed.startsWith(u'~'))
        return QDir::homePath() + QStringView(trimmed).mid(1);
    return trimmed;
}

} // namespace

const QSet<QString> &trackingParamNames()
{
    static const QSet<QString> names = {
        QStringLiteral("fbclid"),  QStringLiteral("gclid"),    QStringLiteral("dclid"),
        QStringLiteral("msclkid"), QStringLiteral("mc_eid"),   QStringLiteral("igshid"),
        QStringLiteral("ttclid"),  QStringLiteral("spm"),      QStringLiteral("vero_id"),
        QStringLiteral("yclid"),   QStringLiteral("wickedid"), QStringLiteral("twclid"),
    };
    return names;
}

QString fileSystemPath(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool looksLikeURL(QStringView text)
{
    // Looked at in place: a copy of a huge text would cost more than the answer. The scheme is
    // what the text starts with, so the length and the scheme are checked before anything reads
    // the whole text.
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() > maxLinkLength
        || !(trimmed.startsWith(u"http:", Qt::CaseInsensitive)
             || trimmed.startsWith(u"https:", Qt::CaseInsensitive)))
        return false;
    if (TextUtils::containsLineBreak(trimmed) || trimmed.contains(u' '))
        return false;
    const QUrl url(trimmed.toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return false;
    if (url.host(QUrl::FullyEncoded).isEmpty())
        return false;
    return scheme == u"http" || scheme == u"https";
}

bool looksLikeLocalFileURL(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() > maxLinkLength || !trimmed.startsWith(u"file:", Qt::CaseInsensitive)
        || TextUtils::containsLineBreak(trimmed))
        return false;
    const QUrl url(trimmed.toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    return url.scheme().toLower() == u"file" && TextUtils::graphemeCount(fileSystemPath(url)) >= 2;
}

std::optional<QString> localFilePath(QStringView text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (!looksLikeLocalFileURL(trimmed))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::TolerantMode);
    const QString path = fileSystemPath(url);
    if (!url.isValid() || path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> strippedTrackingParams(QStringView text)
{
    // Worked on the raw text: rebuilding through QUrl would re-encode the parameters we keep.
    if (!parsesAsURL(text))
        return std::nullopt;
    const qsizetype fragmentStart = text.indexOf(u'#');
    const QStringView beforeFragment = fragmentStart < 0 ? text : text.left(fragmentStart);
    const QStringView fragment = fragmentStart < 0 ? QStringView() : text.mid(fragmentStart);
    const qsizetype queryStart = beforeFragment.indexOf(u'?');
    if (queryStart < 0)
        return std::nullopt;
    const QStringView query = beforeFragment.mid(queryStart + 1);
    if (query.isEmpty())
        return std::nullopt;

    QStringList kept;
    bool dropped = false;
    for (QStringView item : query.split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView name = equals < 0 ? item : item.left(equals);
        if (isTrackingParam(name))
            dropped = true;
        else
            kept.append(item.toString());
    }
    if (!dropped)
        return std::nullopt;

    QString result = beforeFragment.left(queryStart).toString();
    if (!kept.isEmpty())
        result += u'?' + kept.join(u'&');
    result += fragment;
    return result;
}

std::optional<QString> barePathIfExists(QStringView text)
{
    const std::optional<QString> path = barePathCandidate(text);
    if (!path || !QFileInfo::exists(*path))
        return std::nullopt;
    return path;
}

BarePathVerdict barePathVerdict(QStringView text)
{
    if (const auto path = barePathIfExists(text))
        return { BarePathVerdict::Kind::file, *path };
    const std::optional<QString> path = barePathCandidate(text);
    if (path && isUnderProtectedFolder(*path))
        return { BarePathVerdict::Kind::needsPermission, *path };
    return { BarePathVerdict::Kind::notAFile, {} };
}

} // namespace mopsel::URLCleaner
