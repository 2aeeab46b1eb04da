// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/FileKind.h"

#include <cerrno>

#include <sys/stat.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace mopsel::FileKind {

// Finds out what stands at a path from its metadata and puts it into words for the log. The path
// itself is examined first and a link's target second, so that a link is noted even when its
// target is missing; describe() builds its wording from both facts.
Found at(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status = {};
    Found found;
    // Reads errno, so it has to be called straight after the failed call.
    const auto failed
        = [] { return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unexaminable; };
    if (::lstat(encoded.constData(), &status) != 0)
        return { failed(), false };
    if (S_ISLNK(status.st_mode)) {
        found.throughLink = true;
        // Overwrites the link's own status with its target's, which the tests below then classify.
        if (::stat(encoded.constData(), &status) != 0) {
            // A dangling link: writing through it would make its target.
            found.kind = failed();
            return found;
        }
    }
    if (S_ISREG(status.st_mode))
        found.kind = Kind::regular;
    else if (S_ISDIR(status.st_mode))
        found.kind = Kind::folder;
    else if (S_ISFIFO(status.st_mode))
        found.kind = Kind::fifo;
    else if (S_ISCHR(status.st_mode))
        found.kind = Kind::characterDevice;
    else if (S_ISBLK(status.st_mode))
        found.kind = Kind::blockDevice;
    else if (S_ISSOCK(status.st_mode))
        found.kind = Kind::socket;
    else
        found.kind = Kind::other;
    return found;
}

QString describe(const Found &found)
{
    QString kind;
    // Without a default branch, compilers can warn when a new kind has no wording.
    switch (found.kind) {
    case Kind::missing:
        kind = u"nothing"_s;
        break;
    case Kind::regular:
        kind = u"a regular file"_s;
        break;
    case Kind::folder:
        kind = u"a folder"_s;
        break;
    case Kind::fifo:
        kind = u"a FIFO"_s;
        break;
    case Kind::characterDevice:
        kind = u"a character device"_s;
        break;
    case Kind::blockDevice:
        kind = u"a block device"_s;
        break;
    case Kind::socket:
        kind = u"a socket"_s;
        break;
    case Kind::other:
        kind = u"a special file"_s;
        break;
    case Kind::unexaminable:
        kind = u"something that cannot be examined"_s;
        break;
    }
    if (!found.throughLink)
        return kind;
    // A link to a folder gives "a link to a folder"; a missing target has its own wording.
    return found.kind == Kind::missing ? u"a link to nothing"_s : u"a link to "_s + kind;
}

} // namespace mopsel::FileKind
