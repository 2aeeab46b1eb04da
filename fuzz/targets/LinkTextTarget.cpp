// SPDX-License-Identifier: GPL-3.0-or-later
// A copied text as the history reads it: whether it is a link or a file address, and the link
// without its tracking parameters. Cleaning is done once: a cleaned link is still a link and has
// nothing more to remove.
#include <QUrl>

#include "Core/Model/TextUtils.h"
#include "Core/Model/URLCleaner.h"
#include "FuzzTargets.h"

namespace mopsel::fuzz {

void linkText(const QByteArray &data)
{
    const QString text = QString::fromUtf8(data);
    const bool isLink = URLCleaner::looksLikeURL(text);
    const bool isFileLink = URLCleaner::looksLikeLocalFileURL(text);
    if (isLink || isFileLink)
        MOPSEL_FUZZ_CHECK(text.size() <= URLCleaner::maxLinkLength);
    if (const std::optional<QString> path = URLCleaner::localFilePath(text))
        (void)URLCleaner::fileSystemPath(QUrl::fromLocalFile(*path));
    (void)URLCleaner::barePathVerdict(text);
    if (!isLink)
        return;
    const QString trimmed = TextUtils::trimmed(text);
    const std::optional<QString> stripped = URLCleaner::strippedTrackingParams(trimmed);
    if (!stripped)
        return;
    MOPSEL_FUZZ_CHECK(stripped->size() <= trimmed.size());
    MOPSEL_FUZZ_CHECK(URLCleaner::looksLikeURL(*stripped));
    const std::optional<QString> again = URLCleaner::strippedTrackingParams(*stripped);
    MOPSEL_FUZZ_CHECK(!again || *again == *stripped);
}

} // namespace mopsel::fuzz
