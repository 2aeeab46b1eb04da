// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupArchiveReader.h"

#include "Services/Backup/LibzipReader.h"

namespace mopsel::BackupArchiveReader {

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

} // namespace mopsel::BackupArchiveReader
