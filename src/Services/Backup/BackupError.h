// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mopsel {

class StorageError;

// The errors of the backup's own making, for export and restore. Each has a description in the
// interface language and one in English (the form written to the log).
class BackupError
{
public:
    enum class Case {
        dittoFailed, // the archive could not be written or read; detail: libzip's message
        corruptBackupDatabase, // detail: what the check found
        rollbackIncomplete, // bakPath and the names still in it
        invalidBackup, // no "mopsel.sqlite3" where a restore looks
        busy, // another export or restore runs
        notEnoughSpace, // needed and available bytes
        leftoverRestoreBackup, // bakPath: an earlier restore's data is still there
        unwritableBackupDatabase, // detail: SQLite's reason for refusing the program's writes
        archiveRefused, // reason, the archive's file name and the entry concerned
    };

    // Why an archive was refused, for the refusals that read as a sentence of their own.
    enum class Refusal {
        duplicateNames, // two entries have one name
        fileAndFolder, // entry: a name that is a file and a folder at once
        wrongKind, // entry: "files" or "link-previews" that is not a folder
        notAFile, // the chosen path is a pipe, a device or a folder
        tooCompressed, // entry: unpacks to far more than any real file compresses from
        sizeBeyondDisk, // entry: declares more bytes than the file system holds
    };

    static BackupError dittoFailed(const QString &detail);
    static BackupError corruptBackupDatabase(const QString &detail);
    static BackupError rollbackIncomplete(const QString &bakPath, const QStringList &names);
    static BackupError invalidBackup();
    static BackupError busy();
    // `needed` is the size of the data to unpack, `margin` what must stay free beyond it.
    static BackupError notEnoughSpace(qint64 needed, qint64 margin, qint64 available);
    static BackupError leftoverRestoreBackup(const QString &bakPath);
    static BackupError unwritableBackupDatabase(const QString &detail);
    static BackupError archiveRefused(Refusal reason, const QString &archiveName,
                                      const QString &entry = {}, const QString &detail = {});

    Case kind() const { return m_case; }
    const QString &detail() const { return m_detail; }
    const QString &bakPath() const { return m_bakPath; }
    const QStringList &names() const { return m_names; }
    Refusal refusal() const { return m_refusal; }

    // In the interface language; paths and file names inside stay as they are.
    QString localizedDescription() const;
    QString englishDescription() const;

    bool operator==(const BackupError &) const = default;

private:
    explicit BackupError(Case kind);
    QString description(bool english) const;
    QString refusalText(bool english) const;

    Case m_case;
    QString m_detail;
    QString m_bakPath;
    QStringList m_names;
    qint64 m_needed = 0;
    qint64 m_margin = 0;
    qint64 m_available = 0;
    Refusal m_refusal = Refusal::duplicateNames;
    QString m_archiveName;
    QString m_entry;
};

// Why an export or a restore failed: one of the backup's own errors, or an error of the storage
// layer or of the system, which keep their own texts.
class BackupFailure
{
public:
    enum class Source {
        backup,
        storage,
        system,
    };

    BackupFailure() = default;
    BackupFailure(const BackupError &error); // NOLINT(google-explicit-constructor)
    static BackupFailure fromStorage(const StorageError &error);
    // `text` is the system's message (strerror) with what was being done in front.
    static BackupFailure fromSystem(const QString &text);
    // The disk of the data folder is full; `textual` is the failure as the log reads it.
    static BackupFailure dataDiskFull(const QString &dataFolder, const QString &textual);

    Source source() const { return m_source; }
    // Set when source() is backup.
    const std::optional<BackupError> &backupError() const { return m_backupError; }

    // What the user reads.
    QString localizedDescription() const;
    // What the log reads: the English text, or the storage error's printed form.
    QString textualForm() const;

private:
    BackupFailure(Source source, const QString &description, const QString &textual);

    Source m_source = Source::system;
    std::optional<BackupError> m_backupError;
    QString m_description;
    QString m_textual;
};

} // namespace mopsel
