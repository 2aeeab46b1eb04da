// SPDX-License-Identifier: GPL-3.0-or-later
// The errors as values, without their texts.
#include "Services/Backup/BackupError.h"

namespace mopsel {

// Builds the error values that the rest of the backup code passes around. The constructor is
// private, so other code goes through the named factories, each of which sets the kind and the
// fields that belong to it. Other fields keep their defaults, so a reader has to look at kind()
// before trusting an accessor such as bakPath().
BackupError::BackupError(Case kind)
    : m_case(kind)
{
}

BackupError BackupError::dittoFailed(const QString &detail)
{
    BackupError error(Case::dittoFailed);
    error.m_detail = detail;
    return error;
}

BackupError BackupError::corruptBackupDatabase(const QString &detail)
{
    BackupError error(Case::corruptBackupDatabase);
    error.m_detail = detail;
    return error;
}

BackupError BackupError::rollbackIncomplete(const QString &bakPath, const QStringList &names)
{
    BackupError error(Case::rollbackIncomplete);
    error.m_bakPath = bakPath;
    error.m_names = names;
    return error;
}

BackupError BackupError::invalidBackup()
{
    return BackupError(Case::invalidBackup);
}

BackupError BackupError::busy()
{
    return BackupError(Case::busy);
}

BackupError BackupError::notEnoughSpace(qint64 needed, qint64 margin, qint64 available)
{
    // All three are qint64 byte counts, so the compiler does not notice swapped arguments;
    // checkSpace() passes the plan's total, the margin and the free bytes.
    BackupError error(Case::notEnoughSpace);
    error.m_needed = needed;
    error.m_margin = margin;
    error.m_available = available;
    return error;
}

BackupError BackupError::unwritableBackupDatabase(const QString &detail)
{
    BackupError error(Case::unwritableBackupDatabase);
    error.m_detail = detail;
    return error;
}

BackupError BackupError::archiveRefused(Refusal reason, const QString &archiveName,
                                        const QString &entry, const QString &detail)
{
    BackupError error(Case::archiveRefused);
    error.m_detail = detail;
    // For errors of other kinds refusal() still returns duplicateNames, the field's default.
    error.m_refusal = reason;
    error.m_archiveName = archiveName;
    error.m_entry = entry;
    return error;
}

BackupError BackupError::leftoverRestoreBackup(const QString &bakPath)
{
    BackupError error(Case::leftoverRestoreBackup);
    error.m_bakPath = bakPath;
    return error;
}

// Being implicit, this lets a BackupError be returned where a BackupFailure is expected.
BackupFailure::BackupFailure(const BackupError &error)
    : m_source(Source::backup)
    , m_backupError(error)
{
}

BackupFailure::BackupFailure(Source source, const QString &description, const QString &textual)
    : m_source(source)
    , m_description(description)
    , m_textual(textual)
{
}

BackupFailure BackupFailure::fromSystem(const QString &text)
{
    // The system's message serves both the user and the log, untranslated.
    return BackupFailure(Source::system, text, text);
}

} // namespace mopsel
