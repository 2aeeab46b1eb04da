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
    // Unreadable metadata (a loop of links, a folder on the way that cannot be searched) or a
    // kind of file not listed above.
    unknown,
};

struct Found
{
    Kind kind = Kind::missing;
    // The path is a symbolic link (whatever it leads to).
    bool throughLink = false;
};

// Never opens the path, so a FIFO or a device there is not woken. Any thread.
Found at(const QString &path);

// Whether a program may read and replace what stands at `path` as its own file: a regular file
// (also behind a link) or nothing yet.
inline bool isRegularOrMissing(const Found &found)
{
    return found.kind == Kind::regular || found.kind == Kind::missing;
}

// "a FIFO", "a character device", "a link to a folder", … for the log.
QString describe(const Found &found);

} // namespace mopsel::FileKind
