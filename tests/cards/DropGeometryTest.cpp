// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include "CardGridFixture.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

// Exercises a registry that maps tab keys to pill widgets and item ids to card lists, and that
// answers queries in the coordinates of a host widget. The tab tests register pills by hand in a
// registry of their own, while the card tests build a grid on the shared fixture and let the grid
// fill the registry. Entries do not keep their widgets alive, so the tests destroy, hide and
// scroll views between queries to see what still counts as a frame. Where the registry reports
// through the UI log, a capture opened before the calls under test counts the messages.
TEST(DropGeometryRegistry, StartsWithOneArrangeColumnAndNoHooks)
{
    const DropGeometry registry;
    EXPECT_EQ(registry.arrangeCols(), 1);
    EXPECT_FALSE(registry.gridScrollBy());
    EXPECT_FALSE(registry.stripScrollBy());
    EXPECT_FALSE(registry.railScrollBy());
    EXPECT_EQ(registry.gridScrollY(), 0);
    EXPECT_EQ(registry.arrangeCollectionView(), nullptr);
    EXPECT_TRUE(registry.cardAnchors().isEmpty());
    EXPECT_TRUE(registry.tabAnchors().isEmpty());
}

// A panel window with a tab pill at a known place.
class TabAnchorsTest : public ::testing::Test
{
protected:
    // The host is shown before pills are made because a child widget is visible only while its
    // parent is, and a hidden pill can't be hit.
    void SetUp() override
    {
        m_host.resize(400, 300);
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    }
    QWidget *makePill(const QRect &geometry)
    {
        // The host owns the pill, yet a test may delete it early: a destroyed child removes itself
        // from its parent. A child added to a window already on screen stays hidden until shown,
        // hence the explicit call below.
        auto *pill = new QWidget(&m_host);
        pill->setGeometry(geometry);
        pill->show();
        return pill;
    }

    QWidget m_host;
    DropGeometry m_registry;
};

TEST_F(TabAnchorsTest, KeepsLivePillsOfOneKeyAndLogsTheCandidates)
{
    LogCapture log(lcUi());
    const TabDropTarget target { CategoryId { 1 }, true };
    QWidget *first = makePill({ 10, 10, 80, 24 });
    QWidget *second = makePill({ 10, 40, 80, 24 });
    // The first pill under a key is the normal case and logs nothing at info level; a message
    // comes once a key has more than one live candidate.
    m_registry.registerTabAnchor(QStringLiteral("cat-1"), *first, target);
    EXPECT_TRUE(log.messages(QtInfoMsg).isEmpty());
    m_registry.registerTabAnchor(QStringLiteral("cat-1"), *second, target);
    EXPECT_EQ(m_registry.tabAnchors().value(QStringLiteral("cat-1")).size(), 2);
    EXPECT_EQ(log.messages(QtInfoMsg),
              QStringList { QStringLiteral("tab anchor cat-1: 2 candidates registered") });

    // A third after one died leaves two entries, and says so again.
    delete first;
    QWidget *third = makePill({ 10, 70, 80, 24 });
    m_registry.registerTabAnchor(QStringLiteral("cat-1"), *third, target);
    // Three pills were registered but one is dead, so the count is 2 again: the dead entry doesn't
    // survive the new registration. The second message therefore has the same text as the first,
    // which is why the number of messages is checked too.
    EXPECT_EQ(m_registry.tabAnchors().value(QStringLiteral("cat-1")).size(), 2);
    EXPECT_EQ(log.messages(QtInfoMsg).size(), 2);
    EXPECT_EQ(log.messages(QtInfoMsg).last(),
              QStringLiteral("tab anchor cat-1: 2 candidates registered"));
}

TEST_F(TabAnchorsTest, HitsOnlyLivePillsOfExistingCategoriesWithAFourPixelMargin)
{
    QWidget *pinboard = makePill({ 10, 10, 80, 24 });
    QWidget *category = makePill({ 10, 60, 80, 24 });
    QWidget *gone = makePill({ 200, 10, 80, 24 });
    // The pinboard target carries no category, so it is hit although the set of existing
    // categories holds just 7. The pill for category 7 depends on that set.
    m_registry.registerTabAnchor(QStringLiteral("pinboard"), *pinboard, { std::nullopt, true });
    m_registry.registerTabAnchor(QStringLiteral("cat-7"), *category, { CategoryId { 7 }, true });
    m_registry.registerTabAnchor(QStringLiteral("history"), *gone, { std::nullopt, false });
    delete gone;

    const QSet<CategoryId> categories { CategoryId { 7 } };
    struct Case
    {
        const char *name;
        QPoint point;
        QSet<CategoryId> categories;
        std::optional<QString> key;
    };
    // The pinboard pill starts at y 10, so y 6 is the last row inside the margin and y 5 is
    // outside. The category pill spans x 10 to 89 and y 60 to 83, making (89, 83) its bottom right
    // pixel. The deleted category differs from a hit by its empty set alone.
    const Case cases[] = {
        { "inside the pinboard pill", { 50, 20 }, categories, QStringLiteral("pinboard") },
        { "4 pixels above it", { 50, 6 }, categories, QStringLiteral("pinboard") },
        { "5 pixels above it", { 50, 5 }, categories, std::nullopt },
        { "the category pill", { 89, 83 }, categories, QStringLiteral("cat-7") },
        { "a deleted category", { 50, 70 }, {}, std::nullopt },
        { "where the destroyed pill was", { 240, 20 }, categories, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = m_registry.hitTab(c.point, m_host, c.categories);
        // Reduces the hit to its key so that a miss compares as an empty optional; the target is
        // checked separately below.
        EXPECT_EQ(hit ? std::optional(hit->first) : std::nullopt, c.key);
    }
    const auto hit = m_registry.hitTab({ 50, 70 }, m_host, categories);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, (TabDropTarget { CategoryId { 7 }, true }));
    // A hidden pill has no live frame.
    pinboard->hide();
    EXPECT_FALSE(m_registry.hitTab({ 50, 20 }, m_host, categories));
}

using CardAnchorsTest = CardGridFixture;

TEST_F(CardAnchorsTest, TheGridProvidesTheFramesOfTheCardsItShows)
{
    // More texts than the model's cap, so the registry must follow the cards shown and not the
    // whole store: position 149 has a frame, 150 has no anchor.
    addTexts(160);
    CardGrid &grid = makeGrid();
    ASSERT_EQ(m_registry.cardAnchors().size(), CardListModel::itemCap);
    EXPECT_FALSE(m_registry.cardAnchors().contains(idAt(150)));
    // The frames in the window holding the grid.
    QWidget &host = *grid.window();
    for (const int position : { 0, 4, 149 }) {
        SCOPED_TRACE(position);
        const auto frame = m_registry.cardFrame(idAt(position), host);
        ASSERT_TRUE(frame);
        // cardRect is relative to the viewport, the registry's frame to the host window, so the
        // viewport's offset is added before comparing.
        EXPECT_EQ(*frame, grid.cardRect(position).translated(grid.viewport()->pos()));
    }
    // The frame is worked out from the current scroll position, not stored at registration: a card
    // top at 270 in the host lands at 8 after scrolling by 262.
    grid.scrollToOffset(262, CardListView::ScrollAnimation::none);
    EXPECT_EQ(m_registry.cardFrame(idAt(3), host)->top(), 8);

    // Cards leaving the list leave the registry.
    store().search().setSearchText(QStringLiteral("card 15"));
    settle();
    // The two bounds prove that the search took effect and left something to count; otherwise the
    // comparison below could pass on an unfiltered or empty list.
    ASSERT_LT(grid.cardModel().rowCount(), 20);
    ASSERT_GT(grid.cardModel().rowCount(), 0);
    EXPECT_EQ(m_registry.cardAnchors().size(), grid.cardModel().rowCount());
}

TEST_F(CardAnchorsTest, WarnsOncePerSpellWithoutCardFrames)
{
    addTexts(5);
    CardGrid &grid = makeGrid();
    QWidget &host = *grid.window();
    QList<ItemId> ids;
    for (int i = 0; i < 5; ++i)
        ids.append(idAt(i));
    LogCapture log(lcUi());
    // A successful lookup first, so that the warning below marks a change from found to missing.
    EXPECT_EQ(m_registry.cardFrames(ids, host, false).frames.size(), 5);

    grid.hide();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DropGeometry::CardFrames frames = m_registry.cardFrames(ids, host, false);
        EXPECT_TRUE(frames.frames.isEmpty());
        EXPECT_EQ(frames.missing, 5);
    }
    // Three failed lookups, one warning. The hidden grid is still registered for the five ids, so
    // they count as anchors, and the failure is put down to the window.
    ASSERT_EQ(log.messages(QtWarningMsg).size(), 1);
    EXPECT_EQ(log.messages(QtWarningMsg).first(),
              QStringLiteral("insert: no card frames — items=5 anchors=5 arrange=false "
                             "selfWindow=false fail[noAnchor=0 viewNil=0 windowNil=5 "
                             "otherWindow=0 zeroSize=0]"));

    // Frames found again end the spell; the next failure warns again, here for a grid gone.
    grid.show();
    EXPECT_EQ(m_registry.cardFrames(ids, host, false).frames.size(), 5);
    // The next lookup gets a window of its own because destroying the grid ends the use of
    // references obtained through it.
    QWidget other;
    m_grid.reset();
    EXPECT_TRUE(m_registry.cardFrames(ids, other, true).frames.isEmpty());
    ASSERT_EQ(log.messages(QtWarningMsg).size(), 2);
    EXPECT_TRUE(log.messages(QtWarningMsg).last().contains(
        QStringLiteral("arrange=true selfWindow=false fail[noAnchor=0 viewNil=5 ")));
    // Destroying the grid left its five entries behind as null pointers, counted above as viewNil;
    // compacting is what removes them and their ids.
    m_registry.compactCardAnchors();
    EXPECT_TRUE(m_registry.cardAnchors().isEmpty());
}

TEST_F(CardAnchorsTest, KeepsOneAnchorPerListNewestFirstAndDropsOnlyItsOwn)
{
    addTexts(3);
    CardGrid &grid = makeGrid();
    const ItemId id = idAt(0);
    // The grid has already registered this id itself, so registering it again must not add a
    // second entry.
    m_registry.registerCardAnchor(id, grid);
    ASSERT_EQ(m_registry.cardAnchors().value(id).size(), 1);

    // A second list on the same session and registry; it registers the same ids on its own,
    // without a call from the test.
    CardGrid second(session(),
                    { .settings = m_settings.get(),
                      .motion = &m_motion,
                      .dropGeometry = &m_registry,
                      .loaders = {},
                      .linkGeneration = {} });
    second.resize(gridWidth, CardGrid::gridHeight);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    const QList<QPointer<CardListView>> anchors = m_registry.cardAnchors().value(id);
    ASSERT_EQ(anchors.size(), 2);
    EXPECT_EQ(anchors.first(), &second);

    // An unknown id changes nothing. The size is 3 because it counts ids, not the two lists behind
    // them.
    m_registry.dropCardAnchor(ItemId { 999 }, &grid);
    EXPECT_EQ(m_registry.cardAnchors().size(), 3);
    m_registry.dropCardAnchor(id, &second);
    EXPECT_EQ(m_registry.cardAnchors().value(id), QList<QPointer<CardListView>> { &grid });
    // Dropping the last list of an id removes the id as well, so no empty list is left under it.
    m_registry.dropCardAnchor(id, &grid);
    EXPECT_FALSE(m_registry.cardAnchors().contains(id));
}

} // namespace
} // namespace mopsel::test
