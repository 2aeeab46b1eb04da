// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting from the place shown, the selection and preview afterwards, undo, the purge of cards
// whose files are gone, and deleting a category.
#include <QSignalSpy>

#include "Core/Model/Category.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "OpsFixture.h"

namespace mopsel::test {
namespace {

using ItemDeletionTest = OpsFixture;

// A deletion takes a card only from the place on show. No tab is switched at first, so the history
// is that place and the pin keeps the card alive; the second deletion, made on the pinboard, takes
// its last place and the card itself goes.
TEST_F(ItemDeletionTest, HistoryDeleteKeepsAPinnedCardOnThePinboardUntilDeletedThereToo)
{
    makeOpsStore();
    QSignalSpy deleted(&store(), &ClipboardStore::itemsDeleted);
    const ClipboardItem card = addText(QStringLiteral("kept on the board"));
    store().pins().setPinned({ card }, true);

    // The copy in card dates from before the pinning and still says unpinned, so the current item
    // is read again for each deletion.
    store().deletion().deleteItems({ *liveItem(card.id) });
    ASSERT_TRUE(liveItem(card.id));
    EXPECT_FALSE(liveItem(card.id)->inHistory);
    EXPECT_TRUE(liveItem(card.id)->pinned);
    // The signal also comes when a card merely leaves the history and lives on elsewhere.
    EXPECT_EQ(deleted.count(), 1);

    showTab(ViewMode::pinboard());
    store().deletion().deleteItems({ *liveItem(card.id) });
    EXPECT_FALSE(liveItem(card.id));
    // With no place left the database row must go too, or the card would come back at the next
    // load.
    EXPECT_FALSE(storedRow(card.id));
}

TEST_F(ItemDeletionTest, GlobalSearchInACategoryUnfilesItsOwnCardsAndTakesOthersFromTheHistory)
{
    makeOpsStore();
    // createCategory returns an optional; value() throws when there is none, so a failed setup
    // ends the test here.
    const Category viewed = store().boards().createCategory(QStringLiteral("viewed")).value();
    const Category other = store().boards().createCategory(QStringLiteral("other")).value();
    const ClipboardItem own = addText(QStringLiteral("needle own"));
    const ClipboardItem foreign = addText(QStringLiteral("needle foreign"));
    // Filing leaves a card in the history as well, so both cards start with two places and the
    // deletion has to choose which one to take from each.
    store().boards().categorize(own, viewed.id);
    store().boards().categorize(foreign, other.id);

    showTab(ViewMode::category(viewed.id));
    store().search().setSearchText(QStringLiteral("needle"));
    // Without a global search the card of the other category would not be in the list, and the
    // mixed deletion below would prove nothing.
    ASSERT_TRUE(store().search().isGlobalSearch());
    store().deletion().deleteItems({ *liveItem(own.id), *liveItem(foreign.id) });

    // The two cards lose opposite places: the one filed in the viewed category loses the category
    // and keeps the history, the foreign one loses the history and keeps its category.
    EXPECT_FALSE(liveItem(own.id)->categoryID);
    EXPECT_TRUE(liveItem(own.id)->inHistory);
    EXPECT_EQ(liveItem(foreign.id)->categoryID, other.id);
    EXPECT_FALSE(liveItem(foreign.id)->inHistory);
    EXPECT_EQ(storedRow(foreign.id)->categoryID, other.id);
}

// The selection after a deletion goes by the cursor's index, cut to the length of the new list,
// and not by the card that was under it. The preview goes by its card and moves to the new
// selection only when that card is deleted.
TEST_F(ItemDeletionTest, SelectionTakesTheCardAtTheCursorsPlaceAndPreviewFollows)
{
    makeOpsStore();
    QList<ClipboardItem> cards; // top of the list first
    for (int i = 0; i < 10; ++i)
        cards.prepend(addText(QStringLiteral("card %1").arg(i)));

    // Cursor at index 7; three cards above it go.
    store().selection().setSelectedIDs({ cards[1].id, cards[7].id });
    store().ui().setPreviewItem(cards[7]);
    store().deletion().deleteItems({ cards[0], cards[1], cards[2] });
    // Seven cards are left, cards[3] to cards[9], at indexes 0 to 6. Index 7 no longer exists, so
    // the cursor falls to 6, which is cards[9], even though cards[7] is still there.
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { cards[9].id });
    // The previewed card survived: the preview stays on it.
    EXPECT_EQ(store().ui().previewItem(), cards[7]);

    // The last card goes: the new last card is selected and a preview of it moves there.
    store().ui().setPreviewItem(cards[9]);
    // The cursor stands on index 6, the card being deleted. Six cards stay, so it is cut to index
    // 5, which is cards[8].
    store().deletion().deleteItems({ cards[9] });
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { cards[8].id });
    EXPECT_EQ(store().ui().previewItem(), cards[8]);

    // Everything goes: no selection, the preview closes.
    store().deletion().deleteItems(store().search().filtered());
    EXPECT_TRUE(store().selection().selectedIDs().isEmpty());
    EXPECT_FALSE(store().ui().previewItem());
}

// The preview holds a copy of a card, not a reference, so a later change to the card does not
// reach it by itself. Deleting another card is one moment at which the copy is replaced with the
// current item.
TEST_F(ItemDeletionTest, PreviewOfASurvivingCardShowsItsFreshCopy)
{
    makeOpsStore();
    const ClipboardItem shown = addText(QStringLiteral("shown"));
    const ClipboardItem gone = addText(QStringLiteral("gone"));
    store().history().updateTitle(shown.id, QStringLiteral("renamed meanwhile"));
    // This copy was taken before the renaming, so the preview starts out with the old title.
    store().ui().setPreviewItem(shown);

    store().deletion().deleteItems({ gone });
    EXPECT_EQ(store().ui().previewItem(), liveItem(shown.id));

    // After a clear of the history the preview closes when its card left the list.
    store().ui().setPreviewItem(shown);
    // Called directly here, with nothing deleted: the card is still listed, so its old copy is
    // only exchanged for the current one.
    store().deletion().reconcilePreviewWithCurrentList();
    EXPECT_EQ(store().ui().previewItem(), liveItem(shown.id));
    store().history().clearHistory();
    store().deletion().reconcilePreviewWithCurrentList();
    EXPECT_FALSE(store().ui().previewItem());
}

// The list runs image, c, b, a from the top, and only c survives the deletion. Undo therefore has
// to put one card above c and two below it; adding all three at one end would fail the comparison
// with the earlier list.
TEST_F(ItemDeletionTest, UndoRestoresTheCardsInTheirPlacesAndSelectsThem)
{
    makeOpsStore();
    const ClipboardItem a = addText(QStringLiteral("a"));
    const ClipboardItem b = addText(QStringLiteral("b"));
    addText(QStringLiteral("c"));
    const ClipboardItem image = addUser(CapturedContent::image(png(5, 5)));
    const QList<ClipboardItem> before = store().search().filtered();

    store().deletion().deleteItems({ a, b, image });
    // An image card's content is the path of its file. The deletion removes that file from the
    // disk, so undo has to bring back the file along with the row.
    EXPECT_FALSE(QFile::exists(image.content));
    store().deletion().undoDelete();
    EXPECT_EQ(store().search().filtered(), before);
    // Compared as sets, because the order in which undo selects the cards is left open.
    EXPECT_EQ(QSet<ItemId>(store().selection().selectedIDs().cbegin(),
                           store().selection().selectedIDs().cend()),
              (QSet<ItemId> { a.id, b.id, image.id }));
    EXPECT_TRUE(QFile::exists(image.content));

    // Nothing more to undo: the selection stays.
    const QList<ItemId> selected = store().selection().selectedIDs();
    // The one deletion was already undone, so this call finds nothing and must not clear or move
    // the selection.
    store().deletion().undoDelete();
    EXPECT_EQ(store().selection().selectedIDs(), selected);
}

// One missing file is enough to purge a card, even if its other files exist. A text card that is a
// file link counts as well, while plain text is never touched. Each purge is a single deletion
// that one undo takes back.
TEST_F(ItemDeletionTest, PurgeDeletesCardsWhoseFilesAreGoneAndSaysHowMany)
{
    makeOpsStore();
    QSignalSpy deleted(&store(), &ClipboardStore::itemsDeleted);
    const QString present = writeFile(QStringLiteral("present.txt"), "here");
    const QString vanishing = writeFile(QStringLiteral("vanishing.txt"), "soon gone");
    const QString alsoVanishing = writeFile(QStringLiteral("also.txt"), "soon gone");
    const ClipboardItem kept = addFiles({ present });
    // One of the two files will stay, so this card shows that a partly missing group is purged
    // whole.
    const ClipboardItem mixed = addFiles({ present, vanishing });
    const ClipboardItem link = addText(QUrl::fromLocalFile(alsoVanishing).toString());
    addText(QStringLiteral("no files at all"));

    // Every file still exists: the purge only says so and sends no deletion signal.
    EXPECT_EQ(store().deletion().purgeMissingFileItems(), 0);
    EXPECT_EQ(toast(), QStringLiteral("No missing file cards found"));
    EXPECT_EQ(deleted.count(), 0);

    QFile::remove(vanishing);
    QFile::remove(alsoVanishing);
    EXPECT_EQ(store().deletion().purgeMissingFileItems(), 2);
    EXPECT_EQ(toast(), QStringLiteral("Cleared 2 missing file cards (Ctrl+Z to undo)"));
    // Both cards go in one deletion, hence one signal and not one for each card.
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(liveItem(mixed.id));
    EXPECT_FALSE(liveItem(link.id));
    EXPECT_TRUE(liveItem(kept.id));
    EXPECT_EQ(store().selection().selectedIDs().size(), 1);

    // Undo restores the cards but not the files that were removed outside the store, so the same
    // two cards are found again by the next purge.
    store().deletion().undoDelete();
    EXPECT_TRUE(liveItem(mixed.id));
    QFile::remove(present);
    L10n::setLanguage(L10n::Language::hant);
    // With present gone too, all three file cards count: kept, mixed and link.
    EXPECT_EQ(store().deletion().purgeMissingFileItems(), 3);
    EXPECT_EQ(toast(), QStringLiteral("已清除 3 張失效檔案卡（Ctrl+Z 可復原）"));
    // The language is shared by the whole process, so it is set back before the next English toast
    // is compared.
    L10n::setLanguage(L10n::Language::en);
    store().deletion().undoDelete();
    // After the undo, two of the three cards are taken out through the history model, so that
    // exactly one is left for the singular wording of the toast.
    store().history().deleteItems({ *liveItem(mixed.id), *liveItem(link.id) },
                                  HistoryModel::DeleteScope::history);
    EXPECT_EQ(store().deletion().purgeMissingFileItems(), 1);
    EXPECT_EQ(toast(), QStringLiteral("Cleared 1 missing file card (Ctrl+Z to undo)"));
}

// Only cards that have no other place are moved back to the history and counted in the toast. The
// view changes only if it showed the deleted category.
TEST_F(ItemDeletionTest, DeletingACategoryReturnsItsCardsAndLeavesItsView)
{
    makeOpsStore();
    const Category board = store().boards().createCategory(QStringLiteral("board")).value();
    const ClipboardItem onlyFiled = addText(QStringLiteral("only filed"));
    const ClipboardItem alsoInHistory = addText(QStringLiteral("also in history"));
    store().boards().categorize(onlyFiled, board.id);
    store().boards().categorize(alsoInHistory, board.id);
    // Leaves the category as this card's only place. The other card stays in the history too, so
    // of two filed cards one is counted.
    store().history().deleteItems({ *liveItem(onlyFiled.id) }, HistoryModel::DeleteScope::history);
    showTab(ViewMode::category(board.id));

    store().deletion().deleteCategory(board);
    EXPECT_EQ(toast(), QStringLiteral("Moved 1 item back to History"));
    EXPECT_EQ(store().search().viewMode(), ViewMode::history());
    EXPECT_TRUE(store().boards().categories().isEmpty());
    EXPECT_TRUE(liveItem(onlyFiled.id)->inHistory);
    // The returned card is selected although alsoInHistory was added later.
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { onlyFiled.id });

    // A category of cards that are elsewhere too: no toast, and another view stays.
    const Category quiet = store().boards().createCategory(QStringLiteral("quiet")).value();
    store().boards().categorize(*liveItem(alsoInHistory.id), quiet.id);
    showTab(ViewMode::pinboard());
    // A marker: if it is still there afterwards, the deletion showed no toast of its own.
    store().ui().showToast(QStringLiteral("earlier"));
    store().deletion().deleteCategory(quiet);
    EXPECT_EQ(toast(), QStringLiteral("earlier"));
    EXPECT_EQ(store().search().viewMode(), ViewMode::pinboard());
}

} // namespace
} // namespace mopsel::test
