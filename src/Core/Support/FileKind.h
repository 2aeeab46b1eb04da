// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace mopsel::FileKind {

// What stands at a path, links followed.
enum class Kind {
    missing,
    regular,
    folder,
    fifo,
    characterDevice,
    blockDevice,
    socket,
    // A kind of file not listed above.
    other,
    // What stands there cannot be looked at (a loop of links, a folder on the way that cannot
    // be searched): opening it fails as well.
    unexaminable,
};

struct Found
{
    // Nothing there also when a part of the path on the way is no folder.
    Kind kind = Kind::missing;
    // The path is a symbolic link (whatever it leads to).
    bool throughLink = false;
};

// Never opens the path, so a FIFO or a device there is not woken. Any thread.
Found at(const QString &path);

// Whether a program may open what stands at a path as its own file, to read it or to replace
// it: a regular file (also behind a link), nothing yet, or something an open fails on anyway.
// Never a FIFO (reading it blocks), a device (writing it changes the device), a socket or a
// folder.
inline bool mayBeOpened(const Found &found)
{
    return found.kind == Kind::regular || found.kind == Kind::missing
        || found.kind == Kind::unexaminable;
}

// "a FIFO", "a character device", "a link to a folder", … for the log.
QString describe(const Found &found);

} // namespace mopsel::FileKind
