// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "BoardsFixture.h"
#include "Core/Support/Logging.h"
#include "support/LogCapture.h"

using namespace mopsel;
using namespace mopsel::test;
using namespace Qt::StringLiterals;

namespace {

using BoardsCategories = BoardsFixture;

// Checks how BoardsModel creates, renames, recolours, reorders, deletes and repairs categories,
// with a real database behind it. Rows are seeded through the fixture straight into storage,
// load() copies them into the models, the operation runs, and the model's list is then compared
// with a fresh fetch so that memory and disk cannot drift apart. Temporary triggers make chosen
// statements fail. They serve both to provoke a storage error and, together with a captured
// storage log, to show that a needless write was not attempted.
QString paletteColor(int index)
{
    // The index is not range checked here, so a counter that can pass 15 has to be taken modulo 16
    // by the caller.
    return Category::palette()[size_t(index)].toString();
}

// Keeps the order of the list, so comparing the result checks positions as well as values.
QList<qint64> sortOrders(const QList<Category> &categories)
{
    QList<qint64> orders;
    for (const Category &category : categories)
        orders.append(category.sortOrder);
    return orders;
}

QStringList names(const QList<Category> &categories)
{
    QStringList result;
    for (const Category &category : categories)
        result.append(category.name);
    return result;
}

TEST_F(BoardsCategories, CreateTakesPaletteColoursInOrderAndTheNextSortOrder)
{
    load();
    // Seventeen rounds are one more than the palette holds: the last has i = 16, and 16 % 16 gives
    // colour 0 again while the sort order goes on to 16.
    for (int i = 0; i < 17; ++i) {
        const std::optional<Category> created = m_boards->createCategory(u"Work"_s);
        ASSERT_TRUE(created.has_value());
        EXPECT_EQ(created->colorHex, paletteColor(i % 16)); // the 17th starts over
        EXPECT_EQ(created->sortOrder, i);
        EXPECT_EQ(created->name, u"Work"_s); // names need not be unique
    }
    EXPECT_EQ(m_boards->categories(), m_storage->fetchCategories());

    // Colours follow the count only; sort orders follow the largest value (gaps stay).
    QList<Category> three = m_boards->categories().mid(0, 3);
    // Orders 0, 5 and 9 pull the two rules apart: a count of three gives colour index 3, while the
    // largest order gives 9 + 1 = 10. Deriving both from the count would give order 3.
    three[0].sortOrder = 0;
    three[1].sortOrder = 5;
    three[2].sortOrder = 9;
    m_boards->setCategories(three);
    const std::optional<Category> fourth = m_boards->createCategory(u"  spaced  "_s);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(fourth->sortOrder, 10);
    EXPECT_EQ(fourth->colorHex, paletteColor(3));
    // The name is kept as typed, with the spaces around it.
    EXPECT_EQ(fourth->name, u"  spaced  "_s);
}

TEST_F(BoardsCategories, FailedCreateChangesNothing)
{
    load();
    // A TEMP trigger belongs to the connection that created it, so it has to go through m_storage
    // to affect the model's writes, and it ends with that connection. RAISE(ABORT) makes the
    // insert fail with an error.
    m_storage->exec("CREATE TEMP TRIGGER refuse_insert BEFORE INSERT ON categories "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The spy starts after load(), so signals from loading are not counted.
    QSignalSpy changed(m_boards.get(), &BoardsModel::categoriesChanged);
    LogCapture log(lcStorage());
    EXPECT_FALSE(m_boards->createCategory(u"Work"_s).has_value());
    EXPECT_TRUE(m_boards->categories().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(log.messages(QtCriticalMsg).last().startsWith(u"create category failed: "_s));
}

TEST_F(BoardsCategories, RenameAndRecolourChangeOnlyTheEntryWithThatID)
{
    // Stored with sort order 0, which differs from the 42 in the argument below. If the model
    // wrote the whole argument back, the order would change too.
    const CategoryId work = addCategory(u"Work"_s, paletteColor(0), 0);
    load();
    Category stale { work, u"ignored"_s, u"#000000"_s, 42 }; // only the id counts
    m_boards->renameCategory(stale, u"Home"_s);
    m_boards->setCategoryColor(stale, paletteColor(5));
    const Category expected { work, u"Home"_s, paletteColor(5), 0 };
    EXPECT_EQ(m_boards->categories(), QList<Category> { expected });
    EXPECT_EQ(m_storage->fetchCategories(), QList<Category> { expected });

    QSignalSpy changed(m_boards.get(), &BoardsModel::categoriesChanged);
    // No loaded category has this id, so both calls must end without a signal, not just without a
    // visible change.
    const Category unknown { CategoryId { 999 }, {}, {}, 0 };
    m_boards->renameCategory(unknown, u"x"_s);
    m_boards->setCategoryColor(unknown, paletteColor(1));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(BoardsCategories, AutoColourFollowsPositionsModuloSixteen)
{
    load();
    // With no categories there is nothing to colour, and the result is a plain 0.
    EXPECT_EQ(m_boards->autoColorCategories(), 0);
    for (int i = 0; i < 20; ++i)
        addCategory(u"c%1"_s.arg(i), u"#123456"_s, i);
    // addCategory writes to the database alone, so the model still holds an empty list until this
    // second load.
    load();
    // Twenty positions wrap once: categories 16 to 19 take colours 0 to 3 again.
    EXPECT_EQ(m_boards->autoColorCategories(), 20);
    const QList<Category> stored = m_storage->fetchCategories();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_boards->categories().at(i).colorHex, paletteColor(i % 16));
        EXPECT_EQ(stored.at(i).colorHex, paletteColor(i % 16));
    }
    // Every colour matching: still the count, and nothing written.
    m_storage->exec("CREATE TEMP TRIGGER refuse_color BEFORE UPDATE OF color ON categories "
                    "BEGIN SELECT RAISE(ABORT, 'no write expected'); END;");
    // A refused update would leave a line in this log, so an empty log shows that no colour was
    // written. The returned 20 therefore counts categories, not changed rows.
    LogCapture log(lcStorage());
    EXPECT_EQ(m_boards->autoColorCategories(), 20);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(BoardsCategories, ReorderMovesTheDraggedTabToTheOtherTabsPlace)
{
    // The fields dragged and over are indexes into ids below. A negative over is turned into an id
    // that no category has.
    struct Case
    {
        const char *name;
        int dragged;
        int over;
        QStringList expected;
    };
    // The dragged tab ends at the index the target had. For 0 over 2, taking A out of A, B, C
    // leaves B, C, and putting it back at index 2 gives B, C, A. For 2 over 0, C goes in at index
    // 0 and pushes the others back.
    const Case cases[] = {
        { "towards the end lands after", 0, 2, { u"B"_s, u"C"_s, u"A"_s } },
        { "towards the start lands before", 2, 0, { u"C"_s, u"A"_s, u"B"_s } },
        { "neighbours swap", 1, 2, { u"A"_s, u"C"_s, u"B"_s } },
        { "onto itself does nothing", 1, 1, { u"A"_s, u"B"_s, u"C"_s } },
        { "unknown target does nothing", 1, -1, { u"A"_s, u"B"_s, u"C"_s } },
    };
    const CategoryId a = addCategory(u"A"_s, paletteColor(0), 0);
    const CategoryId b = addCategory(u"B"_s, paletteColor(1), 1);
    const CategoryId c = addCategory(u"C"_s, paletteColor(2), 2);
    const CategoryId ids[] = { a, b, c };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The trigger from the previous round must go first, because the reset below may write an
        // order a row already has. The first round has no trigger yet, hence IF EXISTS.
        m_storage->exec("DROP TRIGGER IF EXISTS refuse_same_order;");
        for (int i = 0; i < 3; ++i)
            m_storage->updateCategorySortOrder(ids[i], i);
        // Brings the reset orders into the model, which otherwise still holds the result of the
        // previous case.
        load();
        // Writing a sort order that does not change would be a wasted statement.
        m_storage->exec("CREATE TEMP TRIGGER refuse_same_order BEFORE UPDATE OF sort_order ON "
                        "categories WHEN OLD.sort_order = NEW.sort_order "
                        "BEGIN SELECT RAISE(ABORT, 'unchanged order written'); END;");
        LogCapture log(lcStorage());
        m_boards->reorderCategory(
            { .draggedID = ids[k.dragged], .over = k.over < 0 ? CategoryId { 999 } : ids[k.over] });
        EXPECT_EQ(names(m_boards->categories()), k.expected);
        // The orders stay dense after a move: the positions 0, 1, 2 are handed out again along the
        // new list.
        EXPECT_EQ(sortOrders(m_boards->categories()), QList<qint64>({ 0, 1, 2 }));
        EXPECT_EQ(m_storage->fetchCategories(), m_boards->categories());
        // When the neighbours swap, A stays at 0 while B and C trade 1 and 2. Writing A as well
        // would trip the trigger and show up here.
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(BoardsCategories, DeleteReturnsOnlyItemsInNoOtherListToTheTopOfTheHistory)
{
    const CategoryId work = addCategory(u"Work"_s, paletteColor(0), 0);
    // Order 5 leaves a gap once the category before it is gone, which shows at the end whether
    // deleting renumbers the rest.
    const CategoryId home = addCategory(u"Home"_s, paletteColor(1), 5);
    const ItemId older = addItem({ .createdAt = 500 });
    // The pinboard still holds this item after its category is gone, so it must not come back to
    // the history.
    const ItemId pinned = addItem(
        { .createdAt = 100, .inHistory = false, .pinned = true, .pinOrder = 3, .category = work });
    const ItemId inHistory = addItem({ .createdAt = 200, .category = work });
    const ItemId filedOnly = addItem({ .createdAt = 300, .inHistory = false, .category = work });
    const ItemId filedOnly2 = addItem({ .createdAt = 50, .inHistory = false, .category = work });
    const ItemId elsewhere = addItem({ .createdAt = 400, .inHistory = false, .category = home });
    load();

    // The fixture's clock reads this value, so it is the time that returned items are stamped
    // with.
    m_now = 9000.0;
    const std::optional<int> returned = m_boards->deleteCategory(m_boards->categories().first());
    // Two of the four members count: filedOnly and filedOnly2 were in no other list. The pinned
    // item stays on the pinboard, and inHistory was in the history already.
    EXPECT_EQ(returned, 2);

    // Members that come back together share the time: the larger id first.
    EXPECT_EQ(historyIDs(), QList<ItemId>({ filedOnly2, filedOnly, older, inHistory }));
    // The time changes from 300 to the clock's 9000, which puts the item above older at 500.
    EXPECT_EQ(item(filedOnly).createdAt, 9000.0);
    EXPECT_EQ(item(inHistory).createdAt, 200.0); // keeps its time and place
    EXPECT_TRUE(item(pinned).pinned);
    EXPECT_EQ(item(pinned).pinOrder, 3);
    EXPECT_FALSE(item(pinned).inHistory);
    // All four members lose the link to the deleted category, whether they were returned or not,
    // and the rows agree with memory.
    for (const ItemId id : { pinned, inHistory, filedOnly, filedOnly2 }) {
        EXPECT_FALSE(item(id).categoryID.has_value());
        EXPECT_EQ(stored(id), item(id));
    }
    EXPECT_EQ(item(elsewhere).categoryID, home);
    // The other category keeps its sort order: the gap stays.
    EXPECT_EQ(m_boards->categories(),
              QList<Category>({ Category { home, u"Home"_s, paletteColor(1), 5 } }));
    EXPECT_EQ(m_storage->fetchCategories(), m_boards->categories());
}

TEST_F(BoardsCategories, DeletingAnEmptyCategoryDoesNotResortTheHistory)
{
    addCategory(u"Empty"_s, paletteColor(0), 0);
    // Gives the history an item, so the signal check below does not run against an empty list.
    addItem({});
    load();
    QSignalSpy itemsChanged(m_history.get(), &HistoryModel::itemsChanged);
    // Zero is a success with no items returned, as distinct from the empty optional that a failed
    // delete gives.
    EXPECT_EQ(m_boards->deleteCategory(m_boards->categories().first()), 0);
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_TRUE(m_boards->categories().isEmpty());
    EXPECT_TRUE(m_storage->fetchCategories().isEmpty());
}

// A delete the database rolled back must not show the category as gone, nor claim in a toast
// that its items went back to the history: after a restart they would still be filed there.
TEST_F(BoardsCategories, FailedDeleteChangesNothingAndFlagsTheDatabase)
{
    const CategoryId work = addCategory(u"Work"_s, paletteColor(0), 0);
    const ItemId filedOnly = addItem({ .inHistory = false, .category = work });
    load();
    // The trigger fires on the category row itself, so the changes to its members have to be
    // undone with it for the checks below to hold.
    m_storage->exec("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON categories "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Copies from before the attempt. Whole lists are compared afterwards, so a change to a single
    // field of one item would also be noticed.
    const QList<Category> before = m_boards->categories();
    const QList<ClipboardItem> itemsBefore = m_history->items();
    QSignalSpy itemsChanged(m_history.get(), &HistoryModel::itemsChanged);
    QSignalSpy categoriesChanged(m_boards.get(), &BoardsModel::categoriesChanged);
    LogCapture log(lcStorage());

    // An empty optional means the delete failed. A 0 here would read as a category deleted without
    // items to return.
    EXPECT_FALSE(m_boards->deleteCategory(before.first()).has_value());

    EXPECT_EQ(m_boards->categories(), before);
    EXPECT_EQ(m_history->items(), itemsBefore);
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_EQ(categoriesChanged.count(), 0);
    // The failure is also reported through the history model, which carries the flag for an
    // unavailable database.
    EXPECT_TRUE(m_history->databaseUnavailable());
    EXPECT_TRUE(log.messages(QtCriticalMsg).last().startsWith(u"delete category failed: "_s));
    // The rollback kept the member's link too.
    EXPECT_EQ(stored(filedOnly).categoryID, work);
    EXPECT_FALSE(stored(filedOnly).inHistory);
}

TEST_F(BoardsCategories, DuplicateSortOrdersAreRenumberedInLoadedOrder)
{
    // An empty notice means that the repair must log nothing at info level.
    struct Case
    {
        const char *name;
        QList<qint64> loaded;
        QList<qint64> expected;
        QString notice;
    };
    const Case cases[] = {
        { "duplicates",
          { 3, 3, 7 },
          { 0, 1, 2 },
          u"category sort_order 撞號修復：[3, 3, 7] → 0..<3"_s },
        { "gaps only", { 0, 4, 9 }, { 0, 4, 9 }, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of the previous case would mix with the new ones, so storage is emptied first. The
        // model catches up at load().
        for (const Category &old : m_storage->fetchCategories())
            m_storage->deleteCategory(old.id, {}, 0.0);
        for (int i = 0; i < c.loaded.size(); ++i)
            addCategory(u"c%1"_s.arg(i), paletteColor(i), c.loaded.at(i));
        load();
        // Two categories share order 3, so their sequence is whatever loading produced. The repair
        // must keep that sequence, and the names record it.
        const QStringList namesBefore = names(m_boards->categories());

        LogCapture log(lcStorage());
        m_boards->repairDuplicateSortOrders();
        // One clash renumbers the whole list: 3, 3, 7 becomes 0, 1, 2, so even the unique 7
        // changes. Gaps alone, as in 0, 4, 9, are left as they are.
        EXPECT_EQ(sortOrders(m_boards->categories()), c.expected);
        EXPECT_EQ(names(m_boards->categories()), namesBefore);
        EXPECT_EQ(m_storage->fetchCategories(), m_boards->categories());
        EXPECT_EQ(log.messages(QtInfoMsg),
                  c.notice.isEmpty() ? QStringList() : QStringList { c.notice });
    }
}

TEST_F(BoardsCategories, LegacyPaletteColoursMigrateOnce)
{
    const auto &legacy = Category::legacyPalettes();
    const QString fifthLower = legacy[4][7].toString(); // written in lower case
    // The case-insensitive match is tested only if this entry really is lower case, so the test
    // stops here if the table changes.
    ASSERT_EQ(fifthLower, fifthLower.toLower());
    const CategoryId a = addCategory(u"a"_s, fifthLower, 0);
    // Lower-cased whatever the table holds, and it must still be recognised as entry 2 of the
    // first legacy palette.
    const CategoryId b = addCategory(u"b"_s, legacy[0][2].toString().toLower(), 1);
    // A current palette colour and, in the next row, a custom one: neither may be migrated, which
    // is why the message counts 2.
    addCategory(u"c"_s, paletteColor(4), 2);
    addCategory(u"d"_s, u"#ABCDEF"_s, 3);
    load();

    {
        // The inner scope ends this capture before the second run starts its own.
        LogCapture log(lcStorage());
        m_boards->migrateLegacyPaletteColors();
        // A legacy colour maps to the same index in the current palette: entry 7 of the fifth old
        // palette becomes colour 7, entry 2 of the first becomes colour 2.
        const QStringList expectedColours { paletteColor(7), paletteColor(2), paletteColor(4),
                                            u"#ABCDEF"_s };
        QStringList colours;
        for (const Category &category : m_boards->categories())
            colours.append(category.colorHex);
        EXPECT_EQ(colours, expectedColours);
        EXPECT_EQ(m_storage->fetchCategories(), m_boards->categories());
        // Each arg() call fills the lowest markers left, so a's id and colours take %1 to %3 and
        // b's take %4 to %6. Changing the order of the calls would mix them up.
        EXPECT_EQ(log.messages(QtInfoMsg),
                  QStringList { u"分類色盤遷移 2 個：#%1 %2→%3、#%4 %5→%6"_s.arg(a.value)
                                    .arg(fifthLower, paletteColor(7))
                                    .arg(b.value)
                                    .arg(legacy[0][2].toString().toLower(), paletteColor(2)) });
    }

    // After the first run a and b hold current colours, so a repeated migration must find nothing
    // to change, send no signal and log nothing.
    QSignalSpy changed(m_boards.get(), &BoardsModel::categoriesChanged);
    LogCapture second(lcStorage());
    m_boards->migrateLegacyPaletteColors();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(second.lines().isEmpty());
}

} // namespace
