// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include <sqlite3.h>

#include <QFileInfo>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHasher.h"
#include "StorageFixture.h"
#include "support/StoredTexts.h"

namespace mopsel {
namespace {

using test::RawDatabase;
using test::StorageLogCapture;

// Checks a SQLite-backed item store from both of its sides: what its calls return and what they
// leave in the columns. The fixture opens a store before the body of a test runs, and the body
// then writes through storage(). Results are read back either as loaded items or by column(),
// which asks the database file over a separate connection and so sees committed rows. Separate
// connections also plant values, a trigger or a lock, to show how the store copes with what others
// left there. A few tests name row ids such as 1, 2 or 3 literally, so they depend on the order of
// their own inserts.
QVariant sqlInt(qint64 value)
{
    // The explicit type makes a bare literal such as 1 a 64-bit variant, the same type that an
    // id's value gives.
    return QVariant::fromValue<qint64>(value);
}

class StorageOperations : public test::StorageFixture
{
protected:
    // The base set-up has to come before open(), and open() before the test body, which uses
    // storage() from its first lines.
    void SetUp() override
    {
        test::StorageFixture::SetUp();
        open();
    }

    // The name is pasted into the statement as it stands, so a caller may pass a whole SQL
    // expression, such as two columns joined with ||, and not just a column. It must hold no %1 or
    // %2 of its own, because the id is filled in by a second arg() call that would replace those
    // too.
    QVariant column(ItemId id, const QString &name)
    {
        // A new connection for each call reads what is committed at that moment and keeps no lock
        // or open statement behind for the next step of the test.
        RawDatabase db(databasePath(), true);
        return db.scalar(
            QStringLiteral("SELECT %1 FROM items WHERE id = %2").arg(name).arg(id.value));
    }
};

// Makes SQLite's allocations fail past the memory in use plus a little, for the lifetime of the
// guard: a read that needs more than that fails in the middle of its statement.
class HeapLimit
{
public:
    // The headroom is in bytes and is added to what SQLite holds at this moment, so the guard
    // belongs directly before the reads that are to fail. The limit counts for the whole process
    // and not for one connection.
    explicit HeapLimit(sqlite3_int64 headroom)
        : m_previous(sqlite3_hard_heap_limit64(-1))
    {
        // The old limit is already saved here, since the initializer with -1 only asks for it and
        // changes nothing.
        sqlite3_hard_heap_limit64(sqlite3_memory_used() + headroom);
    }
    // Running on scope exit, this also restores the limit when an exception leaves the block;
    // otherwise later tests in the process would run short of memory.
    ~HeapLimit() { sqlite3_hard_heap_limit64(m_previous); }
    // A copy would restore the saved limit a second time, possibly while another guard is in
    // force.
    HeapLimit(const HeapLimit &) = delete;
    HeapLimit &operator=(const HeapLimit &) = delete;

private:
    sqlite3_int64 m_previous;
};

// One insert is followed through the index and the loaded item, with no step in between to refresh
// either.
TEST_F(StorageOperations, InsertReturnsTheIdAndTheIndexFindsItAtOnce)
{
    Storage &s = storage();
    const ItemId id = s.insert({ .type = ItemType::url,
                                 .content = QStringLiteral("https://Example.org/Page"),
                                 .preview = QStringLiteral("https://Example.org/Page"),
                                 .hash = QStringLiteral("abc"),
                                 .createdAt = 1234.5,
                                 .appBundleID = QStringLiteral("org.mozilla.firefox"),
                                 .appName = QStringLiteral("Firefox") });
    EXPECT_EQ(id, ItemId { 1 });
    // The term is three letters from the middle of "Example", so the index has to match inside
    // words and not only at their start.
    EXPECT_EQ(s.ftsMatchIDs({ QStringLiteral("ple") }), QSet<ItemId>({ id }));
    // Neither the content nor the preview has this word. It is found through the application's
    // fields, and in another case than the one stored.
    EXPECT_EQ(s.ftsMatchIDs({ QStringLiteral("FIREFOX") }), QSet<ItemId>({ id }));

    const std::optional<ClipboardItem> item = fetchById(id);
    ASSERT_TRUE(item);
    // Fields not set below keep their defaults, so the comparison of whole items also shows that a
    // new row loads with nothing else filled in.
    ClipboardItem expected;
    expected.id = id;
    expected.type = ItemType::url;
    expected.content = QStringLiteral("https://Example.org/Page");
    expected.preview = expected.content;
    expected.hash = QStringLiteral("abc");
    expected.createdAt = 1234.5;
    expected.setAppBundleID(QStringLiteral("org.mozilla.firefox"));
    expected.setAppName(QStringLiteral("Firefox"));
    EXPECT_EQ(*item, expected);
}

// The hash column keeps exactly the text written, whichever form the loaded item holds it in:
// digests and manual identities compactly, older or odd values as they are.
TEST_F(StorageOperations, HashesComeBackAsTheTextInTheColumn)
{
    Storage &s = storage();
    const QString digest
        = ContentHasher::hash(CapturedContent::text(QStringLiteral("x"))).toString();
    const QString manual = QStringLiteral("manual-0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Beside the two regular forms stand near misses: other letter case, a manual identity one
    // character short, and the manual prefix before a digest. A parser that took one of these for
    // the regular form would give back a different text.
    const QStringList spellings = {
        digest,
        digest.toUpper(),
        manual,
        manual.toLower(),
        manual.left(manual.size() - 1),
        QStringLiteral("hash-short"),
        QStringLiteral("剪貼簿"),
        QStringLiteral("manual-") + digest,
    };
    for (const QString &text : spellings) {
        SCOPED_TRACE(text.toStdString());
        const ItemId id = s.insert({ .type = ItemType::text,
                                     .content = text,
                                     .preview = text,
                                     .hash = text,
                                     .createdAt = 1000.0,
                                     .appBundleID = std::nullopt,
                                     .appName = std::nullopt });
        EXPECT_EQ(column(id, QStringLiteral("hash")).toString(), text);
        const std::optional<ClipboardItem> item = fetchById(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->hash.toString(), text);
        // The loaded hash must also equal one built straight from the text, so that comparing
        // hashes does not depend on where they came from.
        EXPECT_EQ(item->hash, ContentHash(text));

        // Written by another program (or an older Mopsel) and changed back through the storage.
        RawDatabase(databasePath())
            .exec(QStringLiteral("UPDATE items SET hash = '%1' WHERE id = %2")
                      .arg(text.toUpper(), QString::number(id.value)));
        // The spelling changed from outside has to come back as written, and not in the case in
        // which the item was first stored.
        EXPECT_EQ(fetchById(id)->hash.toString(), text.toUpper());
        // The item was loaded before the outside change, so its hash still has the first spelling,
        // and writing it must restore exactly that text.
        s.updateHash(id, item->hash);
        EXPECT_EQ(column(id, QStringLiteral("hash")).toString(), text);
    }
}

// All cases run in turn on one row, and some need the state left by an earlier one, so their order
// matters.
TEST_F(StorageOperations, OneRowUpdatesWriteTheirColumn)
{
    Storage &s = storage();
    const ItemId id = addText(QStringLiteral("original"));
    const CategoryId category = s.insertCategory({ .name = QStringLiteral("C"),
                                                   .colorHex = QStringLiteral("#68B5F5"),
                                                   .sortOrder = 0 })
                                    .id;
    // The column is any SQL expression that column() accepts, which lets one case check several
    // columns in a single value.
    struct Case
    {
        const char *name;
        std::function<void()> run;
        QString column;
        QVariant expected;
    };
    // A title, media data and a category are set before the cases that clear them, so that NULL
    // proves a write and not a default. An order of 3000000000 does not fit in 32 bits and is
    // stored as 2147483647. The last case updates an id that does not exist and then expects the
    // "P" which the rich text case left in the preview of the real row.
    const Case cases[] = {
        { "content and preview",
          [&] {
              s.updateContent(id,
                              { .content = QStringLiteral("c2"), .preview = QStringLiteral("p2") });
          },
          QStringLiteral("content || '/' || preview"), QStringLiteral("c2/p2") },
        { "preview", [&] { s.updatePreview(id, QStringLiteral("p3")); }, QStringLiteral("preview"),
          QStringLiteral("p3") },
        { "hash", [&] { s.updateHash(id, QStringLiteral("h2")); }, QStringLiteral("hash"),
          QStringLiteral("h2") },
        { "search text", [&] { s.updateSearchBlob(id, QStringLiteral("blob")); },
          QStringLiteral("search_blob"), QStringLiteral("blob") },
        { "title", [&] { s.updateTitle(id, QStringLiteral("T")); }, QStringLiteral("title"),
          QStringLiteral("T") },
        { "no title is NULL", [&] { s.updateTitle(id, std::nullopt); }, QStringLiteral("title"),
          QVariant() },
        { "media data", [&] { s.updateMediaMeta(id, QStringLiteral("{}")); },
          QStringLiteral("media_meta"), QStringLiteral("{}") },
        { "no media data", [&] { s.updateMediaMeta(id, std::nullopt); },
          QStringLiteral("media_meta"), QVariant() },
        { "category", [&] { s.updateCategory(id, category); }, QStringLiteral("category_id"),
          sqlInt(category.value) },
        { "no category", [&] { s.updateCategory(id, std::nullopt); }, QStringLiteral("category_id"),
          QVariant() },
        { "pinned", [&] { s.updatePinned(id, true); }, QStringLiteral("pinned"), sqlInt(1) },
        { "unpinned", [&] { s.updatePinned(id, false); }, QStringLiteral("pinned"), sqlInt(0) },
        { "pin order", [&] { s.updatePinOrder(id, 7); }, QStringLiteral("pin_order"), sqlInt(7) },
        { "sort order clamped high", [&] { s.updateSortOrder(id, 3000000000LL); },
          QStringLiteral("sort_order"), sqlInt(2147483647) },
        { "sort order clamped low", [&] { s.updateSortOrder(id, -3000000000LL); },
          QStringLiteral("sort_order"), sqlInt(-2147483648LL) },
        { "out of the history", [&] { s.markRemovedFromHistory(id); }, QStringLiteral("in_history"),
          sqlInt(0) },
        { "back in the history", [&] { s.restoreToHistory(id); }, QStringLiteral("in_history"),
          sqlInt(1) },
        { "touch", [&] { s.touch(id, 99.25); }, QStringLiteral("created_at"), 99.25 },
        { "to rich text",
          [&] {
              s.convertToRichText(id,
                                  { .content = QStringLiteral("/f.rtf"),
                                    .preview = QStringLiteral("P"),
                                    .hash = QStringLiteral("H") });
          },
          QStringLiteral("type || content || preview || hash"), QStringLiteral("rtf/f.rtfPH") },
        { "no such row is no error", [&] { s.updatePreview(ItemId { 999 }, QStringLiteral("x")); },
          QStringLiteral("preview"), QStringLiteral("P") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // For the rich text case the joined value is "rtf", "/f.rtf", "P" and "H" without
        // separators, giving "rtf/f.rtfPH".
        EXPECT_EQ(column(id, c.column), c.expected);
    }
}

// A flag is compared with 1 when it is read, so another non-zero number counts as not set.
TEST_F(StorageOperations, FlagsReadBackAsTrueOnlyForOne)
{
    const ItemId id = addText(QStringLiteral("odd flags"));
    const CategoryId category = storage()
                                    .insertCategory({ .name = QStringLiteral("C"),
                                                      .colorHex = QStringLiteral("#68B5F5"),
                                                      .sortOrder = 0 })
                                    .id;
    storage().updateCategory(id, category);
    // The literal id 1 is the row added above, the first in this database. The value 2 would pass
    // a plain test for non-zero, which is what sets the two ways of reading apart.
    RawDatabase(databasePath())
        .exec(QStringLiteral("UPDATE items SET pinned = 2, in_history = 1 WHERE id = 1"));
    const std::optional<ClipboardItem> item = fetchById(id);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->pinned);
    EXPECT_TRUE(item->inHistory);
}

// None is NULL, an empty text is '' and both come back as they went in, through every way a row
// is written (a new capture, an undone delete, the one-column updates) and the list load.
TEST_F(StorageOperations, OptionalTextsComeBackAsNoneEmptyOrText)
{
    Storage &s = storage();
    // The middle state is an optional that does hold a value, though a null QString. It has to be
    // stored as '' and must not slip into NULL.
    const OptionalText states[] = { std::nullopt, QString(), QStringLiteral("text") };
    const char *const stateNames[] = { "none", "empty", "text" };
    const char *const typeOfState[] = { "null", "text", "text" };
    // The order has to match the numbers given to state() below: field 0 is the bundle id, 1 the
    // name, 2 the title and 3 the media data.
    const QString columns[] = { QStringLiteral("app_bundle_id"), QStringLiteral("app_name"),
                                QStringLiteral("title"), QStringLiteral("media_meta") };
    // Each row holds a different state in each field, and the rows between them hold all three
    // in every field, so the load's sharing of repeated source names meets every neighbour.
    QList<ClipboardItem> written;
    for (int row = 0; row < 6; ++row) {
        // Row 0 gets none, empty, text, none for its four fields, and row 1 gets empty, text,
        // none, empty. Over rows 0, 2 and 4 each field passes through all three states by way of
        // reinsert(), and over rows 1, 3 and 5 by way of insert().
        const auto state = [&](int field) { return states[(row + field) % 3]; };
        ClipboardItem item;
        item.id = ItemId { 100 + row };
        item.type = ItemType::text;
        item.content = QStringLiteral("content %1").arg(row);
        item.preview = item.content;
        item.hash = QStringLiteral("hash-%1").arg(row);
        item.createdAt = 50.5 + row;
        item.setAppBundleID(state(0));
        item.setAppName(state(1));
        item.title = state(2);
        item.mediaMeta = state(3);
        item.sortOrder = row;
        if (row % 2 == 0) {
            // This way keeps the item's own id and writes all its fields in one call, as the
            // comparison with the loaded item later requires.
            s.reinsert(item);
        } else {
            // A new capture carries no title, media data or order, so those follow as one-column
            // updates, and the id set above gives way to the one the database chose.
            const ItemId id = s.insert({ .type = item.type,
                                         .content = item.content,
                                         .preview = item.preview,
                                         .hash = item.hash,
                                         .createdAt = item.createdAt,
                                         .appBundleID = item.appBundleID(),
                                         .appName = item.appName() });
            item.id = id;
            s.updateTitle(id, item.title);
            s.updateMediaMeta(id, item.mediaMeta);
            s.updateSortOrder(id, item.sortOrder);
        }
        written.append(item);
    }
    for (int row = 0; row < written.size(); ++row) {
        const ClipboardItem &item = written.at(row);
        SCOPED_TRACE(item.content.toString().toStdString());
        for (int field = 0; field < 4; ++field) {
            const int index = (row + field) % 3;
            // The type is read beside the value because coalesce turns NULL into an empty text:
            // none reads as "null/", empty as "text/" and text as "text/text". Without coalesce
            // the whole joined expression would be NULL for none.
            const QString stored
                = column(item.id, QStringLiteral("typeof(%1) || '/' || coalesce(%1, '')")
                                      .arg(columns[field]))
                      .toString();
            EXPECT_EQ(stored, QString::fromLatin1(typeOfState[index]) + u'/'
                                  + states[index].value_or(QString()))
                << stateNames[index] << " in " << columns[field].toStdString();
        }
    }
    // With their stored texts: the list holds none of a plain text's words.
    const QList<ClipboardItem> loaded = test::withStoredTexts(s, s.fetchAll(100));
    ASSERT_EQ(loaded.size(), written.size());
    for (const ClipboardItem &item : std::as_const(written)) {
        // The list comes newest first while the rows were written with rising times, so each item
        // is looked up by its id and not by position.
        const auto found = std::find_if(loaded.cbegin(), loaded.cend(),
                                        [&](const ClipboardItem &l) { return l.id == item.id; });
        ASSERT_NE(found, loaded.cend());
        EXPECT_EQ(*found, item) << item.content.toString().toStdString();
        // Items that compare equal must also hash equally, or sets and hash tables would miss
        // them.
        EXPECT_EQ(qHash(*found), qHash(item)) << item.content.toString().toStdString();
    }
}

// Categories count up from 1; the one row id an item's "no category" is held as is refused where
// a database written elsewhere holds it, so nothing filed there reads as filed elsewhere.
TEST_F(StorageOperations, TheRowIdKeptForNoCategoryIsNeverReadAsACategory)
{
    const ItemId id = addText(QStringLiteral("filed oddly"));
    // The sum gives the smallest 64-bit integer. It is planted both as a category's own id and as
    // an item's reference to it, so the link is valid within the database and only the reading can
    // refuse it.
    RawDatabase(databasePath())
        .exec(QStringLiteral("INSERT INTO categories (id, name, color, sort_order) VALUES "
                             "(-9223372036854775807 - 1, 'Odd', '#68B5F5', 0);"
                             "UPDATE items SET category_id = -9223372036854775807 - 1 "
                             "WHERE id = %1;")
                  .arg(id.value));
    // The category is left out of the list as well, which keeps the list consistent with the item
    // that reads as unfiled.
    EXPECT_TRUE(storage().fetchCategories().isEmpty());
    const std::optional<ClipboardItem> item = fetchById(id);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->categoryID.has_value());
}

// The list holds none of a plain text's words, so the load reads of its content only whether it
// is empty (a preview tells, else its first character); the other types' contents are read whole.
TEST_F(StorageOperations, ALoadTellsAPlainTextsContentOnlyByWhetherItIsEmpty)
{
    const struct
    {
        const char *name;
        const char *set;
        ItemType type;
        // The value expected in contentIsHead: true where the row has words that the loaded item
        // does not carry.
        bool held;
        QString content;
    } cases[] = {
        { "text with a preview", "", ItemType::text, true, QString() },
        { "text of white space, no preview", "content = '   ', preview = ''", ItemType::text, true,
          QString() },
        { "empty text", "content = '', preview = ''", ItemType::text, false, QString() },
        { "link", "type = 'url', content = 'https://example.org/a', preview = 'example.org'",
          ItemType::url, false, QStringLiteral("https://example.org/a") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ItemId id
            = addText(QStringLiteral("a note of a few words: %1").arg(QLatin1StringView(c.name)));
        // An empty string means that the row stays as addText wrote it, with its preview in place.
        // The white space case clears the preview, so only the content itself can tell that the
        // row is not empty.
        if (*c.set)
            RawDatabase(databasePath())
                .exec(QStringLiteral("UPDATE items SET %1 WHERE id = %2;")
                          .arg(QLatin1StringView(c.set))
                          .arg(id.value));
        // The list load and the fetch of a single item must agree on what they leave out.
        for (const std::optional<ClipboardItem> &item :
             { fetchById(id), storage().fetchItem(id) }) {
            ASSERT_TRUE(item);
            EXPECT_EQ(item->type, c.type);
            EXPECT_EQ(item->contentIsHead, c.held);
            // A plain text loads with empty content whether or not its row has words, so the flag
            // checked above is what tells the two apart. A link has its full address here.
            EXPECT_EQ(item->content.toString(), c.content);
        }
    }
}

// A whole text for a worker thread, through a connection of its own: read by the row's id only
// while the row still holds the content of the hash asked for (a restore or an edit may have
// replaced it meanwhile), its characters counted slice by slice, its size known without it.
TEST_F(StorageOperations, AWholeTextIsReadElsewhereOnlyWhileItsRowHoldsTheSameContent)
{
    // Each repeat is 15 characters but 21 bytes in UTF-8, which makes 3000001 characters and
    // 4200003 bytes with the last one. A count that took bytes for characters, or split a
    // character between two slices, would not come out right.
    const QString text
        = QStringLiteral("第一行 first line\n").repeated(200000) + QStringLiteral("尾");
    const ItemId id = addText(text);
    // This must be the hash that addText gave the row, since the calls below return nothing for
    // another one.
    const ContentHash hash = QStringLiteral("hash-") + text;
    const QString path = databasePath();

    EXPECT_EQ(storage().contentBytes(id), text.toUtf8().size());
    const std::optional<Storage::StoredTexts> read = Storage::fetchStoredTextsAt(path, id, hash);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->content, text.toUtf8());
    // The preview is cut at 500 characters and only then encoded, so the number of its bytes is
    // larger than 500.
    EXPECT_EQ(read->preview, text.trimmed().left(500).toUtf8());
    // The expected count is in code points, not in the UTF-16 units that QString::size() gives.
    EXPECT_EQ(Storage::contentCharactersAt(path, id, hash), text.toUcs4().size());

    const struct
    {
        const char *name;
        ItemId id;
        ContentHash hash;
    } refused[] = {
        { "another content's hash", id, QStringLiteral("hash-of-an-edit") },
        { "no such row", ItemId { id.value + 100 }, hash },
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // A mismatch comes back as an empty optional and not as an exception, the same for a
        // changed row as for a missing one.
        EXPECT_FALSE(Storage::fetchStoredTextsAt(path, c.id, c.hash));
        EXPECT_FALSE(Storage::contentCharactersAt(path, c.id, c.hash));
    }
    EXPECT_FALSE(storage().contentBytes(ItemId { id.value + 100 }));
}

// The program numbers orders by one from 0 and a backup holds them in 32 bits; an order written
// beyond that elsewhere reads as the nearest one, keeping its place before or after the others.
TEST_F(StorageOperations, OrdersBeyondThirtyTwoBitsReadAsTheNearestOne)
{
    const struct
    {
        const char *stored;
        qint32 read;
    } cases[] = {
        { "1099511627776", std::numeric_limits<qint32>::max() },
        { "-1099511627776", std::numeric_limits<qint32>::min() },
        { "-2147483648", std::numeric_limits<qint32>::min() },
        { "-7", -7 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        const ItemId id = addText(QStringLiteral("ordered %1").arg(QLatin1StringView(c.stored)));
        // Both columns are written outside the storage, because updateSortOrder() would clamp the
        // value before it reached the row.
        RawDatabase(databasePath())
            .exec(QStringLiteral("UPDATE items SET sort_order = %1, pin_order = %1 WHERE id = %2;")
                      .arg(QLatin1StringView(c.stored))
                      .arg(id.value));
        const std::optional<ClipboardItem> item = fetchById(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->sortOrder, c.read);
        EXPECT_EQ(item->pinOrder, c.read);
    }
}

// The limit counts only the newest rows of the history; pinned and filed rows come on top of it,
// however old they are.
TEST_F(StorageOperations, FetchAllKeepsTheNewestHistoryAndEveryPinnedOrFiledRow)
{
    Storage &s = storage();
    const CategoryId category = s.insertCategory({ .name = QStringLiteral("C"),
                                                   .colorHex = QStringLiteral("#68B5F5"),
                                                   .sortOrder = 0 })
                                    .id;
    // These two get the oldest times, so that by age alone they would be the first to fall outside
    // the limit.
    const ItemId oldPinned = addText(QStringLiteral("old pinned"), 1.0);
    const ItemId oldFiled = addText(QStringLiteral("old filed"), 2.0);
    s.updatePinned(oldPinned, true);
    s.updateCategory(oldFiled, category);
    s.transaction([&] {
        for (int i = 0; i < 30; ++i)
            addText(QStringLiteral("history %1").arg(i), 100.0 + i);
    });
    // Two rows at the same time: the larger id comes first.
    const ItemId tieA = addText(QStringLiteral("tie a"), 500.0);
    const ItemId tieB = addText(QStringLiteral("tie b"), 500.0);

    QList<ClipboardItem> items = s.fetchAll(5);
    // Five rows within the limit and the two kept ones make seven: the tied pair, then history 29,
    // 28 and 27, then the filed row of time 2 and the pinned row of time 1.
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0].id, tieB);
    EXPECT_EQ(items[1].id, tieA);
    EXPECT_EQ(test::storedContent(s, items[2]), QStringLiteral("history 29"));
    EXPECT_EQ(items[5].id, oldFiled);
    EXPECT_EQ(items[6].id, oldPinned);

    // A limit of zero means no history at all and not an unlimited list, and the kept rows still
    // come back.
    items = s.fetchAll(0);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, oldFiled);
}

// Rows are added in a scattered order of times, so a load that followed the ids would give a
// different list.
TEST_F(StorageOperations, FetchAllOrdersNewestFirstWhateverTheIdOrder)
{
    Storage &s = storage();
    QList<std::pair<double, qint64>> expected;
    s.transaction([&] {
        for (int i = 0; i < 200; ++i) {
            // Times out of step with the ids, with ties.
            const double time = double((i * 37) % 50);
            expected.append({ time, addText(QStringLiteral("item %1").arg(i), time).value });
        }
    });
    // Pairs compare by time and then by id, so sorting them downwards puts the larger id first
    // among equal times, the rule that fetchAll has to follow.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    QList<std::pair<double, qint64>> loaded;
    for (const ClipboardItem &item : s.fetchAll(1000))
        loaded.append({ item.createdAt, item.id.value });
    EXPECT_EQ(loaded, expected);
}

// A single row that cannot be understood is left out and the rest still load, unlike a read that
// fails, which throws.
TEST_F(StorageOperations, FetchAllSkipsUnreadableRows)
{
    addText(QStringLiteral("good"));
    addText(QStringLiteral("bad type"));
    // Type names are matched with their case, so 'TEXT' is no known type. Id 2 is the second row
    // added above.
    RawDatabase(databasePath())
        .exec(QStringLiteral("UPDATE items SET type = 'TEXT' WHERE id = 2;"));
    const QList<ClipboardItem> items = storage().fetchAll(10);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(test::storedContent(storage(), items[0]), QStringLiteral("good"));
}

// A read that fails half-way is an error, never a shorter list: the history model would take the
// missing items as gone and de-duplication would later copy them again.
TEST_F(StorageOperations, AFailingReadThrowsInsteadOfReturningFewerItems)
{
    Storage &s = storage();
    s.transaction([&] {
        // The contents come to more than 1.2 million characters against a headroom of 65536 bytes,
        // so the list cannot be read within the limit.
        for (int i = 0; i < 3000; ++i)
            addText(QStringLiteral("row %1 ").arg(i) + QString(400, u'x'), i);
    });
    // Declared outside the block, the capture outlives the limit and can be examined once memory
    // is available again.
    StorageLogCapture log;
    {
        HeapLimit limit(64 * 1024);
        EXPECT_THROW(s.fetchAll(100000), StorageError);
        EXPECT_THROW(s.pruneOverflow(10), StorageError);
    }
    EXPECT_FALSE(log.lines().isEmpty());
    // With the limit lifted the same connection reads everything, and the count of 3000 also shows
    // that the failed prune removed nothing.
    EXPECT_EQ(s.fetchAll(100000).size(), 3000);
}

// Covers the order of the list, the one-column changes and the difference between the order that
// an insert returns and the one that is read back.
TEST_F(StorageOperations, CategoriesComeBackInTabOrder)
{
    Storage &s = storage();
    const Category b = s.insertCategory(
        { .name = QStringLiteral("B"), .colorHex = QStringLiteral("#68B5F5"), .sortOrder = 2 });
    const Category a = s.insertCategory({ .name = QStringLiteral("A"),
                                          .colorHex = QStringLiteral("#F08E8E"),
                                          .sortOrder = 5000000000LL });
    const Category c = s.insertCategory(
        { .name = QStringLiteral("C"), .colorHex = QStringLiteral("#FFBCA1"), .sortOrder = 2 });
    // The returned category repeats the order it was given, beyond 32 bits; the limit shows only
    // after a fetch, in the last check below.
    EXPECT_EQ(a.sortOrder, 5000000000LL);
    s.renameCategory(c.id, QStringLiteral("See"));
    s.setCategoryColor(c.id, QStringLiteral("#2AC4CC"));
    // B and C both started at 2. Moving B to 9 makes the expected order C at 2, B at 9 and A at
    // the clamped 2147483647.
    s.updateCategorySortOrder(b.id, 9);

    const QList<Category> categories = s.fetchCategories();
    ASSERT_EQ(categories.size(), 3);
    EXPECT_EQ(categories[0],
              (Category { c.id, QStringLiteral("See"), QStringLiteral("#2AC4CC"), 2 }));
    EXPECT_EQ(categories[1].id, b.id);
    EXPECT_EQ(categories[2].id, a.id);
    EXPECT_EQ(categories[2].sortOrder, 2147483647);
}

// A batch takes effect as a whole: either all its rows change or none does.
TEST_F(StorageOperations, BatchesRunInOneTransaction)
{
    Storage &s = storage();
    const ItemId a = addText(QStringLiteral("a"));
    const ItemId b = addText(QStringLiteral("b"));
    const ItemId c = addText(QStringLiteral("c"));
    s.updateSortOrders({ { a, 3 }, { b, 2 }, { c, 1 } });
    s.updatePinOrders({ { a, 1 }, { c, 0 } });
    s.touchBatch({ { b, 42.0 } });
    EXPECT_EQ(column(a, QStringLiteral("sort_order")), sqlInt(3));
    EXPECT_EQ(column(c, QStringLiteral("pin_order")), sqlInt(0));
    EXPECT_EQ(column(a, QStringLiteral("pin_order")), sqlInt(1));
    EXPECT_EQ(column(b, QStringLiteral("created_at")), 42.0);

    // The database refuses one of the rows: the rows before it are rolled back too.
    RawDatabase(databasePath())
        .exec(QStringLiteral(
            "CREATE TRIGGER refuse_c BEFORE UPDATE OF sort_order ON items WHEN new.id = 3 "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    StorageLogCapture log;
    EXPECT_THROW(s.updateSortOrders({ { a, 10 }, { b, 20 }, { c, 30 } }), StorageError);
    // The values are those of the first batch, 3 and 2, and not the 10 and 20 written just before
    // the refusal.
    EXPECT_EQ(column(a, QStringLiteral("sort_order")), sqlInt(3));
    EXPECT_EQ(column(b, QStringLiteral("sort_order")), sqlInt(2));
    // The logged text carries the trigger's own message. Code 1811 is SQLite's extended result for
    // a constraint raised by a trigger, so the extended code is reported and not the plain 19.
    EXPECT_TRUE(log.containsExactly(
        QtCriticalMsg,
        QStringLiteral("update(_:bind:) failed — step: refused (code 1811, sql: "
                       "UPDATE items SET sort_order = ? WHERE id = ?;)")));
}

// An empty batch must not even begin: with another writer holding the lock, a BEGIN would fail.
TEST_F(StorageOperations, EmptyBatchesOpenNoTransaction)
{
    Storage &s = storage();
    RawDatabase writer(databasePath());
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first change, and holds
    // it until the ROLLBACK at the end.
    writer.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    EXPECT_NO_THROW(s.updateSortOrders({}));
    EXPECT_NO_THROW(s.updatePinOrders({}));
    EXPECT_NO_THROW(s.touchBatch({}));
    EXPECT_NO_THROW(s.deleteItems({}));
    // A batch with one row does fail, which proves that the lock was in force while the empty ones
    // passed. The row need not exist, as the failure comes from the lock.
    EXPECT_THROW(s.updateSortOrders({ { ItemId { 1 }, 1 } }), StorageError);
    writer.exec(QStringLiteral("ROLLBACK;"));
}

// Callers frame their own batches with BEGIN and COMMIT; the storage's batches nest inside.
TEST_F(StorageOperations, BatchesNestInsideACallersTransaction)
{
    Storage &s = storage();
    const ItemId a = addText(QStringLiteral("a"));
    s.exec("BEGIN IMMEDIATE;");
    s.updateSortOrders({ { a, 5 } });
    s.updatePinned(a, true);
    // Had the inner batch committed on its own, the order 5 would survive this rollback. Both
    // columns must be back at 0.
    s.exec("ROLLBACK;");
    EXPECT_EQ(column(a, QStringLiteral("sort_order")), sqlInt(0));
    EXPECT_EQ(column(a, QStringLiteral("pinned")), sqlInt(0));
}

// An item that only the category kept in view must not vanish with it, while items kept by a pin
// or by the history stay as they were.
TEST_F(StorageOperations, DeletingACategoryReturnsItsHiddenItemsToTheHistory)
{
    Storage &s = storage();
    const CategoryId category = s.insertCategory({ .name = QStringLiteral("Gone"),
                                                   .colorHex = QStringLiteral("#68B5F5"),
                                                   .sortOrder = 0 })
                                    .id;
    const ItemId hidden = addText(QStringLiteral("only filed"), 10.0);
    const ItemId pinned = addText(QStringLiteral("filed and pinned"), 20.0);
    const ItemId visible = addText(QStringLiteral("filed and in history"), 30.0);
    for (ItemId id : { hidden, pinned, visible })
        s.updateCategory(id, category);
    // The three items now differ in what keeps them: the first has only the category, the second a
    // pin as well, and the third is still in the history.
    s.markRemovedFromHistory(hidden);
    s.markRemovedFromHistory(pinned);
    s.updatePinned(pinned, true);

    // The items are loaded before the category goes, while they still name it. The time 777.0 is
    // what an item returned to the history gets as its new creation time.
    s.deleteCategory(category, s.fetchAll(100), 777.0);
    EXPECT_TRUE(s.fetchCategories().isEmpty());
    // Each line holds id, category, history flag and time. Only the first item changes its flag
    // and takes 777.0; the pinned one stays out of the history, and the last keeps its time of
    // 30.0.
    const QList<QVariantList> expected = {
        { sqlInt(hidden.value), QVariant(), sqlInt(1), 777.0 },
        { sqlInt(pinned.value), QVariant(), sqlInt(0), 20.0 },
        { sqlInt(visible.value), QVariant(), sqlInt(1), 30.0 },
    };
    EXPECT_EQ(RawDatabase(databasePath(), true)
                  .rows(QStringLiteral(
                      "SELECT id, category_id, in_history, created_at FROM items ORDER BY id")),
              expected);
}

// In WAL mode only a checkpoint writes the database file, so its size tells whether the log was
// copied back. While a hold is on, no connection of the program copies it, whatever waits; the
// first commit after the hold copies everything, on whichever connection makes it.
TEST_F(StorageOperations, TheWriteAheadLogIsCopiedBackOnlyWhileNoHoldIsOn)
{
    Storage &s = storage();
    const QString page = QStringLiteral("x").repeated(4000);
    // A new QFileInfo is made for each call, because one object keeps the size it has once read
    // and would hide any growth.
    const auto fileSize = [this] { return QFileInfo(databasePath()).size(); };
    const qint64 before = fileSize();

    // The hold has to be on before the large transaction, whose commit could otherwise already
    // copy the log back.
    s.walCheckpoints()->hold();
    s.transaction([&] {
        for (int i = 0; i < 400; ++i)
            addText(page + QString::number(i));
    });
    // The second connection is given the same checkpoint object as the storage, so a hold set
    // through one of them binds both.
    Storage::Inserter inserter(databasePath(), s.walCheckpoints());
    Storage::NewItem row { .type = ItemType::text,
                           .content = QStringLiteral("from the capture connection"),
                           .preview = QStringLiteral("from the capture connection"),
                           .hash = QStringLiteral("hash-capture"),
                           .createdAt = 2000.0,
                           .appBundleID = std::nullopt,
                           .appName = std::nullopt };
    inserter.insert(row, row.content, s.openCount());
    // More than 1.6 million characters were committed over two connections by now, yet all of it
    // is still in the log.
    EXPECT_EQ(fileSize(), before);

    s.walCheckpoints()->release();
    // The row needs a hash of its own to stand as a second capture, counted in the total at the
    // end.
    row.hash = QStringLiteral("hash-capture-2");
    inserter.insert(row, row.content, s.openCount());
    // The text is ASCII at one byte a character, so 400 rows of at least 4000 add more than
    // 1600000 bytes. Reaching that shows that rows committed by the other connection during the
    // hold were copied too.
    EXPECT_GT(fileSize(), before + 400 * 4000);
    // The 400 rows of the transaction and the two from the inserter make 402, so nothing was lost
    // between the log and the file.
    EXPECT_EQ(
        RawDatabase(databasePath(), true).scalar(QStringLiteral("SELECT count(*) FROM items")),
        sqlInt(402));
}

} // namespace
} // namespace mopsel
