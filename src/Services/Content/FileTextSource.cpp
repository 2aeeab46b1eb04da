// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Content/FileTextSource.h"

#include <algorithm>

namespace mopsel::FileTextSource {

// Looks extensions up in the fixed text and markdown lists by exact comparison: "txt" is found,
// "TXT" and ".txt" are not, so the caller removes the dot and lower-cases first.
bool isTextExtension(QStringView lowerCaseExtension)
{
    return std::find(textExtensions.begin(), textExtensions.end(), lowerCaseExtension)
        != textExtensions.end();
}

bool isMarkdownExtension(QStringView lowerCaseExtension)
{
    return std::find(markdownExtensions.begin(), markdownExtensions.end(), lowerCaseExtension)
        != markdownExtensions.end();
}

std::optional<QString> standInLoad(const QString &)
{
    return std::nullopt;
}

} // namespace mopsel::FileTextSource
