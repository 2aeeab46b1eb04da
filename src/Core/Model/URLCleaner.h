// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringView>

class QUrl;

namespace mopsel {

// Recognising links, file URLs and bare paths in copied text, and removing tracking parameters
// from links. Pure apart from the existence test of the bare-path functions; any thread.
namespace URLCleaner {

// Lower-case query parameter names removed from links; names starting with "utm_" go too.
const QSet<QString> &trackingParamNames();

// The file-system path a URL names: its percent-decoded path without a trailing slash ("/" stays).
// Item content, the identity of file captures and localFilePath() all use this form.
QString fileSystemPath(const QUrl &url);

// No text longer than this is taken for a link: servers refuse addresses a fraction as long, and
// parsing a copied 100 MB word as one froze the program for seconds.
inline constexpr qsizetype maxLinkLength = 64 * 1024;

// A single http or https link with a host (blanks around it allowed), at most maxLinkLength
// characters long.
bool looksLikeURL(QStringView text);
// A single "file:" URL whose path has at least two characters, at most maxLinkLength long.
bool looksLikeLocalFileURL(QStringView text);
// The path of a local file URL.
std::optional<QString> localFilePath(QStringView text);
// The link without its tracking parameters, the remaining parameters kept exactly as received;
// none when nothing was removed or the text has no query.
std::optional<QString> strippedTrackingParams(QStringView text);
// The path ("~" expanded) of an existing file or folder written as a bare absolute path.
std::optional<QString> barePathIfExists(QStringView text);

// What a bare path in copied text is.
struct BarePathVerdict
{
    enum class Kind {
        file, // an existing file or folder
        needsPermission, // in Desktop, Documents or Downloads, but not found there
        notAFile,
    };
    Kind kind = Kind::notAFile;
    // The path with "~" expanded, for file and needsPermission.
    QString path;

    bool operator==(const BarePathVerdict &) const = default;
};

BarePathVerdict barePathVerdict(QStringView text);

} // namespace URLCleaner
} // namespace mopsel
