// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "Core/Support/Result.h"
#include "Services/Backup/BackupError.h"

namespace mopsel {

// The file work of one export, done on a worker: a snapshot of the database through a read-only
// connection of its own, the attachment and link-preview trees staged by hard links in a private
// "MopselBackup-<UUID>" folder inside the data folder, the settings document, and the archive
// written from them. The job holds values only; the staging folder is removed at every exit.
struct BackupExportJob
{
    QString baseDir;
    QString databasePath;
    QString filesDir;
    QString trashDir;
    std::optional<QByteArray> settingsJSON;
    QString destination;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> afterSnapshot;
    std::function<void(double)> onProgress;

    // The archive's size in bytes.
    Result<qint64, BackupFailure> run() const;
};

} // namespace mopsel
