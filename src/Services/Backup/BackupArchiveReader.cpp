// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupArchiveReader.h"

#include <algorithm>

#include <sys/statvfs.h>

#include <QFile>

#include "Services/Backup/LibzipReader.h"

using namespace Qt::StringLiterals;

namespace mopsel::BackupArchiveReader {

// Passes reading and unpacking to LibzipReader and does the arithmetic on the resulting plan here:
// narrowing it to chosen entries, then weighing it against free space and the compression limit.
// These steps use only the sizes recorded in the Plan and never open the archive. No state is
// shared, so a plan narrowed by subset() can go through the same checks as a full one.
Result<Plan, BackupError> inspect(const QString &archive, const QString &dataFolder,
                                  const Limits &limits)
{
    return LibzipReader::inspect(archive, dataFolder, limits);
}

Result<void, BackupFailure> extract(const QString &archive, const Plan &plan, const QString &folder,
                                    const std::atomic<bool> *cancel)
{
    return LibzipReader::extract(archive, plan, folder, cancel);
}

Plan subset(const Plan &plan, const std::function<bool(const PlannedEntry &)> &keep)
{
    Plan kept;
    kept.rootPrefix = plan.rootPrefix;
    for (const PlannedEntry &entry : plan.entries) {
        if (!keep(entry))
            continue;
        kept.entries.append(entry);
        // The total is rebuilt from the kept entries, so checkSpace() does not charge for dropped
        // ones. A sum that overflows stays at the largest qint64 rather than wrapping to a
        // negative size.
        kept.totalBytes = saturatingAdd(kept.totalBytes, entry.size);
    }
    return kept;
}

qint64 spaceMargin(qint64 dataBytes, const Limits &limits)
{
    // With the default limits, 5 MiB of data gives 16 MiB, 100 MiB gives 100 MiB and 1 GiB gives
    // 256 MiB. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow.
    return std::clamp(dataBytes, limits.minSpaceMargin,
                      std::max(limits.minSpaceMargin, limits.spaceMargin));
}

std::optional<BackupError> checkSpace(const Plan &plan, const QString &dataFolder,
                                      const Limits &limits)
{
    std::optional<qint64> freeBytes;
    if (limits.freeSpace) {
        freeBytes = limits.freeSpace(dataFolder);
    } else if (struct statvfs info = {};
               ::statvfs(QFile::encodeName(dataFolder).constData(), &info) == 0) {
        qint64 bytes = 0;
        if (__builtin_mul_overflow(static_cast<qint64>(info.f_bavail),
                                   static_cast<qint64>(info.f_frsize), &bytes))
            bytes = std::numeric_limits<qint64>::max();
        freeBytes = bytes;
    }
    // When free space cannot be measured, the check passes.
    if (!freeBytes)
        return std::nullopt;
    const qint64 margin = spaceMargin(plan.totalBytes, limits);
    if (saturatingAdd(plan.totalBytes, margin) > *freeBytes)
        return BackupError::notEnoughSpace(plan.totalBytes, margin, *freeBytes);
    return std::nullopt;
}

std::optional<BackupError> checkCompression(const Plan &plan, const QString &archiveName,
                                            const Limits &limits)
{
    for (const PlannedEntry &entry : plan.entries) {
        if (entry.isFolder || entry.size <= limits.compressionCheckFrom)
            continue;
        // Whole-number division: 100 MiB packed into 200 KiB gives 512 and is refused at a limit
        // of 500, while 500.9 counts as 500 and passes. A packed size of 0 is divided as 1.
        if (entry.size / std::max<qint64>(entry.compressedSize, 1) > limits.maxCompressionRatio) {
            return BackupError::archiveRefused(BackupError::Refusal::tooCompressed, archiveName,
                                               plan.rootPrefix + entry.relativeName,
                                               QString::number(limits.maxCompressionRatio));
        }
    }
    return std::nullopt;
}

} // namespace mopsel::BackupArchiveReader
