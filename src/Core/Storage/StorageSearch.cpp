// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>

#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageSupport.h"

namespace mopsel {

namespace {

using sqlite::StatementUse;
using storage::idArray;
using storage::logged;
using storage::ReaderConnection;
using storage::readItems;

// The index keeps the entries of rows a bulk delete keeps for its undo: only rows that exist
// answer.
constexpr char ftsMatchSql[] = "SELECT rowid FROM items_fts WHERE items_fts MATCH ? AND EXISTS "
                               "(SELECT 1 FROM items WHERE items.id = items_fts.rowid);";

// FTS5 query text for terms matched literally: each term one quoted phrase, inner quotes doubled,
// so operators, parentheses, "*" and column filters in what the user typed have no effect.
QString ftsQuery(const QStringList &terms)
{
    QStringList phrases;
    phrases.reserve(terms.size());
    for (const QString &term : terms) {
        QString escaped = term;
        // A NUL would end the query text inside the phrase; SQLite's complaint would then quote
        // the search text into the log.
        escaped.remove(QChar(u'\0'));
        escaped.replace(u'"', QStringLiteral("\"\""));
        phrases.append(u'"' + escaped + u'"');
    }
    return phrases.join(QStringLiteral(" AND "));
}

QByteArray termArray(const QStringList &terms)
{
    QJsonArray list;
    for (const QString &term : terms)
        list.append(term);
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Every row whose stored search text contains every term, among the rows up to `newest`.
QList<ItemId> substringScan(sqlite::Connection &db, const QStringList &terms, qint64 newest)
{
    // One term, the usual short query, is tested directly: parsing the list once per row
    // doubles the time of a scan that already reads the whole table.
    StatementUse use(terms.size() == 1
                         ? db.cached("SELECT id FROM items WHERE id <= ? AND "
                                     "instr(search_blob, ?) > 0;")
                         : db.cached("SELECT id FROM items WHERE id <= ? AND search_blob IS NOT "
                                     "NULL AND NOT EXISTS (SELECT 1 FROM json_each(?) "
                                     "WHERE instr(items.search_blob, value) = 0);"));
    use.bind(1, newest);
    if (terms.size() == 1) {
        use.bind(2, terms.first());
    } else {
        use.bind(2, QString::fromUtf8(termArray(terms)));
    }
    QList<ItemId> ids;
    while (use.step())
        ids.append(ItemId { use.int64(0) });
    return ids;
}

// Rows whose stored search text contains every term, among `among`.
QList<ItemId> substringScanAmong(sqlite::Connection &db, const QStringList &terms,
                                 const QList<ItemId> &among)
{
    if (among.isEmpty())
        return {};
    StatementUse use(terms.size() == 1
                         ? db.cached("SELECT id FROM items WHERE id IN (SELECT value FROM "
                                     "json_each(?)) AND instr(search_blob, ?) > 0;")
                         : db.cached("SELECT id FROM items WHERE id IN (SELECT value FROM "
                                     "json_each(?)) AND search_blob IS NOT NULL AND NOT EXISTS "
                                     "(SELECT 1 FROM json_each(?) WHERE "
                                     "instr(items.search_blob, value) = 0);"));
    const QByteArray ids = idArray(among);
    const QByteArray list = terms.size() == 1 ? QByteArray() : termArray(terms);
    use.bindUtf8(1, ids);
    if (terms.size() == 1)
        use.bind(2, terms.first());
    else
        use.bindUtf8(2, list);
    QList<ItemId> found;
    while (use.step())
        found.append(ItemId { use.int64(0) });
    return found;
}

// Hands each row's head on: SQLite's substr() counts characters, and one more than wanted is
// read to tell a text of exactly `characters` from a longer one.
void passHeads(StatementUse &use, qsizetype characters, const Storage::HeadSink &each)
{
    while (use.step()) {
        QByteArrayView head = use.bytes(1);
        qsizetype count = 0;
        qsizetype last = 0;
        for (qsizetype i = 0; i < head.size(); ++i) {
            if ((uchar(head.at(i)) & 0xC0) != 0x80) {
                ++count;
                last = i;
            }
        }
        const bool whole = count <= characters;
        each(ItemId { use.int64(0) }, whole ? head : head.first(last), whole);
    }
}

qint64 newestRowId(sqlite::Connection &db)
{
    StatementUse use(db.cached("SELECT ifnull(max(id), 0) FROM items;"));
    return use.step() ? use.int64(0) : 0;
}

} // namespace

QList<ClipboardItem> Storage::fetchHistoryMatchingAt(const QString &databasePath, int historyLimit,
                                                     const HistoryQuery &query)
{
    return logged("fetchHistoryMatchingAt(databasePath:historyLimit:query:)", [&] {
        ReaderConnection db(databasePath);
        QList<ClipboardItem> items;
        if (historyLimit == 0)
            return items;
        // The oldest row within the limit, found in the history index alone.
        std::optional<std::pair<double, qint64>> oldest;
        if (historyLimit > 0) {
            StatementUse use(db.cached("SELECT created_at, id FROM items WHERE in_history = 1 AND "
                                       "pinned = 0 ORDER BY created_at DESC, id DESC LIMIT 1 "
                                       "OFFSET ?;"));
            use.bind(1, qint64(historyLimit) - 1);
            if (use.step())
                oldest = std::pair { use.real(0), use.int64(1) };
        }
        QList<QByteArray> substrings;
        for (const QString &term : query.substringTerms)
            substrings.append(term.toUtf8());
        const QByteArray type
            = query.type ? toStorageString(*query.type).toString().toUtf8() : QByteArray();
        const auto accept = [&](const StatementUse &row) {
            if (query.type && row.bytes(1) != QByteArrayView(type))
                return false;
            if (oldest) {
                const double createdAt = row.real(5);
                if (createdAt < oldest->first
                    || (createdAt == oldest->first && row.int64(0) < oldest->second))
                    return false;
            }
            if (substrings.isEmpty() || row.isNull(15))
                return true;
            const QByteArrayView blob = row.bytes(15);
            return std::all_of(substrings.cbegin(), substrings.cend(),
                               [blob](const QByteArray &term) { return blob.contains(term); });
        };
        // The full-text index finds a long term's rows; terms too short for it read every row.
        if (!query.ftsTerms.isEmpty()) {
            StatementUse use(db.cached(
                "SELECT " MOPSEL_ITEM_COLUMNS ", search_blob FROM items WHERE id IN (SELECT rowid "
                "FROM items_fts WHERE items_fts MATCH ?) AND in_history = 1 AND pinned = 0;"));
            use.bind(1, ftsQuery(query.ftsTerms));
            readItems(use, 0, items, accept);
        } else {
            StatementUse use(db.cached(
                "SELECT " MOPSEL_ITEM_COLUMNS ", search_blob FROM items WHERE in_history = 1 AND "
                "pinned = 0;"));
            readItems(use, 0, items, accept);
        }
        db.releaseMemory();
        return items;
    });
}

QSet<ItemId> Storage::ftsMatchIDs(const QStringList &terms)
{
    const QList<ItemId> ids = ftsMatchIDList(terms);
    return QSet<ItemId>(ids.cbegin(), ids.cend());
}

QList<ItemId> Storage::ftsMatchIDList(const QStringList &terms)
{
    if (terms.isEmpty())
        return {};
    return logged("ftsMatchIDs(terms:)", [&] {
        StatementUse use(requireDB().cached(ftsMatchSql));
        use.bind(1, ftsQuery(terms));
        QList<ItemId> ids;
        while (use.step())
            ids.append(ItemId { use.int64(0) });
        return ids;
    });
}

Storage::SubstringMatches Storage::ftsMatchIDsAt(const QString &databasePath,
                                                 const QStringList &terms)
{
    return logged("ftsMatchIDsAt(databasePath:terms:)", [&] {
        ReaderConnection db(databasePath);
        // Read first: a row added meanwhile has a larger id and is left to the caller.
        SubstringMatches matches;
        matches.newest = ItemId { newestRowId(db) };
        if (terms.isEmpty())
            return matches;
        StatementUse use(db.cached(ftsMatchSql));
        use.bind(1, ftsQuery(terms));
        while (use.step())
            matches.ids.append(ItemId { use.int64(0) });
        return matches;
    });
}

Storage::SubstringMatches Storage::substringMatchIDsAt(const QString &databasePath,
                                                       const QStringList &terms)
{
    return logged("substringMatchIDsAt(databasePath:terms:)", [&] {
        ReaderConnection db(databasePath);
        // Read first: a row added during the scan has a larger id and is left to the caller.
        SubstringMatches matches;
        matches.newest = ItemId { newestRowId(db) };
        matches.ids = substringScan(db, terms, matches.newest.value);
        return matches;
    });
}

Storage::SubstringMatches Storage::substringMatchIDsAmongAt(const QString &databasePath,
                                                            const QStringList &terms,
                                                            const QList<ItemId> &among)
{
    return logged("substringMatchIDsAmongAt(databasePath:terms:among:)", [&] {
        ReaderConnection db(databasePath);
        SubstringMatches matches;
        matches.newest = ItemId { newestRowId(db) };
        matches.ids = substringScanAmong(db, terms, among);
        return matches;
    });
}

QList<ItemId> Storage::substringMatchIDsAmong(const QStringList &terms, const QList<ItemId> &among)
{
    return logged("substringMatchIDsAmong(terms:among:)",
                  [&] { return substringScanAmong(requireDB(), terms, among); });
}

void Storage::readSearchHeadsAt(const QString &databasePath, qsizetype characters,
                                const HeadSink &each)
{
    logged("readSearchHeadsAt(databasePath:characters:)", [&] {
        ReaderConnection db(databasePath);
        {
            StatementUse use(db.cached("SELECT id, substr(search_blob, 1, ?) FROM items WHERE "
                                       "search_blob IS NOT NULL ORDER BY id DESC;"));
            use.bind(1, qint64(characters) + 1);
            passHeads(use, characters, each);
        }
        db.releaseMemory();
    });
}

void Storage::readSearchHeads(const QList<ItemId> &ids, qsizetype characters, const HeadSink &each)
{
    if (ids.isEmpty())
        return;
    logged("readSearchHeads(ids:characters:)", [&] {
        StatementUse use(requireDB().cached(
            "SELECT id, substr(search_blob, 1, ?) FROM items WHERE id IN (SELECT value FROM "
            "json_each(?)) AND search_blob IS NOT NULL;"));
        use.bind(1, qint64(characters) + 1);
        const QByteArray list = idArray(ids);
        use.bindUtf8(2, list);
        passHeads(use, characters, each);
    });
}

} // namespace mopsel
