// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/FilePaths.h"

#include <algorithm>

namespace mopsel::FilePaths {

// Turns a path list into one string and back; joined() relies on a canStore() check its caller has
// already made, because the assertion is compiled out of release builds.
bool canStore(const QStringList &paths)
{
    return std::none_of(paths.cbegin(), paths.cend(),
                        [](const QString &path) { return path.contains(u'\n'); });
}

QString joined(const QStringList &paths)
{
    Q_ASSERT(canStore(paths));
    return paths.join(u'\n');
}

QStringList split(const QString &stored)
{
    // An empty string gives an empty list here, not one empty path.
    return stored.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace mopsel::FilePaths
