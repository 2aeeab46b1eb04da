// SPDX-License-Identifier: GPL-3.0-or-later
// The panel session: a new showing of the panel, warming the first cards, tabs and the emoji
// pane.
#include <memory>

#include <QSignalSpy>

#include "Core/Model/Category.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "OpsFixture.h"
#include "UI/Panel/Session/PanelSession.h"

namespace mopsel::test {
namespace {

// Adds a session that is made at its first use, so a test has to call makeOpsStore() before
// session(). Tests that only need the static slicing never create one.
class PanelSessionTest : public OpsFixture
{
protected:
    void TearDown() override
    {
        // The session was built on the store and the settings, so it goes before the base class
        // takes those down.
        m_session.reset();
        OpsFixture::TearDown();
    }

    // Made on the store of makeOpsStore() at the first use.
    PanelSession &session()
    {
        if (!m_session)
            m_session = std::make_unique<PanelSession>(store(), *m_settings);
        return *m_session;
    }

    std::unique_ptr<PanelSession> m_session;
};

// Everything a showing has to clear is set first: another tab, a search, a type filter, a preview
// and a drag. The capture then comes between the hiding and the showing, which sends the panel to
// the history and its newest card instead of the card it was left on.
TEST_F(PanelSessionTest, ShowAfterACaptureWhileHiddenOpensTheHistoryOnItsFirstCard)
{
    makeOpsStore();
    const ClipboardItem pinnedCard = addText(QStringLiteral("pinned"));
    addText(QStringLiteral("older"));
    store().pins().setPinned({ pinnedCard }, true);
    session().selectTab(ViewMode::pinboard());
    store().search().setSortOption(SortOption::newestFirst);
    store().search().setTypeFilter(ItemType::text);
    store().search().setSearchInput(QStringLiteral("pin"));
    store().ui().setPreviewItem(pinnedCard);
    session().setDraggingItemID(pinnedCard.id);
    session().setDraggingItemIDs({ pinnedCard.id });
    // Marks the moment of hiding. The capture must come after it, or it would not count as made
    // while the panel was hidden.
    store().selection().noteHide();

    const ClipboardItem fresh = addText(QStringLiteral("copied while hidden"));
    // The ticks are counters, so their earlier values are kept and the showing must raise each by
    // exactly one.
    const int scrollTick = store().selection().scrollToSelectionTick();
    const int fileTick = store().ui().fileCheckTick();
    session().resetForShow();

    EXPECT_EQ(store().search().viewMode(), ViewMode::history());
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { fresh.id });
    EXPECT_EQ(store().selection().scrollToSelectionTick(), scrollTick + 1);
    EXPECT_EQ(store().ui().fileCheckTick(), fileTick + 1);
    // The search and the type filter are cleared, the chosen sort stays.
    EXPECT_TRUE(store().search().searchInput().isEmpty());
    // The text in the field and the query in force are separate values, and both have to be empty.
    EXPECT_TRUE(store().search().searchText().isEmpty());
    EXPECT_FALSE(store().search().typeFilter());
    EXPECT_EQ(store().search().sortOption(), SortOption::newestFirst);
    EXPECT_FALSE(store().ui().previewItem());
    EXPECT_FALSE(session().hasActiveOverlay());
    EXPECT_FALSE(session().draggingItemID());
    EXPECT_TRUE(session().draggingItemIDs().isEmpty());
}

// A showing after a hiding with nothing new keeps the list the panel showed; one after a copy
// shows the new list.
TEST_F(PanelSessionTest, ShowKeepsTheListMadeBeforeUnlessSomethingChanged)
{
    makeOpsStore();
    addText(QStringLiteral("older"));
    const ClipboardItem newer = addText(QStringLiteral("newer"));
    SearchModel &search = store().search();
    session().resetForShow();
    // Called only to build the cached list, whose survival is checked below; the result is not
    // needed.
    search.filtered();
    store().selection().noteHide();

    // Attached after the first showing, so that it counts only what the second one does.
    QSignalSpy invalidated(&search, &SearchModel::filteredInvalidated);
    session().resetForShow();
    // The cache survives and no invalidation is sent, so an unchanged list is not built again.
    EXPECT_TRUE(search.hasFilteredCache());
    EXPECT_EQ(invalidated.count(), 0);
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { newer.id });

    store().selection().noteHide();
    // A new card after the hiding makes the kept list out of date, so this showing must present
    // one with the card on top.
    const ClipboardItem fresh = addText(QStringLiteral("copied while hidden"));
    session().resetForShow();
    const FilteredItems shown = search.filtered();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().id, fresh.id);
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { fresh.id });
}

// The cards a drop moves: none without a drag, the pressed card alone, else the whole group in
// its order.
TEST_F(PanelSessionTest, TheDraggedGroupIsThePressedCardOrTheWholeGroup)
{
    // The group comes from the session's own drag state alone, so made-up ids do and no cards are
    // needed.
    makeOpsStore();
    const ItemId a { 1 };
    const ItemId b { 2 };
    EXPECT_TRUE(session().draggedGroup().isEmpty());
    // Ids of a group do not make a drag by themselves; a pressed card has to be set as well.
    session().setDraggingItemIDs({ b, a });
    EXPECT_TRUE(session().draggedGroup().isEmpty());
    session().setDraggingItemIDs({});
    session().setDraggingItemID(a);
    EXPECT_EQ(session().draggedGroup(), QList<ItemId> { a });
    // The group is returned as it was set, b before a, and neither sorted nor led by the pressed
    // card.
    session().setDraggingItemIDs({ b, a });
    EXPECT_EQ(session().draggedGroup(), (QList<ItemId> { b, a }));
    // Taking away the pressed card ends the drag although the group's ids are still set.
    session().setDraggingItemID(std::nullopt);
    EXPECT_TRUE(session().draggedGroup().isEmpty());
}

TEST_F(PanelSessionTest, ShowWithoutACaptureReselectsTheCardOfTheLastHide)
{
    makeOpsStore();
    const ClipboardItem a = addText(QStringLiteral("a"));
    const ClipboardItem b = addText(QStringLiteral("b"));
    session().selectTab(ViewMode::history());
    // b is newer and stands first, so finding a selected again cannot be mistaken for the default
    // choice of the first card.
    store().selection().setSelectedIDs({ a.id });
    store().selection().noteHide();
    session().resetForShow();
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { a.id });

    // The remembered card left the list meanwhile: the first card.
    store().selection().noteHide();
    // Deleted between hiding and showing, so the remembered id points at a card that is no longer
    // listed.
    store().history().deleteItems({ a }, HistoryModel::DeleteScope::history);
    session().resetForShow();
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { b.id });
}

// A new text item exists in the store as soon as its editor opens. A showing settles what is still
// open: an item without a draft is removed from memory and database, one with typed text is saved
// and kept.
TEST_F(PanelSessionTest, ShowSavesEditorDraftsAndDropsAnUntouchedNewItem)
{
    makeOpsStore();
    store().textEdits().createTextItem();
    // The id is taken now, because the item can no longer be asked for it once the showing has
    // removed it.
    const ItemId untouched = store().edit().pendingNewItemID().value();
    session().resetForShow();
    EXPECT_FALSE(store().history().item(untouched));
    EXPECT_FALSE(storedRow(untouched));
    EXPECT_FALSE(store().edit().editingItem());

    store().textEdits().createTextItem();
    const ItemId typed = store().edit().pendingNewItemID().value();
    // A single character is enough to make the new item worth keeping.
    store().edit().setEditingDraft(QStringLiteral("x"));
    session().resetForShow();
    ASSERT_TRUE(store().history().item(typed));
    // Compared through fullItem, which gives the item with its content, and then with the content
    // in the database.
    EXPECT_EQ(store().fullItem(*store().history().item(typed))->content, QStringLiteral("x"));
    EXPECT_EQ(m_storage->fetchContent(typed), "x");
}

// Warming covers the cards on show only, and from those takes image cards, file cards with a
// single image, and links. A card with several files is passed over.
TEST_F(PanelSessionTest, WarmingTakesImagesOfSingleFilesAndLinksOfTheFirstShownCards)
{
    makeOpsStore();
    // Beyond the 150 shown cards: never warmed.
    addUser(CapturedContent::image(png(4, 4)));
    // With these and the four cards added below, 154 cards lie above the first image, which puts
    // it outside the 150 on show.
    for (int i = 0; i < 150; ++i)
        addText(QStringLiteral("filler %1").arg(i));
    // The upper-case extension shows that an image file is recognised whatever the case of its
    // ending.
    const QString one = writeFile(QStringLiteral("one.PNG"), png(2, 2));
    const QString two = writeFile(QStringLiteral("two.png"), png(2, 2));
    addFiles({ one, two });
    const ClipboardItem single = addFiles({ one });
    const ClipboardItem image = addUser(CapturedContent::image(png(3, 3)));
    const ClipboardItem link = addText(QStringLiteral("https://example.org/a"));

    session().preheatVisuals();
    ASSERT_EQ(m_thumbs.preheats.size(), 1);
    // The order is that of the list, newest first. The card with both files is absent, and so is
    // the old image.
    EXPECT_EQ(m_thumbs.preheats.last(), (QStringList { image.content, single.content }));
    EXPECT_EQ(m_thumbs.sides.last(), 640);
    EXPECT_EQ(m_recordingLinks.preheats.last(), QStringList { link.content });

    // Arranging warms the list it cleared the search of.
    store().ui().setArrangeMode(true);
    // No call to preheatVisuals() was made here: turning on the arrange mode brings about the
    // second warming by itself.
    EXPECT_EQ(m_thumbs.preheats.size(), 2);
}

// The slicing is a static function of its arguments, so it runs on plain lists without a store. It
// cuts the history and every category to their slice, drops repeats, sorts the rest into
// thumbnails and links, and caps both.
TEST_F(PanelSessionTest, WarmingAtLaunchTakesEachItemOnceWithinItsCaps)
{
    // Builds an item by hand with just the id, the type and the content set.
    const auto item = [](qint64 id, ItemType type, const QString &content) {
        ClipboardItem made;
        made.id = ItemId { id };
        made.type = type;
        made.content = content;
        return made;
    };
    const ClipboardItem img1 = item(1, ItemType::image, QStringLiteral("/i/1.png"));
    const ClipboardItem img2 = item(2, ItemType::image, QStringLiteral("/i/2.png"));
    const ClipboardItem link1 = item(3, ItemType::url, QStringLiteral("https://a.example"));
    const ClipboardItem link2 = item(4, ItemType::url, QStringLiteral("https://b.example"));
    const ClipboardItem text = item(5, ItemType::text, QStringLiteral("words"));
    const ClipboardItem fileImage = item(6, ItemType::file, QStringLiteral("/f/x.jpg"));

    // The four limits are, in order, the cards from the history, the cards from each category, the
    // thumbnails and the links. The expected slices name the thumbnails first and the links
    // second.
    struct Case
    {
        const char *name;
        QList<ClipboardItem> history;
        QList<QList<ClipboardItem>> categories;
        PanelSession::WarmupLimits limits;
        PanelSession::WarmupSlices expected;
    };
    const QList<Case> cases = {
        { "an item in history and in a category is warmed once",
          { img1, link1 },
          { { link1, img1, img2 } },
          { 60, 30, 200, 100 },
          { { img1.content, img2.content }, { link1.content } } },
        { "history slice and category slices are cut",
          { img1, img2, text },
          { { link1, link2 }, { fileImage } },
          { 1, 1, 200, 100 },
          { { img1.content, fileImage.content }, { link1.content } } },
        { "no items of categories with a zero slice",
          { text },
          { { img1, link1 } },
          { 60, 0, 200, 100 },
          {} },
        { "caps on thumbnails and links",
          { img1, img2, link1, link2, fileImage },
          {},
          { 60, 30, 1, 1 },
          { { img1.content }, { link1.content } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the second case one card is taken from each list: img1 from the history, then link1
        // and fileImage from the two categories. That gives two thumbnails and one link, and img2
        // and link2 are cut off.
        EXPECT_EQ(PanelSession::warmupSlices(c.history, c.categories, c.limits), c.expected);
    }
}

// Cards from the history are warmed before those in categories, and a category is read in its own
// order and not by age.
TEST_F(PanelSessionTest, LaunchWarmingReadsTheHistoryThenCategoriesInTheirOwnOrder)
{
    makeOpsStore();
    // Copied before the card named first, so by age it is the older of the two.
    const ClipboardItem second = addText(QStringLiteral("https://second.example"));
    const ClipboardItem first = addText(QStringLiteral("https://first.example"));
    const std::optional<Category> board = store().boards().createCategory(QStringLiteral("B"));
    ASSERT_TRUE(board);
    // Each card filed goes on top of the board: `second` ends above `first` there, against the
    // history's order.
    store().boards().categorize(first, board->id);
    store().boards().categorize(second, board->id);
    // Leaves both cards in the category alone, so their order in the warming can come only from
    // there.
    store().history().deleteItems({ second, first }, HistoryModel::DeleteScope::history);
    const ClipboardItem recent = addText(QStringLiteral("https://recent.example"));

    session().preheatOnLaunch();
    // By age first would be ahead of second; the category's order puts it last.
    EXPECT_EQ(m_recordingLinks.preheats.last(),
              (QStringList { recent.content, second.content, first.content }));
}

// The tabs form a ring: history, pinboard, then the categories in the order they were made. A step
// may be negative or longer than the ring.
TEST_F(PanelSessionTest, SwitchingTabsWrapsAroundInBothDirections)
{
    makeOpsStore();
    // With two tabs, one step back from the first one lands on the last, the pinboard.
    session().switchView(-1);
    EXPECT_EQ(store().search().viewMode(), ViewMode::pinboard());
    session().switchView(1);
    EXPECT_EQ(store().search().viewMode(), ViewMode::history());

    const Category first = store().boards().createCategory(QStringLiteral("one")).value();
    const Category last = store().boards().createCategory(QStringLiteral("two")).value();
    // Now there are four tabs, so one step back from the history reaches index 3, the second
    // category.
    session().switchView(-1);
    EXPECT_EQ(store().search().viewMode(), ViewMode::category(last.id));
    session().switchView(1);
    EXPECT_EQ(store().search().viewMode(), ViewMode::history());
    session().switchView(7); // four tabs: three steps on
    EXPECT_EQ(store().search().viewMode(), ViewMode::category(last.id));
    // From index 3 two steps back is index 1, the pinboard.
    session().switchView(-2);
    EXPECT_EQ(store().search().viewMode(), ViewMode::pinboard());
    session().selectTab(ViewMode::category(first.id));
    EXPECT_EQ(store().search().viewMode(), ViewMode::category(first.id));
}

TEST_F(PanelSessionTest, SelectingATabClearsATypedSearchOnly)
{
    makeOpsStore();
    const ClipboardItem a = addText(QStringLiteral("alpha"));
    addText(QStringLiteral("beta"));
    // Both the field and the query are set, as they are when someone types a search.
    store().search().setSearchInput(QStringLiteral("alp"));
    store().search().setSearchText(QStringLiteral("alp"));
    store().ui().setSearchBarExpanded(true);
    session().selectTab(ViewMode::history());
    EXPECT_TRUE(store().search().searchInput().isEmpty());
    EXPECT_TRUE(store().search().searchText().isEmpty());
    EXPECT_FALSE(store().ui().searchBarExpanded());
    EXPECT_EQ(store().selection().selectedIDs().size(), 1);

    // An empty, collapsed search is left alone: a query set without the field stays.
    store().search().setSearchText(QStringLiteral("alpha"));
    // The field is empty and the bar collapsed, so there is no typed search to clear and the query
    // stays in force.
    session().selectTab(ViewMode::history());
    EXPECT_EQ(store().search().searchText(), QStringLiteral("alpha"));
    // Only alpha matches the query. Had it been cleared, the newer beta would be first and
    // selected instead.
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { a.id });
}

// Two separate states stand behind one switch: the saved setting in the classic layout, and the
// popover in the other. The layout decides which of them is written and which counts as visible.
TEST_F(PanelSessionTest, EmojiPaneIsASettingInTheClassicLayoutAndThePopoverOtherwise)
{
    makeOpsStore();
    // The session hands the new value to this writer, which puts it into the settings.
    session().setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    session().setEmoji(true);
    EXPECT_TRUE(m_settings->emojiShown());
    EXPECT_FALSE(store().ui().emojiPopoverShown());
    EXPECT_TRUE(session().emojiVisible());

    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    // The setting is still on from the classic layout, but here only the popover counts, and it is
    // closed.
    EXPECT_FALSE(session().emojiVisible());
    session().setEmoji(true);
    EXPECT_TRUE(store().ui().emojiPopoverShown());
    session().setEmoji(false);
    EXPECT_FALSE(session().emojiVisible());
    // Closing the popover must not touch the setting, so the pane is still on for the classic
    // layout.
    EXPECT_TRUE(m_settings->emojiShown());
}

TEST_F(PanelSessionTest, AnyOpenOverlayKeepsThePanel)
{
    makeOpsStore();
    const ClipboardItem a = addText(QStringLiteral("a"));
    EXPECT_FALSE(session().hasActiveOverlay());
    store().edit().setImageEditingItem(a);
    EXPECT_TRUE(session().hasActiveOverlay());
    // Cleared first, so that the prompt alone has to count as an open overlay in the next check.
    store().edit().setImageEditingItem(std::nullopt);
    store().ui().setCategoryPrompt(CategoryPrompt::create());
    EXPECT_TRUE(session().hasActiveOverlay());
}

} // namespace
} // namespace mopsel::test
