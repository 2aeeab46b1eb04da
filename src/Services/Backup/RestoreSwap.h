// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Core/Support/Result.h"
#include "Services/Backup/BackupError.h"

namespace mopsel {

// The safety net of a restore: the data folder's database files, "files" and "link-previews"
// move aside into "restore-bak", the unpacked backup's entries move in (renames inside the data
// folder's file system: nothing is copied), and when a step fails the previous entries move back
// as far as they can; the names that cannot are reported with the folder that holds them.
// Blocking; worker thread, while the storage's connection is closed.
namespace RestoreSwap {

// The renames, replaceable so that tests can make one fail (file modes do not stop root).
struct FileOps
{
    // As rename(2): 0, or -1 with errno set.
    std::function<int(const QByteArray &from, const QByteArray &to)> rename;
};

FileOps systemFileOps();

// "mopsel.sqlite3", "mopsel.sqlite3-wal", "mopsel.sqlite3-shm", "files", "link-previews".
const QStringList &names();

// Prepares an empty "restore-bak" (an empty one left over is replaced), moves the current
// entries into it and moves the root's database, "files" and "link-previews" in. On failure the
// previous entries are back (or rollbackIncomplete says where they are).
Result<void, BackupFailure> swapIn(const QString &baseDir, const QString &root, const FileOps &ops);

// After the restored database failed to open: every name gets its previous entry back from
// "restore-bak"; rollbackIncomplete names those that could not.
Result<void, BackupFailure> rollBack(const QString &baseDir, const FileOps &ops);

// Removes a file, a link (never followed) or a whole folder.
void removeEntry(const QString &path);

} // namespace RestoreSwap
} // namespace mopsel
