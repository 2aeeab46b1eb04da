// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include <QByteArray>

#include "Services/Backup/BackupArchiveReader.h"
#include "Services/Backup/ZipArchiveWriter.h"

namespace mopsel {

// What the archive module hands the program: ZIP archives over libzip (backup export and
// restore, the diagnostics archive) and the update feed's Ed25519 signature check over
// libcrypto, which libzip links anyway. libcrypto alone costs more relocations at start-up than
// any other library the program maps, for features a user may never reach. Loaded by the first
// archive written or read (on the backup's worker) or the first feed checked.
struct ArchiveModuleInterface
{
    int version = 0;
    // ZipArchiveWriter::write and cancelledMessage.
    Result<qint64, ZipArchiveWriter::Error> (*writeZip)(
        const QString &destination, const QList<ZipArchiveWriter::Entry> &entries,
        const ZipArchiveWriter::Options &options)
        = nullptr;
    QString (*cancelledMessage)() = nullptr;
    // BackupArchiveReader::inspect and extract.
    Result<BackupArchiveReader::Plan, BackupError> (*inspectBackup)(
        const QString &archive, const QString &dataFolder,
        const BackupArchiveReader::Limits &limits)
        = nullptr;
    Result<void, BackupFailure> (*extractBackup)(const QString &archive,
                                                 const BackupArchiveReader::Plan &plan,
                                                 const QString &folder,
                                                 const std::atomic<bool> *cancel)
        = nullptr;
    // UpdateFeed::verify.
    bool (*verifySignature)(const QByteArray &feed, const QByteArray &signatureText,
                            const QByteArray &publicKey)
        = nullptr;
};

namespace ArchiveModule {

inline constexpr int version = 1;
// The module's one exported function: `const ArchiveModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselArchiveModule";
inline constexpr const char *fileName = "mopsel-archive.so";

// As RecognitionModule::get().
const ArchiveModuleInterface *get();

} // namespace ArchiveModule

} // namespace mopsel
