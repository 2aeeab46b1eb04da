// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

class Storage;

// The searches of the item database: the full-text index (trigram, terms of three characters
// and more), the plain scan of the stored search text for shorter terms, and the candidate rows
// of a history search. What a search finally shows is decided above; these answer with supersets.
//
// Owned by Storage, one per storage, and used on its thread through its connection; the static
// functions open a read-only connection of their own for a worker thread. Every operation throws
// StorageError, logged once where it arises.
class ItemSearch final
{
public:
    // What a search may find among the history rows: in the full-text index under every
    // `ftsTerms` phrase (none: no such condition), holding every `substringTerms` term in the
    // stored search text (a row without a stored text is kept), of `type` when given.
    struct HistoryQuery
    {
        QStringList ftsTerms = {};
        QStringList substringTerms = {};
        std::optional<ItemType> type = {};

        bool operator==(const HistoryQuery &) const = default;
    };

    struct SubstringMatches
    {
        QList<ItemId> ids;
        // The newest row the scan read: rows added after it began have larger ids.
        ItemId newest;
    };

    explicit ItemSearch(Storage &storage);

    ItemSearch(const ItemSearch &) = delete;
    ItemSearch &operator=(const ItemSearch &) = delete;

    // The rows in the history and not pinned, among the newest `historyLimit` of them (negative:
    // all), that the query keeps, newest first: a superset of what a search with these terms
    // finds there. Through a read-only connection of its own to the database at `databasePath`,
    // for a worker thread. Throws StorageError.
    static QList<ClipboardItem> fetchHistoryMatchingAt(const QString &databasePath,
                                                       int historyLimit, const HistoryQuery &query);
    // Ids of the items whose search text contains every term (each matched literally as one
    // phrase; terms shorter than three characters match nothing).
    QSet<ItemId> ftsMatchIDs(const QStringList &terms);
    // The same ids as a list, in the index's order: a search over a long history tests them
    // against every loaded item and needs no hash set of tens of thousands of ids.
    QList<ItemId> ftsMatchIDList(const QStringList &terms);
    // The same lookup through a connection of its own to the database at `databasePath`, for a
    // worker thread, with the newest row at its start. Throws StorageError.
    static SubstringMatches ftsMatchIDsAt(const QString &databasePath, const QStringList &terms);
    // Ids of the items whose search text contains every term as it stands, of any length, read
    // through a connection of its own to the database at `databasePath`, for a worker thread.
    // No index serves this: every row is read. Throws StorageError.
    static SubstringMatches substringMatchIDsAt(const QString &databasePath,
                                                const QStringList &terms);
    // The same scan over the rows `among` alone (read by their ids, not every row). Throws
    // StorageError.
    static SubstringMatches substringMatchIDsAmongAt(const QString &databasePath,
                                                     const QStringList &terms,
                                                     const QList<ItemId> &among);
    // The same through the storage's connection, for a few rows.
    QList<ItemId> substringMatchIDsAmong(const QStringList &terms, const QList<ItemId> &among);

    // The start of each stored search text, for the search model's own copy: `each` receives a
    // row's id, the first `characters` characters of its text (UTF-8, valid during the call) and
    // whether that is all of it. Rows without a stored text are left out.
    using HeadSink = std::function<void(ItemId id, QByteArrayView head, bool whole)>;
    // Every row, newest id first, through a read-only connection of its own to the database at
    // `databasePath`, for a worker thread. Throws StorageError.
    static void readSearchHeadsAt(const QString &databasePath, qsizetype characters,
                                  const HeadSink &each);
    // The rows `ids`, in any order, through the storage's connection. Throws StorageError.
    void readSearchHeads(const QList<ItemId> &ids, qsizetype characters, const HeadSink &each);

private:
    Storage &m_storage;
};

} // namespace mopsel
