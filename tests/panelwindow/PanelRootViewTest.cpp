// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's root view on a real store: which body and bands show, the toast, the search
// field's focus and the model changes it turns into actions.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVariantAnimation>

#include "Core/Localization/L10n.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Decorations/EmptyStateView.h"
#include "UI/Panel/Decorations/WaveInText.h"
#include "UI/Panel/Emoji/EmojiPane.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/SpringEasing.h"
#include "panelwindow/PanelFixture.h"
#include "support/ColorContrast.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Body = PanelRootView::Body;

using test::contrast;

// The strongest contrast between a text's ink and what lies under it: the window is grabbed
// with the text drawn and again with its ink made transparent, and every pixel the text changed
// is compared with the ground at the same place.
double inkContrast(QWidget &window, QWidget &text, QPalette::ColorRole role)
{
    // Converting to an opaque 32-bit format gives both grabs the same layout without alpha, so
    // pixel() values can be compared directly.
    const QImage withText = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPalette kept = text.palette();
    QPalette clear = kept;
    // Only the ink's role is made transparent. The widget stays visible and keeps its place, so
    // whatever differs between the two grabs was painted with that role.
    clear.setColor(role, Qt::transparent);
    text.setPalette(clear);
    const QImage ground = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The caller measures the same widget several times across appearance switches, so its own ink
    // has to be back before this returns.
    text.setPalette(kept);
    // Widget geometry is in logical pixels and the grab in device pixels. At a ratio of 2, a text
    // at (10, 20) sized 100 by 16 is read at (20, 40), sized 200 by 32.
    const qreal ratio = withText.devicePixelRatio();
    const QRect box(QRectF(QRectF(text.mapTo(&window, QPoint(0, 0)), text.size()).topLeft()
                               * ratio,
                           QSizeF(text.size()) * ratio)
                        .toRect());
    // 1 is the lowest contrast ratio there is. If no pixel changed, because the text is empty or
    // not drawn, it is returned as it stands and falls short of the caller's 4.5.
    double best = 1;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // Antialiased edges blend ink with ground and score lower than the core of a stroke,
            // so the maximum is kept rather than an average.
            if (withText.pixel(x, y) != ground.pixel(x, y))
                best = std::max(best, contrast(withText.pixelColor(x, y), ground.pixelColor(x, y)));
        }
    }
    return best;
}

// Adds a root view, built on demand, to the shared panel fixture. GoogleTest constructs a new
// fixture object for each test, so m_view starts out null every time.
class PanelRootViewTest : public test::PanelFixture
{
protected:
    // Builds and shows the view on the first call and returns the same one afterwards. A test can
    // therefore change settings, copy items or set the palette first and have the view start from
    // that state.
    PanelRootView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<PanelRootView>(session(), *m_settings, m_motion.get());
            m_view->resize(990, 640);
            m_view->show();
            // A fatal ASSERT needs a function returning void. This one returns a reference, so a
            // failed wait is recorded and the test goes on.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        }
        return *m_view;
    }
    void TearDown() override
    {
        // The view was given the fixture's session, settings and motion, so it is destroyed before
        // the base class tears its own state down.
        m_view.reset();
        PanelFixture::TearDown();
    }

    // Stays null in a test that never calls view(), such as the one that builds its own root with
    // custom parts.
    std::unique_ptr<PanelRootView> m_view;
};

TEST_F(PanelRootViewTest, BodyAndMascotFollowArrangeModeLayoutAndTheMascotSetting)
{
    struct Row
    {
        const char *name;
        bool arrange;
        PanelLayoutMode layout;
        bool mascot;
        Body body;
        bool showsMascot;
    };
    // The rows run in order on one live view, so each also checks the change from the row before.
    // The last three keep the mascot setting on and expect no mascot: the classic layout and
    // arrange mode both override it.
    const Row rows[] = {
        { "window", false, PanelLayoutMode::mopselWindow, true, Body::window, true },
        { "window, mascot off", false, PanelLayoutMode::mopselWindow, false, Body::window, false },
        { "classic", false, PanelLayoutMode::classic, true, Body::classic, false },
        { "arrange in the window layout", true, PanelLayoutMode::mopselWindow, true, Body::arrange,
          false },
        { "arrange in the classic layout", true, PanelLayoutMode::classic, true, Body::arrange,
          false },
    };
    PanelRootView &root = view();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All three inputs are set for every row, so nothing carries over from the previous one.
        m_settings->setPanelLayoutMode(row.layout);
        m_settings->setShowPanelMascot(row.mascot);
        m_store->ui().setArrangeMode(row.arrange);
        EXPECT_EQ(root.body(), row.body);
        // The Body value doubles as the page index of the stacked widget. The enum's order and the
        // order in which pages are added must change together.
        EXPECT_EQ(root.bodies()->currentIndex(), int(row.body));
        EXPECT_EQ(root.mascotBand()->isVisible(), row.showsMascot);
        if (row.showsMascot) {
            EXPECT_EQ(root.mascotBand()->height(), PanelRootView::mascotBandHeight);
        }
    }
}

TEST_F(PanelRootViewTest, TheCardListsGiveWayToTheEmptyStateAndTheEmojiPaneFollowsItsSetting)
{
    PanelRootView &root = view();
    // The layout is switched after the view was built, so this also covers a change of setting at
    // run time.
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    EXPECT_FALSE(root.cardStrip()->isVisible());
    // The strip is checked straight after the copy, without a turn of the event loop: the view has
    // to react within the call.
    copy(QStringLiteral("first"));
    EXPECT_TRUE(root.cardStrip()->isVisible());
    EXPECT_FALSE(root.emojiSlot()->isVisible());
    m_settings->setEmojiShown(true);
    EXPECT_TRUE(root.emojiSlot()->isVisible());
    // The pane's height depends on card size: 250 with compact cards, which the test relies on as
    // the starting state, and 280 once they are turned off.
    EXPECT_EQ(root.emojiSlot()->height(), 250);
    m_settings->setCompactCards(false);
    EXPECT_EQ(root.emojiSlot()->height(), 280);
    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    EXPECT_TRUE(root.cardGrid()->isVisible());
}

TEST_F(PanelRootViewTest, TheStripGetsTheGapAndNoLeadingGapBesideTheEmojiPane)
{
    // Declared before the root view because the callback captures it by reference. Locals are
    // destroyed in reverse order, so the list outlives the view that may still call back.
    QList<std::pair<qreal, qreal>> gaps;
    PanelRootView::Parts parts;
    // Records each gap and leading gap handed to the strip. Layout may report several times while
    // the window is being shown, so the checks read only the last pair.
    parts.stripGaps = [&gaps](QWidget *, qreal gap, qreal leadingGap) {
        gaps.append({ gap, leadingGap });
    };
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    // Built by hand rather than through view(), which passes no parts.
    PanelRootView root(session(), *m_settings, m_motion.get(), parts);
    root.resize(1420, 322);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    // last() on an empty list is undefined, so the test stops here if the callback never ran.
    ASSERT_FALSE(gaps.isEmpty());
    // The expected gap is computed for 1420, the width the root was resized to above. Change the
    // two together.
    const qreal gap = CardMetrics::layout(1420, true).gap;
    EXPECT_EQ(gaps.last(), std::make_pair(gap, gap));
    m_settings->setEmojiShown(true);
    // The gap between cards stays and only the leading one drops to 0. It is read right after the
    // setting changes, without waiting for the pane's motion to finish.
    EXPECT_EQ(gaps.last(), std::make_pair(gap, qreal(0)));
}

TEST_F(PanelRootViewTest, TheBannerShowsExactlyWhileTheDatabaseIsUnavailable)
{
    PanelRootView &root = view();
    EXPECT_FALSE(root.banner()->isVisible());
    m_store->history().setDatabaseUnavailable(true);
    EXPECT_TRUE(root.banner()->isVisible());
    // Between the mascot band and the body.
    EXPECT_GE(root.banner()->y(), root.mascotBand()->geometry().bottom());
    EXPECT_TRUE(root.findChild<QLabel *>() != nullptr);
    bool found = false;
    // Any label inside the banner may carry the text, so the banner's inner arrangement can change
    // without breaking this check.
    for (const QLabel *label : root.banner()->findChildren<QLabel *>())
        found = found || label->text() == PanelRootView::bannerText();
    EXPECT_TRUE(found);
    EXPECT_TRUE(PanelRootView::bannerText().startsWith(u"Can't write to the database"));
    EXPECT_NE(PanelRootView::bannerFill(true), PanelRootView::bannerFill(false));
    EXPECT_EQ(PanelRootView::bannerInk(false).name(), QStringLiteral("#8b1a10"));
    m_store->history().setDatabaseUnavailable(false);
    EXPECT_FALSE(root.banner()->isVisible());
}

TEST_F(PanelRootViewTest, TheToastFloatsCentredAboveTheBottomAndIsReplacedInPlace)
{
    PanelRootView &root = view();
    // 100 seconds, far longer than the test runs, so the toast cannot expire between the checks.
    m_store->ui().setToastDuration(std::chrono::milliseconds(100000));
    EXPECT_FALSE(root.toast()->isVisible());
    m_store->ui().showToast(QStringLiteral("Copied"));
    ASSERT_TRUE(root.toast()->isVisible());
    EXPECT_TRUE(root.toast()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The toast has its final place only once the spring has stopped. The 10000 ms is an upper
    // limit, not a delay: the wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root.toastMotion()->state() == QAbstractAnimation::Stopped; }, 10000));
    const QRect frame = root.toast()->geometry();
    // QRect's bottom() is the last row inside the rectangle. A toast at y 600 that is 30 high has
    // bottom() 629, and adding 1 gives its real lower edge, 630.
    EXPECT_EQ(frame.bottom() + 1, root.height() - PanelRootView::toastBottomMargin);
    // When the root's and the toast's widths differ by an odd number, whole pixels cannot centre
    // exactly, so one pixel of error is allowed.
    EXPECT_LE(std::abs(frame.center().x() - root.rect().center().x()), 1);
    QWidget *toast = root.toast();
    m_store->ui().showToast(QStringLiteral("Deleted 3 items"));
    // The pointer is compared to show that a second message reuses the same widget instead of
    // stacking a new one.
    EXPECT_EQ(root.toast(), toast);
    EXPECT_EQ(root.toastLabel()->text(), QStringLiteral("Deleted 3 items"));
    EXPECT_TRUE(root.toast()->isVisible());
}

TEST_F(PanelRootViewTest, TheToastSlidesUpFromTheBottomEdgeWithAFadeAndLeavesTheSameWay)
{
    // The spring is stepped by hand: paused and set to points of its time.
    PanelRootView &root = view();
    PanelUIState &ui = m_store->ui();
    ui.setToastDuration(std::chrono::milliseconds(100000));
    ui.showToast(QStringLiteral("Copied"));
    QVariantAnimation &motion = *root.toastMotion();
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    const int duration = motion.duration();
    EXPECT_EQ(duration, int(SpringEasing::duration(0.25).count()));
    // Pausing keeps the clock from moving the toast between checks. setCurrentTime still applies
    // the value for the given time, so each step gives the same result on a slow machine.
    motion.pause();
    // The toast's y once settled. In a root 640 high, a margin of 20 and a toast 30 high would
    // give 640 - 20 - 30 = 590.
    const int rest = root.height() - PanelRootView::toastBottomMargin - root.toast()->height();

    motion.setCurrentTime(0);
    EXPECT_TRUE(root.toast()->isVisible());
    EXPECT_GE(root.toast()->y(), root.height()); // wholly below the bottom edge
    EXPECT_TRUE(root.toastFade()->isEnabled());
    EXPECT_DOUBLE_EQ(root.toastFade()->opacity(), 0.0);
    // A fifth of the way in, the toast must be between its two ends. Loose bounds are used so that
    // the exact shape of the spring's curve is not fixed here.
    motion.setCurrentTime(duration / 5);
    const int rising = root.toast()->y();
    EXPECT_GT(rising, rest);
    EXPECT_LT(rising, root.height());
    EXPECT_GT(root.toastFade()->opacity(), 0.05);
    EXPECT_LT(root.toastFade()->opacity(), 0.95);
    motion.setCurrentTime(duration);
    EXPECT_EQ(root.toast()->y(), rest);
    // At rest the effect is switched off, so the toast is drawn directly instead of through an
    // opacity effect.
    EXPECT_FALSE(root.toastFade()->isEnabled());

    // The message's time is over: down and out the same way, then gone.
    ui.setToastDuration(std::chrono::milliseconds(1));
    // The first message was shown for 100 seconds. Showing it again under the new duration is what
    // makes it run out after 1 ms.
    ui.showToast(QStringLiteral("Copied"));
    // The message leaves the state first and the widget follows: it stays visible while the exit
    // runs and is hidden only at the end of the motion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.toastMessage(); }, 10000));
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    motion.pause();
    motion.setCurrentTime(duration / 5);
    EXPECT_TRUE(root.toast()->isVisible());
    EXPECT_GT(root.toast()->y(), rest);
    EXPECT_LT(root.toastFade()->opacity(), 0.95);
    motion.setCurrentTime(duration);
    EXPECT_FALSE(root.toast()->isVisible());

    // Asked for less motion, the toast comes and goes at once.
    m_reduceMotion = true;
    m_motion->refresh();
    ui.setToastDuration(std::chrono::milliseconds(100000));
    ui.showToast(QStringLiteral("Pinned"));
    // Any state but Running is accepted, since what matters is that nothing moves. Position, fade
    // and visibility are then checked at once, with no stepping.
    EXPECT_NE(motion.state(), QAbstractAnimation::Running);
    EXPECT_TRUE(root.toast()->isVisible());
    EXPECT_EQ(root.toast()->y(), rest);
    EXPECT_FALSE(root.toastFade()->isEnabled());
    ui.setToastDuration(std::chrono::milliseconds(1));
    ui.showToast(QStringLiteral("Pinned"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.toastMessage(); }, 10000));
    EXPECT_NE(motion.state(), QAbstractAnimation::Running);
    EXPECT_FALSE(root.toast()->isVisible());
}

TEST_F(PanelRootViewTest, TheClassicEmojiPaneMovesInFromTheLeadingEdgeWithAFadeAndBackOut)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    PanelRootView &root = view();
    // With a card in the history the strip is shown rather than the empty state, so the pane moves
    // in beside it.
    copy(QStringLiteral("first"));
    m_settings->setEmojiShown(true);
    QVariantAnimation &motion = *root.emojiMotion();
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    const int duration = motion.duration();
    EXPECT_EQ(duration, int(SpringEasing::duration(0.25).count()));
    motion.pause();
    const int gap = int(CardMetrics::layout(root.width(), true).gap);
    // The slot's full width is the 250 wide pane with a gap on either side. A gap of 12 would give
    // 274, with the pane resting at x 12.
    const int full = 250 + 2 * gap;

    motion.setCurrentTime(0);
    // The pane exists only while it is shown or moving, so the pointer is asserted before it is
    // used.
    ASSERT_NE(root.emojiPane(), nullptr);
    EXPECT_EQ(root.emojiSlot()->width(), 0);
    EXPECT_LE(root.emojiPane()->geometry().right(), 0); // beyond the leading edge
    EXPECT_DOUBLE_EQ(root.emojiFade()->opacity(), 0.0);
    motion.setCurrentTime(duration / 5);
    EXPECT_GT(root.emojiSlot()->width(), 0);
    EXPECT_LT(root.emojiSlot()->width(), full);
    // The pane slides as the slot widens: its x climbs from beyond the left edge to the gap, and
    // is still short of it here.
    EXPECT_LT(root.emojiPane()->x(), gap);
    EXPECT_GT(root.emojiFade()->opacity(), 0.05);
    EXPECT_LT(root.emojiFade()->opacity(), 0.95);
    motion.setCurrentTime(duration);
    EXPECT_EQ(root.emojiSlot()->width(), full);
    EXPECT_EQ(root.emojiPane()->x(), gap);
    EXPECT_FALSE(root.emojiFade()->isEnabled());

    // Out again: the pane stays while it moves and goes when it is out.
    m_settings->setEmojiShown(false);
    ASSERT_EQ(motion.state(), QAbstractAnimation::Running);
    motion.pause();
    motion.setCurrentTime(duration / 5);
    ASSERT_NE(root.emojiPane(), nullptr);
    EXPECT_TRUE(root.emojiSlot()->isVisible());
    EXPECT_LT(root.emojiSlot()->width(), full);
    EXPECT_LT(root.emojiPane()->x(), gap);
    EXPECT_LT(root.emojiFade()->opacity(), 0.95);
    motion.setCurrentTime(duration);
    EXPECT_FALSE(root.emojiSlot()->isVisible());
    // The slot is hidden as soon as the motion ends, but the pane itself may be removed later
    // through the event loop, so this has to wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.emojiPane() == nullptr; }, 10000));

    // With interface animations off it comes and goes at once.
    m_settings->setInterfaceAnimations(false);
    m_settings->setEmojiShown(true);
    EXPECT_NE(motion.state(), QAbstractAnimation::Running);
    EXPECT_EQ(root.emojiSlot()->width(), full);
    ASSERT_NE(root.emojiPane(), nullptr);
    EXPECT_EQ(root.emojiPane()->x(), gap);
    m_settings->setEmojiShown(false);
    EXPECT_NE(motion.state(), QAbstractAnimation::Running);
    EXPECT_FALSE(root.emojiSlot()->isVisible());
}

TEST_F(PanelRootViewTest, AFocusRequestFocusesTheFieldOneTurnLaterEveryTime)
{
    PanelRootView &root = view();
    // A widget gets keyboard focus only while its window is the active one, so the focus tests
    // activate the root first.
    QApplication::setActiveWindow(&root);
    // The second round shows that a repeated request still works and is not swallowed as a state
    // that has not changed.
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        root.searchField()->clearFocus();
        m_store->ui().requestFocus();
        // Focus must not move inside the call itself. The wait below lets the event loop run and
        // deliver it.
        EXPECT_FALSE(root.isSearchFocused());
        ASSERT_TRUE(QTest::qWaitFor([&] { return root.isSearchFocused(); }, 10000));
    }
}

TEST_F(PanelRootViewTest, LeavingAnEmptyFieldCollapsesTheBarAndAFieldWithTextStaysOpen)
{
    PanelRootView &root = view();
    QApplication::setActiveWindow(&root);
    // A second field in the same window gives the focus somewhere to go. It is a child of the
    // root, which deletes it.
    auto *other = new QLineEdit(&root);
    other->show();
    PanelUIState &ui = m_store->ui();
    for (const bool withText : { true, false }) {
        SCOPED_TRACE(withText);
        m_store->search().setSearchInput(withText ? QStringLiteral("abc") : QString());
        ui.setSearchBarExpanded(true);
        root.searchField()->setFocus();
        ASSERT_TRUE(root.isSearchFocused());
        other->setFocus();
        // The loop value is also the expected result: with "abc" in the field the bar stays
        // expanded (true), and with an empty field it collapses (false).
        EXPECT_EQ(ui.searchBarExpanded(), withText);
    }
}

TEST_F(PanelRootViewTest, EachDebouncedQuerySelectsTheFirstCardAndTypingFeedsTheSearch)
{
    copy(QStringLiteral("alpha"));
    const ClipboardItem beta = copy(QStringLiteral("beta"));
    const ClipboardItem gamma = copy(QStringLiteral("gamma"));
    PanelRootView &root = view();
    QApplication::setActiveWindow(&root);
    root.searchField()->setFocus();
    // Beta is neither the newest nor the oldest card, so the selection must visibly move when the
    // query picks the first one.
    m_store->selection().setSelectedIDs({ beta.id });
    QTest::keyClicks(root.searchField(), QStringLiteral("a"));
    // The typed input reaches the model at once, while searchText follows only after the debounce.
    // That is why the next check on it waits.
    EXPECT_EQ(m_store->search().searchInput(), QStringLiteral("a"));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchText() == u"a"; }, 10000));
    ASSERT_FALSE(m_store->search().filtered().isEmpty());
    // All three words contain "a", so the expected card is taken from the filtered list instead of
    // being named.
    EXPECT_EQ(m_store->selection().selectedIDs(),
              QList<ItemId> { m_store->search().filtered().first().id });
    // Also when the query becomes empty.
    m_store->selection().setSelectedIDs({ beta.id });
    // Sets the query directly, past the typing and the debounce, so the result can be checked at
    // once. With no query the newest copy, gamma, comes first.
    m_store->search().setSearchText(QString());
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { gamma.id });
}

// Until the search texts are built the query's cards come from another thread: the first of
// them is selected when they come, as after any query.
TEST_F(PanelRootViewTest, AQueryMadeWhileTheSearchTextsAreBuiltSelectsItsFirstCardWhenAnswered)
{
    const ClipboardItem alpha = copy(QStringLiteral("alpha"));
    copy(QStringLiteral("beta"));
    copy(QStringLiteral("gamma"));
    // The view has to exist before the query is made, because it is what turns the model's change
    // into a selection.
    view();
    SearchModel &search = m_store->search();
    search.startBuildingSearchTexts(); // its texts come back through the event loop
    // Only "alpha" contains "ph", so the answer must be exactly one card. Alpha is also the oldest
    // copy, so selecting the newest by mistake would show.
    search.setSearchText(QStringLiteral("ph"));
    EXPECT_TRUE(search.isSearchPending());
    // While the answer is pending nothing may be selected, otherwise the wait below would end
    // before the real result arrives.
    EXPECT_TRUE(m_store->selection().selectedIDs().isEmpty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !m_store->selection().selectedIDs().isEmpty(); }, 10000));
    ASSERT_EQ(search.filtered().size(), 1);
    EXPECT_EQ(search.filtered().first().id, alpha.id);
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { alpha.id });
}

TEST_F(PanelRootViewTest, ADropRebuildRenewsTheContentButKeepsTheToastAndTheFocus)
{
    PanelRootView &root = view();
    QApplication::setActiveWindow(&root);
    m_store->ui().setToastDuration(std::chrono::milliseconds(100000));
    m_store->ui().showToast(QStringLiteral("Kept"));
    root.searchField()->setFocus();
    QWidget *toast = root.toast();
    // Kept for its address alone. The rebuild replaces the strip, so this pointer must not be
    // dereferenced afterwards.
    QWidget *strip = root.cardStrip();
    const int builds = root.buildCount();
    const PanelUIState::DragEnd dead { .dropped = false, .inPanel = true };
    // The same undropped end of a drag inside the panel is reported twice. The second report must
    // return true, and the two together must cause exactly one rebuild.
    m_store->ui().reportDragEnded(dead);
    EXPECT_TRUE(m_store->ui().reportDragEnded(dead));
    EXPECT_EQ(root.buildCount(), builds + 1);
    EXPECT_NE(root.cardStrip(), strip);
    EXPECT_EQ(root.toast(), toast);
    EXPECT_TRUE(root.toast()->isVisible());
    EXPECT_TRUE(root.isSearchFocused());
}

} // namespace
} // namespace mopsel

namespace mopsel {
namespace {

TEST_F(PanelRootViewTest, TextsOnTheDarkSurfaceReadInBothAppearancesAndFollowTheSwitch)
{
    // Set before the view is built, so that no movement changes pixels between the two grabs that
    // inkContrast compares.
    m_reduceMotion = true;
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    QApplication::setPalette(AppearancePalette::palette(Appearance::light));
    PanelRootView &root = view();
    auto *empty = root.findChild<EmptyStateView *>();
    ASSERT_NE(empty, nullptr);
    QWidget *message = nullptr;
    // The root holds an empty-state view that may be hidden as well as the one on show. Only the
    // visible one can be measured, so its message is picked here.
    for (auto *view : root.findChildren<EmptyStateView *>()) {
        if (view->isVisible())
            message = view->messageView();
    }
    ASSERT_NE(message, nullptr);
    // A label without text would draw no ink, and its contrast would come out as 1 whatever the
    // colours.
    ASSERT_FALSE(root.bar()->countLabel()->text().isEmpty());
    struct Text
    {
        const char *name;
        QWidget *widget;
        // The palette role the text is drawn with. inkContrast clears this role, so naming the
        // wrong one would leave both grabs alike.
        QPalette::ColorRole role;
    };
    const Text texts[] = {
        { "item count", root.bar()->countLabel(), QPalette::WindowText },
        { "empty-state message", message, QPalette::WindowText },
    };
    // Switched at run time, as the appearance setting does, with the panel already built.
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        QApplication::setPalette(AppearancePalette::palette(appearance));
        for (const Text &text : texts) {
            SCOPED_TRACE(text.name);
            ASSERT_TRUE(text.widget->isVisible());
            // The message's letters may still be rising in: measured once they have arrived.
            if (auto *wave = qobject_cast<WaveInText *>(text.widget)) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return wave->progress() >= 1; }, 10000));
            }
            const double measured = inkContrast(root, *text.widget, text.role);
            // 4.5 to 1 is the WCAG AA minimum for text of normal size.
            EXPECT_GE(measured, 4.5);
        }
    }
    // The application palette belongs to the whole process, so light is put back for the tests
    // that run after this one.
    QApplication::setPalette(AppearancePalette::palette(Appearance::light));
}

// Regression: with copies dropped past the bound of what waits, the banner kept saying that what
// is copied is saved. It says how many could not be kept.
TEST(PanelBanner, SaysHowManyWaitingCopiesCouldNotBeKept)
{
    const struct
    {
        const char *name;
        L10n::Language language;
        CaptureWait cause;
        qsizetype dropped;
        // The text expected after the ordinary banner, including its leading space. It is empty
        // when nothing was dropped, so that row requires the banner to stay unchanged.
        QString sentence;
    } cases[] = {
        { "none dropped", L10n::Language::en, CaptureWait::locked, 0, {} },
        { "one", L10n::Language::en, CaptureWait::locked, 1,
          u" 1 copy could not be kept: too much was waiting."_s },
        { "several, full disk", L10n::Language::en, CaptureWait::diskFull, 3,
          u" 3 copies could not be kept: too much was waiting."_s },
        { "Traditional Chinese", L10n::Language::hant, CaptureWait::locked, 3,
          u" 等著的東西太多，有 3 筆複製的內容沒能留下。"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before both calls below, so the plain banner and the longer one are built in the
        // same language.
        L10n::setLanguage(c.language);
        // Only the added sentence is spelled out. With 3 dropped on a full disk, the result must
        // be the plain full-disk banner followed by " 3 copies could not be kept: too much was
        // waiting."
        EXPECT_EQ(PanelRootView::bannerText(c.cause, c.dropped),
                  PanelRootView::bannerText(c.cause) + c.sentence);
    }
    // The language is global, and the last row left it on Traditional Chinese. Other tests compare
    // English text, such as the banner's opening words.
    L10n::setLanguage(L10n::Language::en);
}

} // namespace
} // namespace mopsel
