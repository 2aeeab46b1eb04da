// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupArchiveReader.h"

#include "Services/Modules/ArchiveModule.h"

using namespace Qt::StringLiterals;

namespace mopsel::BackupArchiveReader {

namespace {

// As an archive libzip cannot open.
BackupError moduleMissing()
{
    return BackupError::dittoFailed(u"the archive module did not load"_s);
}

} // namespace

Result<Plan, BackupError> inspect(const QString &archive, const QString &dataFolder,
                                  const Limits &limits)
{
    const ArchiveModuleInterface *module = ArchiveModule::get();
    if (!module)
        return Unexpected(moduleMissing());
    return module->inspectBackup(archive, dataFolder, limits);
}

Result<void, BackupFailure> extract(const QString &archive, const Plan &plan, const QString &folder,
                                    const std::atomic<bool> *cancel)
{
    const ArchiveModuleInterface *module = ArchiveModule::get();
    if (!module)
        return Unexpected(BackupFailure(moduleMissing()));
    return module->extractBackup(archive, plan, folder, cancel);
}

} // namespace mopsel::BackupArchiveReader
