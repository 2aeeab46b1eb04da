// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The database file as a whole, for backups and restores: its consistent copy, the attachments it
// names, and the checks and preparation of a copy about to replace the live one. Free functions
// that open a connection of their own each and keep nothing: safe on any thread, and they log
// nothing (the caller reports what it throws, StorageError).
namespace mopsel::StorageSnapshots {

// Checks, read-only and without writing anything beside it, that a database file about to
// replace the current one passes quick_check and has an items table. Throws StorageError.
void verifyDatabaseFile(const QString &path);

// Makes a database unpacked from a backup fit to replace the live one, before the live data
// is touched: beyond verifyDatabaseFile(), it must pass integrity_check with SQLite's
// defensive mode on and untrusted schema off, every schema row must name exactly the object its
// SQL makes (and the table it belongs to), and it must hold no view, no trigger other than the
// program's three full-text triggers and no virtual table other than "items_fts". Those
// triggers and the full-text table are dropped (Storage::reopen() recreates them with the
// program's own text and rebuilds the index from the rows), and every image and rich-text row
// whose file name exists in `unpackedFilesDir` is pointed at that name in `liveFilesDir`; the
// file then passes integrity_check again. Throws StorageError with what was found.
void prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
                             const QString &liveFilesDir);

// Writes a consistent copy of the database at `sourcePath` (its write-ahead log included) to
// the new file `destinationPath`, through SQLite's online backup on a read-only connection of
// its own: writes that commit meanwhile are either wholly in the copy or not at all. Throws
// StorageError.
void snapshotDatabase(const QString &sourcePath, const QString &destinationPath);

// The contents of the image and rich-text rows of the database at `path` (their attachment
// paths), read through a read-only connection. Throws StorageError.
QStringList attachmentPaths(const QString &path);

} // namespace mopsel::StorageSnapshots
