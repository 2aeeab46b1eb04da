// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Services/Backup/BackupArchiveReader.h"

// The libzip side of BackupArchiveReader, which the rest of the program goes through.
namespace mopsel::LibzipReader {

// BackupArchiveReader::inspect and extract over libzip.
Result<BackupArchiveReader::Plan, BackupError> inspect(const QString &archive,
                                                       const QString &dataFolder,
                                                       const BackupArchiveReader::Limits &limits);
Result<void, BackupFailure> extract(const QString &archive, const BackupArchiveReader::Plan &plan,
                                    const QString &folder, const std::atomic<bool> *cancel);

} // namespace mopsel::LibzipReader
