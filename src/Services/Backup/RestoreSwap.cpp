// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/RestoreSwap.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace mopsel::RestoreSwap {

namespace {

// Swaps a data folder's entries for a backup's by renames, and undoes the swap when a step fails.
// swapIn moves the current entries into "restore-bak", moves the incoming ones in, then creates
// the folders still missing. A failure in the first phase is undone on the spot; a later one goes
// through putBack, which rollBack also uses after a finished swap. "restore-bak" stays after a
// success, because rollBack needs it. Renames go through FileOps, while folders are created and
// removed by direct system calls.
bool exists(const QString &path)
{
    // lstat looks at the entry itself, so a link whose target is gone still counts and is moved
    // like the rest.
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Reads errno, so call it before another system call can change the value.
QString systemText(const QString &what)
{
    return what + u": " + QString::fromLocal8Bit(std::strerror(errno));
}

bool move(const FileOps &ops, const QString &from, const QString &to)
{
    return ops.rename(QFile::encodeName(from), QFile::encodeName(to)) == 0;
}

QString bakPathOf(const QString &baseDir)
{
    return baseDir + u"/restore-bak";
}

// Every name's entry back from "restore-bak", after clearing what stands in its place; the names
// that could not go back. "restore-bak" is removed when nothing is left in it.
Result<void, BackupFailure> putBack(const QString &baseDir, const FileOps &ops,
                                    const BackupFailure &cause)
{
    const QString bak = bakPathOf(baseDir);
    QStringList left;
    for (const QString &name : names()) {
        // Cleared even when nothing was saved under the name: an entry that came with the restore
        // must not stay among the previous ones. A rename could not replace a folder with contents
        // either.
        removeEntry(baseDir + u'/' + name);
        const QString saved = bak + u'/' + name;
        // A failed name does not stop the loop; the ones after it still go back.
        if (exists(saved) && !move(ops, saved, baseDir + u'/' + name))
            left.append(name);
    }
    if (!left.isEmpty())
        return Unexpected(BackupFailure(BackupError::rollbackIncomplete(bak, left)));
    ::rmdir(QFile::encodeName(bak).constData());
    // An error even when every entry went back: the caller gets the reason for the rollback.
    return Unexpected(cause);
}

} // namespace

FileOps systemFileOps()
{
    return { [](const QByteArray &from, const QByteArray &to) {
        return ::rename(from.constData(), to.constData());
    } };
}

const QStringList &names()
{
    // SQLite's "-wal" and "-shm" move with their database; left behind, they would stand beside a
    // restored database they do not belong to.
    static const QStringList all { QStringLiteral("mopsel.sqlite3"),
                                   QStringLiteral("mopsel.sqlite3-wal"),
                                   QStringLiteral("mopsel.sqlite3-shm"), QStringLiteral("files"),
                                   QStringLiteral("link-previews") };
    return all;
}

void removeEntry(const QString &path)
{
    struct stat info = {};
    const QByteArray raw = QFile::encodeName(path);
    if (::lstat(raw.constData(), &info) != 0)
        return;
    // A link to a folder is no directory to lstat, so it is unlinked and its target keeps its
    // contents.
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(raw.constData());
}

Result<void, BackupFailure> swapIn(const QString &baseDir, const QString &root, const FileOps &ops)
{
    const QString bak = bakPathOf(baseDir);
    const QByteArray rawBak = QFile::encodeName(bak);
    // An empty one left by an earlier failed restore gives way; one with entries never does
    // (the caller refuses the restore before it comes here).
    ::rmdir(rawBak.constData());
    // A "restore-bak" that still has entries survives the rmdir, so mkdir fails here before
    // anything has moved.
    if (::mkdir(rawBak.constData(), 0700) != 0)
        return Unexpected(
            BackupFailure::fromSystem(systemText(QStringLiteral("cannot create restore-bak"))));

    QStringList moved;
    for (const QString &name : names()) {
        const QString current = baseDir + u'/' + name;
        if (!exists(current))
            continue;
        if (move(ops, current, bak + u'/' + name)) {
            moved.append(name);
            continue;
        }
        // Built before the moves back, whose own renames could change errno.
        const BackupFailure failure = BackupFailure::fromSystem(
            systemText(QStringLiteral("cannot move \"") + name + u"\" aside"));
        // Not putBack: it clears each name first and would delete entries that have not moved
        // aside yet. If "files" fails after the database moved, the database goes back and "files"
        // is still in place.
        for (const QString &back : std::as_const(moved))
            move(ops, bak + u'/' + back, baseDir + u'/' + back);
        return Unexpected(failure);
    }

    for (const QString &name : { QStringLiteral("mopsel.sqlite3"), QStringLiteral("files"),
                                 QStringLiteral("link-previews") }) {
        const QString incoming = root + u'/' + name;
        // A missing database is not skipped: its rename fails and the previous entries return.
        if (name != u"mopsel.sqlite3" && !exists(incoming))
            continue;
        if (!move(ops, incoming, baseDir + u'/' + name)) {
            return putBack(baseDir, ops,
                           BackupFailure::fromSystem(systemText(
                               QStringLiteral("cannot move the backup's \"") + name + u"\" in")));
        }
    }
    // A backup without them (a database-only archive) leaves none: the previous ones are in
    // "restore-bak". Every later image, rich-text copy and link preview is written into them.
    for (const QString &name : { QStringLiteral("files"), QStringLiteral("link-previews") }) {
        const QString folder = baseDir + u'/' + name;
        if (exists(folder))
            continue;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            return putBack(baseDir, ops,
                           BackupFailure::fromSystem(systemText(
                               QStringLiteral("cannot create the folder \"") + name + u"\"")));
        }
    }
    return {};
}

Result<void, BackupFailure> rollBack(const QString &baseDir, const FileOps &ops)
{
    // putBack returns an error in either case. With an empty cause, a failure that carries a
    // BackupError means names were left behind, and one without it means everything went back.
    auto result = putBack(baseDir, ops, BackupFailure());
    if (!result && result.error().backupError())
        return result;
    return {};
}

} // namespace mopsel::RestoreSwap
