// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSet>

#include "Core/Storage/Storage.h"
#include "StorageFixture.h"

namespace mopsel {
namespace {

using test::RawDatabase;

// The lookups of the item database, on a storage of a temporary data folder.
class StorageSearch : public test::StorageFixture
{
protected:
    // The base class prepares the data folder first; the storage is then opened for each test, so
    // the tests can call storage() and addText() straight away.
    void SetUp() override
    {
        test::StorageFixture::SetUp();
        open();
    }
};

TEST_F(StorageSearch, FullTextMatchQuotesEveryTerm)
{
    Storage &search = storage();
    // The texts contain words and signs that full-text query syntax gives a meaning to: AND, OR,
    // NEAR, the star, the colon and the double quote.
    const ItemId plain = addText(QStringLiteral("hello AND goodbye"));
    const ItemId quote = addText(QStringLiteral("she said \"hi there\" to me"));
    const ItemId ops = addText(QStringLiteral("a-b* OR c:d NEAR(x)"));
    const ItemId chinese = addText(QStringLiteral("剪貼簿管理工具"));

    struct Case
    {
        const char *name;
        QStringList terms;
        QSet<ItemId> expected;
    };
    // Unquoted, a term such as "hello AND" would be a broken query and "c:d" a column filter; here
    // each must be looked up as plain text. Several terms narrow the result: "hello" and "there"
    // occur in different rows, so together they find none. No terms give an empty set, not every
    // row.
    const Case cases[] = {
        { "an operator word at the end", { QStringLiteral("hello AND") }, { plain } },
        { "a lone double quote", { QStringLiteral("\"") }, {} },
        { "a phrase with inner quotes", { QStringLiteral("said \"hi") }, { quote } },
        { "a hyphen, a star and a column filter", { QStringLiteral("a-b* OR c:d") }, { ops } },
        { "NEAR with a parenthesis", { QStringLiteral("NEAR(x") }, { ops } },
        { "two terms must both match",
          { QStringLiteral("hello"), QStringLiteral("goodbye") },
          { plain } },
        { "two terms, one missing", { QStringLiteral("hello"), QStringLiteral("there") }, {} },
        { "Chinese folded to Simplified", { QStringLiteral("剪贴簿") }, { chinese } },
        { "Chinese inside a word", { QStringLiteral("管理工") }, { chinese } },
        { "two characters match nothing", { QStringLiteral("he") }, {} },
        { "no terms at all", {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search.ftsMatchIDs(c.terms), c.expected);
    }
}

// What a search during the history's load reads ahead: history rows only (not pinned), within
// the limit, by index phrase, stored text and type; a row without a stored text is kept.
TEST_F(StorageSearch, HistoryMatchesKeepWhatASearchMayFind)
{
    Storage &s = storage();
    // The rising times fix the order of the results: a larger number is newer.
    const ItemId oldest = addText(QStringLiteral("apple pie oldest"), 1.0);
    const ItemId pie = addText(QStringLiteral("apple pie"), 2.0);
    const ItemId tart = addText(QStringLiteral("apple tart"), 3.0);
    const ItemId link = addText(QStringLiteral("https://apple.example/pie"), 4.0);
    const ItemId pinned = addText(QStringLiteral("pinned apple pie"), 5.0);
    const ItemId gone = addText(QStringLiteral("apple pie out of the history"), 6.0);
    const ItemId unindexed = addText(QStringLiteral("apple crumble"), 7.0);
    s.updatePinned(pinned, true);
    // These states are written straight into the table, past the storage, to get rows with exactly
    // one property changed each.
    RawDatabase db(databasePath());
    db.exec(QStringLiteral("UPDATE items SET type = 'url' WHERE id = %1;").arg(link.value));
    db.exec(QStringLiteral("UPDATE items SET in_history = 0 WHERE id = %1;").arg(gone.value));
    db.exec(
        QStringLiteral("UPDATE items SET search_blob = NULL WHERE id = %1;").arg(unindexed.value));

    struct Case
    {
        const char *name;
        Storage::HistoryQuery query;
        // Counts the history rows looked at, not the matches; -1 looks at all of them.
        int limit;
        QList<ItemId> expected; // newest first
    };
    // With limit 3 the newest history rows are unindexed (7.0), link (4.0) and tart (3.0), as
    // pinned and gone do not count. Only link holds "pie"; counting matches instead would have
    // added pie and oldest. The row without a stored text passes the "ta" case because nothing
    // rules it out, but drops out once an index phrase is asked for.
    const QList<Case> cases = {
        { "an index phrase", { .ftsTerms = { QStringLiteral("pie") } }, -1, { link, pie, oldest } },
        { "a short stored term, and a row without a stored text",
          { .substringTerms = { QStringLiteral("ta") } },
          -1,
          { unindexed, tart } },
        { "both",
          { .ftsTerms = { QStringLiteral("apple") }, .substringTerms = { QStringLiteral("pi") } },
          -1,
          { link, pie, oldest } },
        { "a type",
          { .ftsTerms = { QStringLiteral("apple") }, .type = ItemType::url },
          -1,
          { link } },
        { "within the newest three", { .ftsTerms = { QStringLiteral("pie") } }, 3, { link } },
        { "no limit left", { .ftsTerms = { QStringLiteral("pie") } }, 0, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ItemId> ids;
        // A static call that gets the database's path, so it works without the fixture's storage
        // object.
        for (const ClipboardItem &item :
             Storage::fetchHistoryMatchingAt(databasePath(), c.limit, c.query))
            ids.append(item.id);
        // Lists, not sets: the order newest first is checked too.
        EXPECT_EQ(ids, c.expected);
    }
}

} // namespace
} // namespace mopsel
