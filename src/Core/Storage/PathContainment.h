// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace mopsel {

// The one rule for "this path lies inside that folder", shared by every operation that touches a
// file named by a database row (trash moves and retention in the storage, edits of attachments,
// restores). Pure file-system queries; any thread.
namespace PathContainment {

// True when `path` is absolute, its last component is a plain name (not empty, "." or ".."), and
// the folder holding it, resolved the way the kernel resolves it ("." and ".." components and
// every symbolic link followed), lies at or below the resolved `directory`. When the path itself
// is a symbolic link, its target must lie inside too. So a path that climbs out through "..", a
// sibling folder whose name merely begins with the folder's name, or a link pointing elsewhere is
// outside. False when `directory` or the path's folder does not exist.
bool isInsideDirectory(QStringView path, const QString &directory);

} // namespace PathContainment
} // namespace mopsel
