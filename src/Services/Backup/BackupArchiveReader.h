// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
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
    // Kept free beyond the extracted bytes.
    qint64 spaceMargin = 256LL * 1024 * 1024;
    // Free bytes of the file system holding a folder; statvfs() when unset.
    std::function<std::optional<qint64>(const QString &folder)> freeSpace;
};

struct PlannedEntry
{
    qint64 index = 0;
    // Below the backup root: "mopsel.sqlite3", "settings.json", "files/…", "link-previews/…".
    QString relativeName;
    bool isFolder = false;
    qint64 size = 0;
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
// unsafe or duplicate name, is a link, device, FIFO or socket, is encrypted or compressed in a
// way libzip cannot read, or when there are too many entries; invalidBackup without a database at
// the root or directly in one top-level folder; notEnoughSpace when the entries to extract and
// the margin do not fit beside `dataFolder`.
Result<Plan, BackupError> inspect(const QString &archive, const QString &dataFolder,
                                  const Limits &limits = {});

// Writes the plan's entries below `folder` (which must exist and be empty): files 0600 created
// exclusively without following links, folders 0700, each with its entry's time.
Result<void, BackupFailure> extract(const QString &archive, const Plan &plan, const QString &folder,
                                    const std::atomic<bool> *cancel);

} // namespace BackupArchiveReader
} // namespace mopsel
