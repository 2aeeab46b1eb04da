// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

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

// A readable file that still has to be filled: an empty private file at `target`, made for a
// copy of `source`.
struct PendingCopy
{
    QString source;
    QString target;
};

// What readableFile() found or made.
struct Readable
{
    QString path;
    // The copy that makes `path` whole; the caller runs it (fillCopy) and reports its end.
    std::optional<PendingCopy> copy;
    // `path` is being filled by a copy started earlier and not finished yet.
    bool copying = false;
};

// As prettyDragPath(), except that a copy is not made here: the readable name is taken at once,
// and the returned PendingCopy says what the caller must copy, off the GUI thread. GUI thread
// only.
Readable readableFile(const ClipboardItem &item);

// Fills a pending copy's target from its source (regular files of at most 64 MiB only). False on
// any failure. Any thread; touches only the two files.
bool fillCopy(const PendingCopy &copy);

// The end of a pending copy: a filled copy is remembered like one made at once; a failed one
// is removed and forgotten, so that the next request tries again. GUI thread only.
void copyFinished(const PendingCopy &copy, bool filled);

// The readable path of the image file named by the item's content. For a file item holding one
// image path, a symbolic link to the user's file (never a copy of it). For an image item, whose
// attachment the caller has checked, a copy of the file with its modification time (a clone where
// the file system offers one, else a byte copy of at most 64 MiB); never a hard link, so that
// writing into the readable file leaves the attachment as stored. Asking again while neither the
// source nor the readable file changed gives the same path. The source path itself when no
// readable file can be made (the failure is logged). A byte copy is made here, on the calling
// thread, and the file is kept until cleanupDragTemp() (a drop's receiver may read it late);
// readableFile() leaves the copy to the caller. GUI thread only (the memo of earlier names is not
// locked).
QString prettyDragPath(const ClipboardItem &item);

// Removes the copies made for the clipboard that are not among `offeredPaths` (what the clipboard
// offers now); links take no room and stay, and so do copies handed to a drag. GUI thread only.
void releaseCopiesExcept(const QStringList &offeredPaths);

// Removes the temporary folder with everything in it, following no symbolic link (one planted
// in the folder's place is removed itself); errors are ignored. Any thread.
void cleanupDragTemp();

} // namespace DragTemp
} // namespace mopsel
