// SPDX-License-Identifier: GPL-3.0-or-later
// Pinning and unpinning, reordering dragged cards and recolouring the categories.
#include "Core/Model/Category.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "OpsFixture.h"

namespace mopsel::test {
namespace {

using ItemPinsTest = OpsFixture;

// Reduces a list to its order, so that a comparison does not depend on fields such as pinOrder
// that change with pinning.
QList<ItemId> idsOf(const QList<ClipboardItem> &items)
{
    QList<ItemId> ids;
    for (const ClipboardItem &item : items)
        ids.append(item.id);
    return ids;
}

// A newly pinned group goes above the cards pinned before and keeps the order it was passed in. A
// card of the group that is already pinned is not moved, so earlier stays at the bottom.
TEST_F(ItemPinsTest, PinningPutsTheCardsInTheirOrderAboveEveryPinnedCard)
{
    makeOpsStore();
    const ClipboardItem earlier = addText(QStringLiteral("earlier"));
    const ClipboardItem a = addText(QStringLiteral("a"));
    const ClipboardItem b = addText(QStringLiteral("b"));
    const ClipboardItem c = addText(QStringLiteral("c"));
    store().pins().setPinned({ earlier }, true);
    // earlier is read again because its first copy still says unpinned.
    store().pins().setPinned({ a, b, c, *liveItem(earlier.id) }, true);

    showTab(ViewMode::pinboard());
    EXPECT_EQ(idsOf(store().search().filtered()), (QList<ItemId> { a.id, b.id, c.id, earlier.id }));
    // The order has to be the same in memory and in the database, or the pinboard would be
    // arranged differently after a restart.
    EXPECT_EQ(storedRow(a.id)->pinOrder, liveItem(a.id)->pinOrder);
    EXPECT_FALSE(toast());

    // Snapshots that are all pinned already change nothing.
    const QList<ClipboardItem> before = store().history().items();
    // Neither call has anything to do: the one card is pinned already, and the other list is
    // empty.
    store().pins().setPinned({ *liveItem(a.id) }, true);
    store().pins().setPinned({}, false);
    EXPECT_EQ(store().history().items(), before);
    EXPECT_FALSE(toast());
}

// A card that is only on the pinboard would vanish when unpinned, so it is put back into the
// history, and the toast counts those cards alone.
TEST_F(ItemPinsTest, UnpinningCountsTheCardsThatWentBackToTheHistory)
{
    makeOpsStore();
    QList<ClipboardItem> boardOnly;
    for (int i = 0; i < 3; ++i)
        boardOnly.append(addText(QStringLiteral("board only %1").arg(i)));
    const ClipboardItem alsoInHistory = addText(QStringLiteral("also in history"));
    store().pins().setPinned(boardOnly + QList<ClipboardItem> { alsoInHistory }, true);
    // The pin keeps these three cards alive once the history is taken from them. Their copies in
    // boardOnly predate the pinning, yet the cards must survive, since the loop below dereferences
    // each live item.
    store().history().deleteItems(boardOnly, HistoryModel::DeleteScope::history);

    // Fresh copies, which say that the cards are pinned and out of the history; those in boardOnly
    // say neither.
    QList<ClipboardItem> pinned;
    for (const ClipboardItem &item : boardOnly)
        pinned.append(*liveItem(item.id));
    store().pins().setPinned(pinned, false);
    EXPECT_EQ(toast(), QStringLiteral("3 items moved back to History"));
    showTab(ViewMode::history());
    // Back on top, the last one first.
    EXPECT_EQ(store().search().filtered().first().id, boardOnly.last().id);
    for (const ClipboardItem &item : boardOnly) {
        EXPECT_TRUE(liveItem(item.id)->inHistory);
        EXPECT_FALSE(storedRow(item.id)->pinned);
    }

    // A card still in the history is no news.
    store().ui().showToast(QStringLiteral("earlier"));
    // This card never left the history, so unpinning it moves nothing back and the earlier toast
    // stays.
    store().pins().setPinned({ *liveItem(alsoInHistory.id) }, false);
    EXPECT_FALSE(liveItem(alsoInHistory.id)->pinned);
    EXPECT_EQ(toast(), QStringLiteral("earlier"));

    // Puts one card on the pinboard alone again, to get the wording for a single card.
    store().pins().setPinned({ *liveItem(boardOnly[0].id) }, true);
    store().history().deleteItems({ *liveItem(boardOnly[0].id) },
                                  HistoryModel::DeleteScope::history);
    L10n::setLanguage(L10n::Language::hant);
    store().pins().setPinned({ *liveItem(boardOnly[0].id) }, false);
    // For a single card the message carries no number.
    EXPECT_EQ(toast(), QStringLiteral("已移回歷史"));
}

// Regression: a stale or repeated pinned snapshot used to toggle the card back into the pinned
// state once the first toggle had unpinned it.
TEST_F(ItemPinsTest, UnpinningNeverPinsAStaleOrRepeatedCard)
{
    makeOpsStore();
    const ClipboardItem card = addText(QStringLiteral("card"));
    store().pins().setPinned({ card }, true);
    // Keeps saying pinned for the rest of the test, whatever happens to the card.
    const ClipboardItem snapshot = *liveItem(card.id);

    // The first entry unpins the card and the second is then out of date. The outcome has to
    // follow the state asked for, not the flag in the copy.
    store().pins().setPinned({ snapshot, snapshot }, false);
    EXPECT_FALSE(liveItem(card.id)->pinned);
    EXPECT_FALSE(storedRow(card.id)->pinned);

    // The card menu still holds the old pinned snapshot.
    store().pins().setPinned({ snapshot }, false);
    EXPECT_FALSE(liveItem(card.id)->pinned);
    EXPECT_FALSE(storedRow(card.id)->pinned);
}

// A drop rewrites the pin order, which makes sense only when the list on show is that order in
// full. With a search, a type filter or another sort, an index in the list would not match a place
// among the pinned cards, so the drop is ignored.
TEST_F(ItemPinsTest, DraggedCardsMoveOnlyInTheUnsearchedUnfilteredDefaultList)
{
    makeOpsStore();
    const ClipboardItem a = addText(QStringLiteral("a"));
    const ClipboardItem b = addText(QStringLiteral("b"));
    const ClipboardItem c = addText(QStringLiteral("c"));
    store().pins().setPinned({ a, b, c }, true);
    showTab(ViewMode::pinboard());
    const QList<ItemId> original { a.id, b.id, c.id };
    ASSERT_EQ(idsOf(store().search().filtered()), original);

    // Each case undoes its own change in reset, so the next one starts from the default list
    // again.
    struct Case
    {
        const char *name;
        std::function<void()> set;
        std::function<void()> reset;
        // What is dragged while the case holds (none: no drag runs).
        QList<ItemId> group;
    };
    // The closures in the cases hold this reference, so they act on the store's own search model.
    SearchModel &search = store().search();
    const QList<Case> blocked = {
        { "search text",
          [&] { search.setSearchText(QStringLiteral("zzz")); },
          [&] { search.setSearchText(QString()); },
          { a.id } },
        { "type filter",
          [&] { search.setTypeFilter(ItemType::text); },
          [&] { search.setTypeFilter(std::nullopt); },
          { a.id } },
        { "sort",
          [&] { search.setSortOption(SortOption::byName); },
          [&] { search.setSortOption(SortOption::defaultOrder); },
          { a.id } },
        { "no drag", [] {}, [] {}, {} },
    };
    // Inside the loop c is the case and hides the card of the same name.
    for (const Case &c : blocked) {
        SCOPED_TRACE(c.name);
        c.set();
        // Index 3 is the place after the last card. If the drop were not blocked, the order would
        // become b, c, a.
        store().pins().moveDragged(c.group, 3);
        // Reset comes before the check, because the search or the sort would itself change the
        // list that is compared.
        c.reset();
        EXPECT_EQ(idsOf(store().search().filtered()), original);
    }

    // The whole group moves, in its order in the list.
    store().pins().moveDragged({ b.id, a.id }, 3);
    EXPECT_EQ(idsOf(store().search().filtered()), (QList<ItemId> { c.id, a.id, b.id }));
    // A smaller pinOrder is higher on the board; checking the rows shows that the move was saved.
    EXPECT_LT(storedRow(c.id)->pinOrder, storedRow(a.id)->pinOrder);
}

// Colours are given by position, starting over at the first one when the palette runs out. The
// colour a category had before has no influence.
TEST_F(ItemPinsTest, AutoColouringCyclesThePaletteAndSaysHowManyCategories)
{
    makeOpsStore();
    store().pins().autoColorCategories();
    EXPECT_EQ(toast(), QStringLiteral("No categories yet"));

    const Category only = store().boards().createCategory(QStringLiteral("c0")).value();
    // Any colour but the first would do: it makes the change to palette()[0] visible.
    store().boards().setCategoryColor(only, Category::palette()[5].toString());
    store().pins().autoColorCategories();
    EXPECT_EQ(toast(), QStringLiteral("Auto-colored 1 category"));
    EXPECT_EQ(store().boards().categories().first().colorHex, Category::palette()[0]);

    // Adds c1 to c16, which makes 17 categories with c0, one more than the palette has colours.
    for (int i = 1; i < 17; ++i)
        store().boards().createCategory(QStringLiteral("c%1").arg(i));
    // All get the same colour first, so the different ones found later can only come from the
    // recolouring.
    for (const Category &category : store().boards().categories())
        store().boards().setCategoryColor(category, QStringLiteral("#123456"));
    store().pins().autoColorCategories();
    EXPECT_EQ(toast(), QStringLiteral("Auto-colored 17 categories"));
    // Read from the database, to prove that the colours were saved and not just changed in memory.
    const QList<Category> stored = m_storage->fetchCategories();
    ASSERT_EQ(stored.size(), 17);
    // Position 15 takes the last colour, palette()[15], and position 16 wraps around to
    // palette()[0].
    EXPECT_EQ(stored[16].colorHex, Category::palette()[0]);
    EXPECT_EQ(stored[15].colorHex, Category::palette()[15]);

    L10n::setLanguage(L10n::Language::hant);
    store().pins().autoColorCategories();
    EXPECT_EQ(toast(), QStringLiteral("已為 17 個分類自動配色"));
}

} // namespace
} // namespace mopsel::test
