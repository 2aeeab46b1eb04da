// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <limits>
#include <optional>

#include <QList>
#include <QString>
#include <QtGlobal>

#include "Core/Support/Result.h"
#include "Services/Backup/BackupError.h"

namespace mopsel {

// Reads a backup archive that may come from anywhere. inspect() checks every entry before a
// byte is written and picks what a restore takes; extract() writes only those entries into a
// fresh private folder, never more bytes than an entry declared, with libzip's checksum checked
// at each entry's end. Blocking; worker thread.
namespace BackupArchiveReader {

struct Limits
{
    qint64 maxEntries = 1'000'000;
    int maxNameBytes = 1024;
    int maxDepth = 16;
    // Kept free beyond the extracted bytes: as much as the data itself (a migration may
    // rebuild the database beside itself), within these bounds.
    qint64 minSpaceMargin = 16LL * 1024 * 1024;
    qint64 spaceMargin = 256LL * 1024 * 1024;
    // Free bytes of the file system holding a folder; statvfs() when unset.
    std::function<std::optional<qint64>(const QString &folder)> freeSpace;
    // An entry larger than this that unpacks to more than maxCompressionRatio times its packed
    // size is refused: deflate reaches about 1030 only on runs of one byte, which no database or
    // attachment worth restoring is made of at that size.
    qint64 compressionCheckFrom = 64LL * 1024 * 1024;
    qint64 maxCompressionRatio = 500;
};

struct PlannedEntry
{
    qint64 index = 0;
    // Below the backup root: "mopsel.sqlite3", "settings.json", "files/…", "link-previews/…".
    QString relativeName;
    bool isFolder = false;
    qint64 size = 0;
    qint64 compressedSize = 0;
    qint64 modifiedAt = 0;
};

struct Plan
{
    // "" when the database lies at the archive's root, else "<folder>/".
    QString rootPrefix;
    QList<PlannedEntry> entries;
    qint64 totalBytes = 0;
};

// Refuses the whole archive (dittoFailed with a short English detail) when any entry has an
// unsafe name, is a link, device, FIFO or socket, is encrypted or compressed in a way libzip
// cannot read, or when there are too many entries; archiveRefused when two entries share a name,
// a name is both a file and a folder, "files" or "link-previews" is not a folder, or an entry
// declares more bytes than the file system of `dataFolder` holds; invalidBackup without a
// database at the root or directly in one top-level folder. Free space is not checked here
// (checkSpace()).
Result<Plan, BackupError> inspect(const QString &archive, const QString &dataFolder,
                                  const Limits &limits = {});

inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// The plan's entries for which `keep` holds, with their total.
Plan subset(const Plan &plan, const std::function<bool(const PlannedEntry &)> &keep);

// What must stay free beyond `dataBytes` of unpacked data.
qint64 spaceMargin(qint64 dataBytes, const Limits &limits);

// notEnoughSpace when the plan's bytes and their margin do not fit beside `dataFolder`.
std::optional<BackupError> checkSpace(const Plan &plan, const QString &dataFolder,
                                      const Limits &limits);

// archiveRefused (tooCompressed) for the first entry compressed beyond the limits' ratio.
std::optional<BackupError> checkCompression(const Plan &plan, const QString &archiveName,
                                            const Limits &limits);

// Writes the plan's entries below `folder` (which must exist and be empty): files 0600 created
// exclusively without following links, folders 0700, each with its entry's time.
Result<void, BackupFailure> extract(const QString &archive, const Plan &plan, const QString &folder,
                                    const std::atomic<bool> *cancel);

} // namespace BackupArchiveReader
} // namespace mopsel
