// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::sqlite {
class StatementUse;
}

// The columns readItems() reads, in its order. The list holds none of a plain text's words
// (HeldContent), so its content is not read either, only whether it is empty, which a preview
// tells already: a copied log of 200 MiB was otherwise read whole at every launch, and by every
// search that reached its row.
#define MOPSEL_ITEM_COLUMNS                                                                        \
    "id, type, CASE WHEN type <> 'text' OR typeof(content) = 'null' THEN content "                \
    "WHEN preview <> '' THEN '' ELSE substr(content, 1, 1) END, preview, hash, created_at, "      \
    "app_bundle_id, app_name, title, category_id, sort_order, pinned, in_history, pin_order, "    \
    "media_meta"

// What the storage's source files share: the logging of their failures, the file names and times
// they hand to the system, and the reading of item rows into items. Free functions without
// state, safe on any thread.
namespace mopsel::storage {

// How long a write waits for the other connection's write (a capture's insert, a few ms; a
// megabyte of text, a few hundred).
inline constexpr char busyTimeoutSql[] = "PRAGMA busy_timeout = 5000;";
// The GUI thread's connection, once open: long enough for the capture worker's writes, short
// enough that another program's lock refuses a write before the user notices a stall, where the
// full wait would freeze the panel for five seconds per write.
inline constexpr char interactiveBusyTimeoutSql[] = "PRAGMA busy_timeout = 1000;";
inline constexpr char bulkWriteBusyTimeoutSql[] = "PRAGMA busy_timeout = 15000;";

// Runs `body`; a StorageError that leaves it is logged once with `context` (unless something
// deeper logged it already) and rethrown unchanged.
template<typename Body> auto logged(const char *context, Body &&body) -> decltype(body())
{
    try {
        return body();
    } catch (StorageError &error) {
        error.logOnce(context);
        throw;
    }
}

QByteArray encoded(const QString &path);
// The ids as a JSON array, for `IN (SELECT value FROM json_each(?))`: one bound text instead of a
// statement per row.
QByteArray idArray(const QList<ItemId> &ids);
double nowSeconds();

// A read-only connection of its own to an existing database file, for a reader on another thread
// than the storage's; it waits out a passing write lock. Throws StorageError (Open) when the file
// is missing or cannot be opened.
class ReaderConnection : public sqlite::Connection
{
public:
    explicit ReaderConnection(const QString &databasePath);
};

// The item type of a column's raw text, without building a string for it.
std::optional<ItemType> itemTypeOfColumn(const sqlite::StatementUse &use, int column);

// The rows of fetchAll's statement, newest first, into `items`; only those `accept` keeps, when
// given, which looks at the row before anything of it is copied.
void readItems(sqlite::StatementUse &use, int historyLimit, QList<ClipboardItem> &items,
               const std::function<bool(const sqlite::StatementUse &)> &accept = {});

bool isAttachmentType(std::optional<ItemType> type);

} // namespace mopsel::storage
