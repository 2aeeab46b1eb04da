// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Core/Panel/SelectionModel.h"

using namespace mopsel;

namespace {

// A list of `count` cards with ids 1...count, in that order, and a selection over it.
class SelectionFixture : public ::testing::Test
{
protected:
    // Replaces the list but leaves the selection alone, so ids selected earlier may no longer be
    // listed.
    void setCount(int count)
    {
        items.clear();
        for (int i = 1; i <= count; ++i) {
            ClipboardItem item;
            item.id = ItemId { i };
            item.content = QString::number(i);
            items.append(item);
        }
    }
    void SetUp() override
    {
        // The provider reads items at the time of the call. Tests can therefore fill or change the
        // list after SetUp without telling the model.
        selection.setFilteredProvider([this] { return items; });
    }

    // Ids by 1-based card number.
    static QList<ItemId> ids(std::initializer_list<qint64> numbers)
    {
        QList<ItemId> result;
        for (const qint64 n : numbers)
            result.append(ItemId { n });
        return result;
    }
    // Card numbers start at 1 and must not exceed the list size. The number equals the id only
    // while the list is as setCount built it, and the reference must not be kept across a change
    // to items.
    const ClipboardItem &card(int number) const { return items.at(number - 1); }

    // Declared before selection, so it is destroyed after it and outlives the provider that reads
    // it.
    QList<ClipboardItem> items;
    SelectionModel selection;
};

TEST_F(SelectionFixture, EmptyListEmptiesOnlyThroughSelectFirstLastAll)
{
    setCount(0);
    using Op = void (SelectionModel::*)();
    for (const Op op : { &SelectionModel::selectFirst, &SelectionModel::selectLast,
                         &SelectionModel::selectAll }) {
        // Id 7 is not in the empty list; setSelectedIDs takes it without a check. Setting it again
        // in each round makes sure that the operation under test did the clearing.
        selection.setSelectedIDs(ids({ 7 }));
        (selection.*op)();
        EXPECT_TRUE(selection.selectedIDs().isEmpty());
        EXPECT_TRUE(selection.selectedIDSet().isEmpty());
    }

    selection.setSelectedIDs(ids({ 7 }));
    // None of these six calls may touch the stale selection, unlike the three above.
    // primarySelectedItem is empty too, as id 7 has no card.
    selection.moveSelection(1);
    selection.extendSelection(1);
    selection.moveSelectionByRow(1, 3);
    selection.extendSelectionByRow(1, 3);
    selection.extendSelectionToFirst();
    selection.extendSelectionToLast();
    EXPECT_EQ(selection.selectedIDs(), ids({ 7 }));
    EXPECT_FALSE(selection.primarySelectedItem().has_value());
}

// The keyboard stays within the 150 visible cards; select-all and ranges do not.
TEST_F(SelectionFixture, VisibleCapBoundsTheKeyboardButNotSelectAll)
{
    setCount(400);
    struct Case
    {
        const char *name;
        // May be left empty; the case then starts with no selection.
        std::function<void(SelectionModel &)> before;
        std::function<void(SelectionModel &)> op;
        qsizetype count;
        ItemId first;
        // The last id in selectedIDs is the cursor, the card that the next arrow key starts from;
        // the first id is the anchor of a range.
        ItemId cursor;
    };
    // After select all the cursor is 400, past the cap of 150, so right and left both land on 150,
    // not on 149 or 399. With 4 columns the last visible row holds 149 and 150. Down from 149
    // would reach 153 and stays put, although that card is in the list; down from 147 would reach
    // 151 and goes to 150 instead. Extending from 147 selects 147 to 150, four cards. The range
    // from 100 to 300 ignores the cap and gives 201.
    const Case cases[] = {
        { "select all",
          {},
          [](SelectionModel &s) { s.selectAll(); },
          400,
          ItemId { 1 },
          ItemId { 400 } },
        { "right after select all", [](SelectionModel &s) { s.selectAll(); },
          [](SelectionModel &s) { s.moveSelection(1); }, 1, ItemId { 150 }, ItemId { 150 } },
        { "left after select all", [](SelectionModel &s) { s.selectAll(); },
          [](SelectionModel &s) { s.moveSelection(-1); }, 1, ItemId { 150 }, ItemId { 150 } },
        { "select last",
          {},
          [](SelectionModel &s) { s.selectLast(); },
          1,
          ItemId { 150 },
          ItemId { 150 } },
        { "extend to last", [](SelectionModel &s) { s.selectFirst(); },
          [](SelectionModel &s) { s.extendSelectionToLast(); }, 150, ItemId { 1 }, ItemId { 150 } },
        { "row down from the last visible row",
          [](SelectionModel &s) { s.setSelectedIDs({ ItemId { 149 } }); },
          [](SelectionModel &s) { s.moveSelectionByRow(1, 4); }, 1, ItemId { 149 },
          ItemId { 149 } },
        { "row down into the short last visible row",
          [](SelectionModel &s) { s.setSelectedIDs({ ItemId { 147 } }); },
          [](SelectionModel &s) { s.moveSelectionByRow(1, 4); }, 1, ItemId { 150 },
          ItemId { 150 } },
        { "extend row down clamps to the last visible card",
          [](SelectionModel &s) { s.setSelectedIDs({ ItemId { 147 } }); },
          [](SelectionModel &s) { s.extendSelectionByRow(1, 4); }, 4, ItemId { 147 },
          ItemId { 150 } },
        { "range beyond the cap", [](SelectionModel &s) { s.setSelectedIDs({ ItemId { 100 } }); },
          [this](SelectionModel &s) { s.selectRange(card(300)); }, 201, ItemId { 100 },
          ItemId { 300 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one model, so the previous case's selection has to be dropped first.
        selection.setSelectedIDs({});
        if (c.before)
            c.before(selection);
        c.op(selection);
        // Ends the test on a wrong size, since first() and last() below must not be called on an
        // empty list.
        ASSERT_EQ(selection.selectedIDs().size(), c.count);
        EXPECT_EQ(selection.selectedIDs().first(), c.first);
        EXPECT_EQ(selection.selectedIDs().last(), c.cursor);
        // Equal sizes also show that the list holds no id twice, because the set would count it
        // once.
        EXPECT_EQ(selection.selectedIDSet().size(), c.count);
    }
}

TEST_F(SelectionFixture, RangeRunsFromTheAnchorToTheTarget)
{
    setCount(10);
    // 5 comes first and is the anchor; 9 is the cursor and gets replaced by the first range.
    selection.setSelectedIDs(ids({ 5, 9 }));

    selection.selectRange(card(2)); // above the anchor
    // The ids run from the anchor to the target, even when that is against the list order, so the
    // target ends up as the cursor. Keeping 5 in front is what lets the next range start from it
    // again.
    EXPECT_EQ(selection.selectedIDs(), ids({ 5, 4, 3, 2 }));
    selection.selectRange(card(7)); // same anchor, the rest replaced
    EXPECT_EQ(selection.selectedIDs(), ids({ 5, 6, 7 }));
    selection.selectRange(card(5)); // the anchor itself
    EXPECT_EQ(selection.selectedIDs(), ids({ 5 }));

    selection.setSelectedIDs(ids({ 42, 3 })); // anchor not in the list, e.g. after a search
    // Without a listed anchor there is no range to build: the target alone is selected and becomes
    // the new anchor.
    selection.selectRange(card(8));
    EXPECT_EQ(selection.selectedIDs(), ids({ 8 }));
}

TEST_F(SelectionFixture, ExtendGrowsAndShrinksTheRunWithoutClamping)
{
    setCount(6);
    selection.selectFirst();
    // Attached after selectFirst, so that only the four extend steps are counted.
    QSignalSpy changed(&selection, &SelectionModel::selectedIDsChanged);
    for (int i = 0; i < 3; ++i)
        selection.extendSelection(1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 1, 2, 3, 4 }));
    // Moving back towards the anchor shrinks the run: the cursor goes from 4 to 3 and 4 is
    // dropped.
    selection.extendSelection(-1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 1, 2, 3 }));
    EXPECT_EQ(selection.primarySelectedItem()->id, ItemId { 3 });
    EXPECT_EQ(changed.count(), 4); // one notification per step

    // Shift with an arrow at the edge does nothing; a plain arrow keeps the edge card.
    selection.selectFirst();
    selection.extendSelection(-1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 1 }));
    selection.moveSelection(-1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 1 }));
    selection.setSelectedIDs(ids({ 6 }));
    selection.extendSelection(1);
    selection.moveSelection(1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 6 }));

    // A cursor that left the list restarts at the first card.
    selection.setSelectedIDs(ids({ 2, 99 }));
    // Cursor 99 has no place to step from, so the old anchor 2 is given up as well and card 1
    // alone is selected, not 2 and its neighbour.
    selection.extendSelection(1);
    EXPECT_EQ(selection.selectedIDs(), ids({ 1 }));
}

// Eight cards in three columns: rows 1-3, 4-6 and the short row 7-8.
TEST_F(SelectionFixture, RowMovesInAGridWithAShortLastRow)
{
    setCount(8);
    struct Case
    {
        const char *name;
        QList<ItemId> start;
        int step;
        bool extend;
        QList<ItemId> expected;
    };
    // A step adds or subtracts the 3 columns: 2 goes to 5, 8 goes to 5, and no selection counts as
    // card 1 and goes to 4. From 6 the target 9 does not exist, but a row below does, so the move
    // ends on 8; from 7 there is no row below and nothing happens. Extending takes in the cards
    // between in list order, so 2 to 5 gives four cards. Extending also clamps where a plain move
    // stays put: up from 2 selects 2 and 1.
    const Case cases[] = {
        { "down one row", ids({ 2 }), 1, false, ids({ 5 }) },
        { "down with no card below jumps to the last", ids({ 6 }), 1, false, ids({ 8 }) },
        { "down on the last row does nothing", ids({ 7 }), 1, false, ids({ 7 }) },
        { "up on the first row does nothing", ids({ 2 }), -1, false, ids({ 2 }) },
        { "up one row", ids({ 8 }), -1, false, ids({ 5 }) },
        { "nothing selected counts as the first card", {}, 1, false, ids({ 4 }) },
        { "extend down", ids({ 2 }), 1, true, ids({ 2, 3, 4, 5 }) },
        { "extend down clamps to the last card", ids({ 6 }), 1, true, ids({ 6, 7, 8 }) },
        { "extend up clamps to the first card", ids({ 2 }), -1, true, ids({ 2, 1 }) },
        { "extend up on the first card does nothing", ids({ 1 }), -1, true, ids({ 1 }) },
        { "extend down on the last card does nothing", ids({ 8 }), 1, true, ids({ 8 }) },
        { "extend without a selection does nothing", {}, 1, true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selection.setSelectedIDs(c.start);
        if (c.extend)
            selection.extendSelectionByRow(c.step, 3);
        else
            selection.moveSelectionByRow(c.step, 3);
        EXPECT_EQ(selection.selectedIDs(), c.expected);
    }
    selection.setSelectedIDs(ids({ 2 }));
    // Zero columns must be turned away before any row arithmetic, where it could end up as a
    // divisor.
    selection.moveSelectionByRow(1, 0); // no columns: nothing
    EXPECT_EQ(selection.selectedIDs(), ids({ 2 }));
}

TEST_F(SelectionFixture, LookupsSkipCardsThatLeftTheList)
{
    setCount(5);
    EXPECT_EQ(selection.primarySelectedItem()->id, ItemId { 1 }); // nothing selected: the first
    selection.setSelectedIDs(ids({ 4, 77, 2 }));
    // The cursor is the last id, here 2; the unlisted 77 in the middle does not matter.
    EXPECT_EQ(selection.primarySelectedItem()->id, ItemId { 2 });
    const QList<ClipboardItem> selected = selection.selectedItems();
    // Checked first because at(1) needs two entries. The missing 77 is skipped and the others keep
    // their selection order, 4 before 2.
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected.at(0).id, ItemId { 4 });
    EXPECT_EQ(selected.at(1).id, ItemId { 2 });

    selection.setSelectedIDs(ids({ 4, 77 }));
    // There is no falling back to the listed card 4, nor to the first card as with an empty
    // selection.
    EXPECT_FALSE(selection.primarySelectedItem().has_value()); // the cursor's card is gone

    // The card menu acts on the whole selection only when the card belongs to a selection of
    // two or more.
    selection.setSelectedIDs(ids({ 3, 1 }));
    // Card 1 is part of the selection of two, so both are returned, in selection order with 3
    // first.
    QList<ClipboardItem> targets = selection.actionTargets(card(1));
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets.at(0).id, ItemId { 3 });
    // Card 5 is outside the selection, so the action applies to it alone and the selected cards
    // are left out.
    targets = selection.actionTargets(card(5));
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.at(0).id, ItemId { 5 });
    selection.setSelectedIDs(ids({ 1 }));
    EXPECT_EQ(selection.actionTargets(card(1)).size(), 1);
}

TEST_F(SelectionFixture, SelectedItemsComeInSelectionOrderWithTheFirstOfARepeatedCard)
{
    setCount(200);
    // A card listed twice (a stale copy further down) is found where it is first listed.
    ClipboardItem copy = card(3);
    // Same id 3 as the original but different content, which is how the check below tells the two
    // apart.
    copy.content = QStringLiteral("stale copy");
    // Goes in behind card 150 and shifts the cards from 151 on by one place, so a lookup that took
    // id minus 1 as the index would fail for 199 and 200.
    items.insert(150, copy);

    struct Case
    {
        const char *name;
        QList<ItemId> selected;
        QList<qint64> expected;
    };
    // The first case goes against the list order: 200 before 1 must come back as 200, 1. In the
    // second, 3 is found once and 999 is left out, which gives 3, 199.
    const Case cases[] = {
        { "the last card, then the first", ids({ 200, 1 }), { 200, 1 } },
        { "a repeated card and one that left the list", ids({ 3, 999, 199 }), { 3, 199 } },
        { "only cards that left the list", ids({ 998, 999 }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selection.setSelectedIDs(c.selected);
        const QList<ClipboardItem> selected = selection.selectedItems();
        QList<qint64> found;
        for (const ClipboardItem &item : selected) {
            found.append(item.id.value);
            EXPECT_NE(item.content, QStringLiteral("stale copy"));
        }
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(SelectionFixture, ToggleKeepsTheSetInStep)
{
    setCount(5);
    selection.setSelectedIDs(ids({ 1 }));
    selection.toggle(ItemId { 4 });
    EXPECT_EQ(selection.selectedIDs(), ids({ 1, 4 }));
    EXPECT_TRUE(selection.selectedIDSet().contains(ItemId { 4 }));
    // Toggling a selected card takes it out, even when it is the anchor; 4 is then anchor and
    // cursor at once.
    selection.toggle(ItemId { 1 });
    EXPECT_EQ(selection.selectedIDs(), ids({ 4 }));
    EXPECT_FALSE(selection.selectedIDSet().contains(ItemId { 1 }));

    QSignalSpy changed(&selection, &SelectionModel::selectedIDsChanged);
    selection.setSelectedIDs(ids({ 4 }));
    // Assigning an equal list does not notify.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SelectionFixture, HideAndShowRemembersTheCurrentCard)
{
    setCount(5);
    selection.setSelectedIDs(ids({ 3 }));
    // Set to true first, so that the check below proves noteHide resets the flag.
    selection.setClipboardActivitySinceHide(true);
    selection.noteHide();
    EXPECT_EQ(selection.lastSelectionOnHide(), ItemId { 3 });
    EXPECT_FALSE(selection.clipboardActivitySinceHide());

    // Moves the selection away from 3, so that the restore has something to change.
    selection.selectFirst();
    EXPECT_TRUE(selection.restoreLastSelection());
    EXPECT_EQ(selection.selectedIDs(), ids({ 3 }));

    // A remembered card that left the list is not restored and the selection stays.
    items.removeAt(2);
    selection.setSelectedIDs(ids({ 1 }));
    EXPECT_FALSE(selection.restoreLastSelection());
    EXPECT_EQ(selection.selectedIDs(), ids({ 1 }));

    // A current card missing from the list is not remembered.
    selection.setSelectedIDs(ids({ 3 }));
    // Overwrites the 3 remembered before with nothing, so an old card cannot come back at the next
    // show.
    selection.noteHide();
    EXPECT_FALSE(selection.lastSelectionOnHide().has_value());
    EXPECT_FALSE(selection.restoreLastSelection());
}

} // namespace
