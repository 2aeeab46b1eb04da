// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

// Readable names for images that leave the program, by drag or through the clipboard: a file
// such as "Mopsel 2025-03-07 at 14.05.09.png" in the temporary folder "Mopsel-Drag" (inside the
// private temporary folder, PrivateTemp), so that a pasted or dropped image does not arrive under
// its attachment's UUID name.
namespace DragTemp {

inline constexpr QStringView folderName = u"Mopsel-Drag";

// The readable path of the image file named by the item's content. For a file item holding one
// image path, a symbolic link to the user's file (never a copy of it). For an image item, whose
// attachment the caller has checked, a hard link of the file, or a copy (up to 64 MiB) where no
// link can be made (the temporary folder lies on another file system). Asking again while neither
// the source nor the readable file changed gives the same path. The source path itself when no
// readable file can be made (the failure is logged). GUI thread only (the memo of earlier names
// is not locked).
QString prettyDragPath(const ClipboardItem &item);

// Removes the copies made by prettyDragPath() that are not among `offeredPaths` (what the
// clipboard offers now); links take no room and stay. GUI thread only.
void releaseCopiesExcept(const QStringList &offeredPaths);

// Removes the temporary folder with everything in it; errors are ignored. Any thread.
void cleanupDragTemp();

} // namespace DragTemp
} // namespace mopsel
