// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "../cards/CardsFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/Motion.h"
#include "UI/Panel/Lists/CardPointerHandler.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

// Twelve stored cards (10 + 12 × 260 = 3130 wide) in an 800-pixel strip with gaps of 10, its
// offset and hook in a registry; motion follows the interfaceAnimations setting (the desktop
// asks for no less motion).
class CardStripTest : public CardsFixture
{
protected:
    // The list is read once, after all cards are stored, so id(row) keeps naming the rows of that
    // moment even when a test later sorts or searches.
    void SetUp() override
    {
        CardsFixture::SetUp();
        for (int i = 11; i >= 0; --i)
            addUser(CapturedContent::text(u"card %1"_s.arg(i)));
        m_items = store().search().filtered();
        // A fatal failure here also skips the test body, so no test reaches id(row) with a shorter
        // list.
        ASSERT_EQ(m_items.size(), 12);
        // The services are plain pointers into the fixture. The registry is passed so that the
        // tests can read the offset the strip publishes and call the scroll hook it installs.
        m_strip = std::make_unique<CardStrip>(session(),
                                              CardListView::Services { .settings = m_settings.get(),
                                                                       .motion = &m_motion,
                                                                       .dropGeometry = &m_registry,
                                                                       .loaders = std::nullopt,
                                                                       .linkGeneration = {} });
        m_strip->setGaps(10, 10);
        m_strip->setFixedWidth(800);
        m_strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_strip.get()));
    }
    void TearDown() override
    {
        // The strip goes first, while the session and settings it was built on are still there.
        m_strip.reset();
        CardsFixture::TearDown();
    }

    // Rows run from 0 to 11; at() does not accept others.
    ItemId id(int row) const { return m_items.at(row).id; }
    QScrollBar &bar() const { return *m_strip->horizontalScrollBar(); }
    QRect cardRect(int row) const { return m_strip->cardRect(row); }
    void select(int row) { store().selection().setSelectedIDs({ id(row) }); }
    // Events are processed while waiting, so the animation can run. False means that it was still
    // running after 3 seconds.
    bool settles()
    {
        return QTest::qWaitFor([&] { return !m_strip->isScrollAnimating(); }, 3000);
    }

    QList<ClipboardItem> m_items;
    Motion m_motion { [] { return std::optional<bool>(false); } };
    DropGeometry m_registry;
    // Declared after the motion and the registry it points to, so it is destroyed before them even
    // without TearDown.
    std::unique_ptr<CardStrip> m_strip;
};

TEST_F(CardStripTest, CardsAreSquaresOfTheCompactSideInAStripSixteenHigher)
{
    struct Case
    {
        bool compact;
        int side;
        int height;
    };
    for (const Case c : { Case { true, 250, 266 }, Case { false, 280, 296 } }) {
        SCOPED_TRACE(c.side);
        // The live strip must follow the setting by itself: no refresh() comes between the change
        // and the checks.
        m_settings->setCompactCards(c.compact);
        EXPECT_EQ(m_strip->height(), c.height);
        EXPECT_EQ(cardRect(0), QRect(10, 8, c.side, c.side));
        EXPECT_EQ(cardRect(1).left(), 10 + c.side + 10);
        // The gap after the last card counts as content: 10 + 12 × 260 − 800 = 2330 for compact
        // cards, 10 + 12 × 290 − 800 = 2690 for the others.
        EXPECT_EQ(bar().maximum(), 10 + 12 * (c.side + 10) - 800);
    }
}

TEST_F(CardStripTest, TheFirstNineCardsCarryQuickPasteNumbers)
{
    const CardListModel &cards = m_strip->cardModel();
    ASSERT_EQ(cards.rowCount(), 12);
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        const QVariant number = cards.index(row).data(CardListModel::QuickPasteIndexRole);
        // Row 8 carries 9 and row 9 carries nothing. The check is on validity because toInt()
        // would turn a missing number into 0.
        if (row < 9)
            EXPECT_EQ(number.toInt(), row + 1);
        else
            EXPECT_FALSE(number.isValid());
    }
}

TEST_F(CardStripTest, TheCursorCardComesIntoViewOneGapFromTheEdgeWithinTheContent)
{
    // Without motion the offset has to be final as soon as select() returns, so the loop below
    // needs no waiting.
    m_settings->setInterfaceAnimations(false);
    struct Case
    {
        const char *name;
        qreal from;
        int row;
        int expected;
    };
    // The largest offset is 3130 − 800 = 2330.
    const Case cases[] = {
        { "cut at the right ends one gap before the edge", 0, 3, 1040 + 10 - 800 },
        { "the last card stops at the largest offset", 0, 11, 2330 },
        { "cut at the left starts one gap after the edge", 1000, 3, 790 - 10 },
        { "the first card never goes below 0", 15, 0, 0 },
        { "a wholly visible card does not move", 300, 2, 300 },
        { "exactly at both edges is visible", 270, 1, 270 },
    };
    // Card 3 spans 790 to 1040. From 0 it is cut at the right, giving 1050 − 800 = 250; from 1000
    // it is cut at the left, giving 790 − 10 = 780. Card 1 starts at 270, so an offset of 270
    // touches it without cutting it, and no gap is added.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar().setValue(int(c.from));
        select(c.row);
        EXPECT_FALSE(m_strip->isScrollAnimating());
        // The scroll bar, the strip's metrics and the registry must agree on one offset; drop
        // handling that reads the registry would otherwise work with a stale one.
        EXPECT_EQ(bar().value(), c.expected);
        EXPECT_EQ(m_strip->scrollMetrics().x, c.expected);
        EXPECT_EQ(m_registry.stripScrollX(), c.expected);
        // The next case sets its starting offset with no cursor card, and its select() is then a
        // real change.
        store().selection().setSelectedIDs({});
    }

    // A cursor card past the cards shown: nothing moves.
    bar().setValue(100);
    store().selection().setSelectedIDs({ ItemId { 9999 } });
    EXPECT_EQ(bar().value(), 100);

    // Few cards: the largest offset is 0, so nothing ever scrolls right.
    store().search().setSearchText(u"card 1"_s); // cards 1, 10 and 11
    // The results have to be in before refresh() brings them into the strip; the row count below
    // depends on that order.
    ASSERT_TRUE(settleSearch());
    m_strip->refresh();
    ASSERT_EQ(m_strip->cardModel().rowCount(), 3);
    // Three cards take 10 + 3 × 260 = 790, less than the 800 of the strip, so the difference of
    // −10 is held at 0.
    EXPECT_EQ(m_strip->maxScrollOffset(), 0);
    // The id comes from the model because id(row) still counts the twelve unfiltered rows.
    store().selection().setSelectedIDs({ m_strip->cardModel().items().last().id });
    EXPECT_EQ(bar().value(), 0);
}

TEST_F(CardStripTest, WithMotionOnTheScrollEasesAndTheNextCallStartsFromItsTarget)
{
    QSignalSpy offsets(&bar(), &QScrollBar::valueChanged);
    select(3);
    EXPECT_TRUE(m_strip->isScrollAnimating());
    // The metrics give the target at once, 1040 + 10 − 800 = 250, while the bar is still on its
    // way.
    EXPECT_EQ(m_strip->scrollMetrics().x, 250);
    // The card after it counts from 250, not from where the animation stands.
    select(4); // 1050 to 1300 in a strip at 250: ends at 1310 − 800
    EXPECT_EQ(m_strip->scrollMetrics().x, 510);
    ASSERT_TRUE(settles());
    EXPECT_EQ(bar().value(), 510);
    // A jump for each of the two selections would give two changes at most; more of them means
    // that there were values in between.
    EXPECT_GT(offsets.size(), 2) << "eased over several frames";

    // The panel's request (the scroll tick) scrolls at once.
    store().selection().setSelectedIDs({ id(0), id(7) });
    ASSERT_TRUE(settles());
    // Back at 0, card 7 (1830 to 2080) is out of view again, so the request has something to do.
    bar().setValue(0);
    store().selection().bumpScrollToSelectionTick();
    EXPECT_FALSE(m_strip->isScrollAnimating());
    // 2090 − 800 = 1290. The last id of the selection is the one brought into view; card 0, also
    // selected, would have needed no move.
    EXPECT_EQ(bar().value(), 10 + 8 * 260 - 800);
}

TEST_F(CardStripTest, AChangeOfViewJumpsToTheStartWithoutAnimation)
{
    bar().setValue(700);
    EXPECT_EQ(m_registry.stripScrollX(), 700);
    // The new order takes effect with refresh(), and the checks follow it without a wait, so an
    // eased return to 0 would fail them.
    store().search().setSortOption(SortOption::oldestFirst);
    m_strip->refresh();
    EXPECT_FALSE(m_strip->isScrollAnimating());
    EXPECT_EQ(bar().value(), 0);
    EXPECT_EQ(m_strip->scrollMetrics().x, 0);
    EXPECT_EQ(m_registry.stripScrollX(), 0);

    // Typing a search is not a change of view.
    bar().setValue(300);
    // Every card matches "card", so the content stays 3130 wide and 300 remains a reachable
    // offset. A narrower result could move the bar merely by lowering its maximum.
    store().search().setSearchText(u"card"_s);
    ASSERT_TRUE(settleSearch());
    m_strip->refresh();
    EXPECT_EQ(bar().value(), 300);
}

TEST_F(CardStripTest, AutoScrollStepsThroughTheHookAddUpWithinTheContentAndRestartAfterADrag)
{
    ASSERT_TRUE(m_registry.stripScrollBy());
    const auto step = [&](qreal distance) { m_registry.stripScrollBy()(distance); };
    m_settings->setInterfaceAnimations(false);
    session().setDraggingItemID(id(0));
    bar().setValue(30);
    // 30 − 100 would be −70; the step stops at 0, which also becomes the remembered target.
    step(-100);
    EXPECT_EQ(bar().value(), 0);

    m_settings->setInterfaceAnimations(true);
    bar().setValue(100);
    // Moving the bar to 100 by hand does not change the target of the running drag. Counted from
    // the bar this step would also end at 0, but the next ones show where counting goes on: 40,
    // 80, 120.
    step(-100); // from the last target, 0
    EXPECT_EQ(m_strip->autoScrollTarget(), 0);
    for (const qreal expected : { 40.0, 80.0, 120.0 }) {
        step(40);
        EXPECT_EQ(m_strip->autoScrollTarget(), expected);
    }
    ASSERT_TRUE(settles());
    EXPECT_EQ(bar().value(), 120);
    // 120 + 100000 is cut to the largest offset, 2330.
    step(100000);
    EXPECT_EQ(m_strip->autoScrollTarget(), 2330);
    ASSERT_TRUE(settles());
    EXPECT_EQ(bar().value(), 2330);

    // The drag ends: the drop routing clears the indicator and the dragged ids.
    store().ui().setDropIndicatorIndex(3);
    session().setDraggingItemID(std::nullopt);
    store().ui().setDropIndicatorIndex(std::nullopt);
    // The target lives only as long as the drag. If 2330 were kept, the step of the next drag
    // would stay there; instead it starts from the bar, 500 + 40 = 540.
    EXPECT_FALSE(m_strip->autoScrollTarget());
    m_settings->setInterfaceAnimations(false);
    bar().setValue(500);
    session().setDraggingItemID(id(1));
    step(40);
    EXPECT_EQ(bar().value(), 540);
}

TEST_F(CardStripTest, TheInsertionLineWidensItsSlotByFourAndPushesTheFollowingCards)
{
    // Without motion the line has its full width of 4 at once, so the rectangles can be compared
    // exactly.
    m_settings->setInterfaceAnimations(false);
    const QRect first = cardRect(0);
    const QRect third = cardRect(2);
    const int maximum = bar().maximum();
    store().ui().setDropIndicatorIndex(2);
    EXPECT_EQ(cardRect(0), first);
    EXPECT_EQ(cardRect(2), third.translated(4, 0));
    EXPECT_EQ(bar().maximum(), maximum + 4);
    const QRect line = m_strip->insertionLineRect(2);
    // The line takes the place where the third card stood, 10 + 2 × 260 = 530, and the card moves
    // on to 534.
    EXPECT_EQ(line, QRect(530, 16, 4, 235)) << "centred on the cards: 8 + 7.5, rounded";

    // The line is painted in the slot before the third card.
    QImage image(m_strip->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    m_strip->viewport()->render(&image);
    // Nothing has scrolled in this test, so the line's position in the content is also its
    // position in the image.
    const QColor middle = image.pixelColor(line.center());
    // A grey or empty pixel has equal red and blue and fails; the margin of 60 leaves the exact
    // shade open.
    EXPECT_GT(middle.red(), middle.blue() + 60) << "gold";

    store().ui().setDropIndicatorIndex(12); // after the last card
    // With the line moved to the end, no card follows it, so the third card returns to its place.
    // The content is still 4 wider, which keeps the line reachable by scrolling.
    EXPECT_EQ(cardRect(2), third);
    EXPECT_EQ(m_strip->insertionLineRect(12).left(), 10 + 12 * 260);
    EXPECT_EQ(bar().maximum(), maximum + 4);
    store().ui().setDropIndicatorIndex(std::nullopt);
    EXPECT_EQ(cardRect(11), QRect(10 + 11 * 260, 8, 250, 250));
    EXPECT_TRUE(m_strip->insertionLineRect(12).isEmpty());
    EXPECT_EQ(bar().maximum(), maximum);
}

TEST_F(CardStripTest, WithMotionOnTheLineSpringsOpenAndShutAndTheCardsFollowIt)
{
    // The line's spring runs on a clock the test moves on, so that a slow machine cannot end it
    // before it is looked at.
    const auto clock = std::make_shared<qint64>(0);
    // The lambda shares ownership of the counter, because the strip outlives this test body and
    // may still read the clock until TearDown.
    m_strip->setAnimationClock([clock] { return *clock; });
    const QRect third = cardRect(2);
    const int maximum = bar().maximum();
    store().ui().setDropIndicatorIndex(2);
    // The clock has not moved since the index was set, so the spring cannot have got far, however
    // long the machine takes.
    EXPECT_LT(m_strip->insertionLineOpacity(2), 0.5) << "the line springs open";
    EXPECT_LT(cardRect(2).left(), third.left() + 4);
    *clock += 10'000;
    // Moving the clock is not enough: the strip has to process another frame to notice it, hence
    // the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_strip->isAnimatingList(); }, 3000));
    EXPECT_EQ(cardRect(2), third.translated(4, 0));
    store().ui().setDropIndicatorIndex(std::nullopt);
    // The index is already gone, yet the slot must shrink gradually and not snap shut.
    EXPECT_GT(cardRect(2).left(), third.left()) << "still closing";
    *clock += 10'000;
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar().maximum() == maximum; }, 3000));
    EXPECT_EQ(cardRect(2), third);
}

TEST_F(CardStripTest, ClicksSelectHoverMarksTheCardAndADoubleClickPastes)
{
    QSignalSpy pastes(m_strip.get(), &CardStrip::pasteRequested);
    QWidget *viewport = m_strip->viewport();
    const QPointF at = QRectF(cardRect(1)).center();
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // find() may give null for a card without state, so the pointer is asserted before it is read.
    const CardViewState *state = m_strip->cardModel().states().find(id(1));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->hovered);

    // Cards 0 to 2 end at 780, inside the 800 of the strip, so selecting them does not scroll and
    // the click positions stay right.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId>({ id(1) }));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cardRect(0).center());
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId>({ id(1), id(0) }));
    // The range runs from card 1, the first one clicked, and not from card 0, added with Ctrl;
    // from there it would be cards 0 to 2.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, cardRect(2).center());
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId>({ id(1), id(2) }));

    // Two clicks 100 ms apart.
    const QPointF third = QRectF(cardRect(2)).center();
    // Only presses and releases are sent, never a double-click event, so the strip has to
    // recognise the pair itself. The timestamps are set by hand to keep the interval independent
    // of the machine's speed.
    for (const ulong time : { 900000UL, 900100UL }) {
        for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            QMouseEvent event(type, third, viewport->mapToGlobal(third), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            event.setTimestamp(time);
            QApplication::sendEvent(viewport, &event);
        }
    }
    // One request for the pair: a single click does not paste. The pasted list starts with card 2,
    // not with card 1, which headed the selection before.
    ASSERT_EQ(pastes.size(), 1);
    EXPECT_EQ(pastes.first().at(0).value<QList<ClipboardItem>>().first().id, id(2));
}

} // namespace
} // namespace mopsel::test
