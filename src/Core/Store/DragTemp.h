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
    // Empty for an image of which no readable file can be made (the reason is logged): the
    // attachment itself never leaves. A file card's own file when no link to it can be made.
    QString path;
    // The copy that makes `path` whole; the caller runs it (fillCopy) and reports its end.
    std::optional<PendingCopy> copy;
    // `path` is being filled by a copy started earlier and not finished yet.
    bool copying = false;
    // `copy` belongs to no remembered name (separateReadableFile): its end goes to
    // separateCopyFinished().
    bool separate = false;
};

// As prettyDragPath(), except that a copy is not made here: the readable name is taken at once,
// and the returned PendingCopy says what the caller must copy, off the GUI thread. GUI thread
// only.
Readable readableFile(const ClipboardItem &item);

// A readable file that no remembered name knows, for a caller that cannot wait for a copy being
// filled elsewhere (readableFile() said `copying` without a copy of its own). It stays until the
// folder is cleaned up. GUI thread only.
Readable separateReadableFile(const ClipboardItem &item);

// Fills a pending copy's target from its source (a regular file). False on any failure. Any
// thread; touches only the two files.
bool fillCopy(const PendingCopy &copy);

// The end of a pending copy: a filled copy is remembered like one made at once; a failed one
// is removed and forgotten, so that the next request tries again. GUI thread only.
void copyFinished(const PendingCopy &copy, bool filled);
// The end of a separate copy: a failed one is logged and removed. Any thread.
void separateCopyFinished(const PendingCopy &copy, bool filled);

// The readable file `path` of the item was handed to a drag: a receiver may read it after the
// clipboard moved on, so it stays until cleanupDragTemp(). GUI thread only.
void keepForDrag(const ClipboardItem &item, const QString &path);

// The readable path of the image file named by the item's content. For a file item holding one
// image path, a symbolic link to the user's file (never a copy of it). For an image item, whose
// attachment the caller has checked, a copy of the file with its modification time (a clone where
// the file system offers one, else a byte copy where it takes at most half of the free space
// there); never a hard link nor the attachment itself, so that writing into the readable file
// leaves the attachment as stored. Asking again while neither the source nor the readable file
// changed gives the same path. Empty for an image when no readable file can be made, the file
// card's own file for a file item (the failure is logged). A byte copy is made here, on the
// calling thread, and the file is kept until cleanupDragTemp() (a drop's receiver may read it
// late); readableFile() leaves the copy to the caller. GUI thread only (the memo of earlier names
// is not locked).
QString prettyDragPath(const ClipboardItem &item);

// Removes the copies made for the clipboard that are not among `offeredPaths` (what the clipboard
// offers now); links take no room and stay, and so do copies handed to a drag. GUI thread only.
void releaseCopiesExcept(const QStringList &offeredPaths);

// Removes the temporary folder with everything in it, following no symbolic link (one planted
// in the folder's place is removed itself); errors are ignored. Any thread.
void cleanupDragTemp();

} // namespace DragTemp
} // namespace mopsel
