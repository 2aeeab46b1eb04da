// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Storage/Sql.h"

namespace mopsel {

class Storage;

// The data folder and what leaves the database: the private attachment files in "files", the
// undo trash ".trash" that deleted items' files wait in, and the retention passes (clear, prune
// by age, prune by count) that remove rows together with their files.
//
// Owned by Storage, one per storage, and used on its thread through its connection. While a
// restore has the storage closed, every write into the data folder fails with "db is closed for
// restore" and nothing is written. Throws StorageError, logged once where it arises.
class StorageFiles final
{
public:
    // The pair lists that the history passes return: `marked` left the history but stay filed in
    // their category, `deleted` were removed.
    struct PassResult
    {
        QList<ItemId> marked;
        QList<ItemId> deleted;
        bool operator==(const PassResult &) const = default;
    };

    // The writes of one delete of many items: rows that leave the history, their category or
    // the pinboard and stay for the lists they are still in, and rows deleted for good.
    struct DeleteWrites
    {
        QList<ItemId> removedFromHistory = {};
        QList<ItemId> unfiled = {};
        QList<ItemId> unpinned = {};
        QList<ClipboardItem> deleted = {};

        bool isEmpty() const
        {
            return removedFromHistory.isEmpty() && unfiled.isEmpty() && unpinned.isEmpty()
                && deleted.isEmpty();
        }
    };

    explicit StorageFiles(Storage &storage);

    StorageFiles(const StorageFiles &) = delete;
    StorageFiles &operator=(const StorageFiles &) = delete;

    // At the storage's creation: makes "files", tightens the permissions of the data folder and
    // the attachments, wipes the undo trash and the work folders a crash left behind. Returns the
    // "restore-bak" folder when it holds entries: a restore stopped half-way.
    std::optional<QString> prepareDataFolder(const char *context);
    // Makes "files" (0700) when it is missing; throws when it cannot be made a folder.
    void makeFilesFolder(const char *context);
    // Makes the data folder and "files" again after they vanished, private.
    void recreateFolders(const char *context);
    // Tightens the entries of the data folder to 0700 folders and 0600 files.
    void tightenDataFolder();

    // Writes a new attachment "<UUID>.<ext>" (0600) into filesDir and returns its path. Throws
    // StorageError (IO).
    QString writeFile(const QByteArray &data, QStringView ext);
    // writeFile() into a given folder; safe on any thread.
    static QString writeFileInto(const QString &filesDir, const QByteArray &data, QStringView ext);
    // Whether the item's content is an attachment this storage owns: an rtf or image item whose
    // path lies inside filesDir (PathContainment::isInsideDirectory()).
    bool ownsAttachment(const ClipboardItem &item) const;
    // Deletes the rows in one transaction, then moves their attachments into the trash.
    void deleteItems(const QList<ClipboardItem> &items);
    // All the writes of one delete in one transaction; the deleted rows' attachments move into
    // the trash once it is committed.
    void applyDeletes(const DeleteWrites &writes);
    // Undo of a delete: the attachment back from the trash, then the row with its own id.
    void reinsert(const ClipboardItem &item);
    PassResult clearHistory(const QList<ClipboardItem> &allItems);
    PassResult pruneExpired(int days);
    PassResult pruneOverflow(int maxItems);
    void emptyTrash();

private:
    void moveBackingFileToTrash(const ClipboardItem &item);
    void restoreBackingFileFromTrash(const ClipboardItem &item);
    template<typename Bind> void update(sqlite::Sql sql, Bind &&bind);
    template<typename Bind> PassResult prunePass(sqlite::Sql sql, Bind &&bind);

    Storage &m_storage;
};

} // namespace mopsel
