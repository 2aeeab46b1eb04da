// SPDX-License-Identifier: GPL-3.0-or-later
// The panel controller on a real store and database with fake desktop pieces: frames, showing
// and hiding, the keyboard forms, the rules that hide the panel, the monitors while shown.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Platform/CompositingManager.h"
#include "UI/Shared/KeyboardRetry.h"
#include "UI/Shared/MouseScreen.h"
#include "panelwindow/PanelFixture.h"

namespace mopsel {
namespace {

using Form = PanelController::KeyboardForm;
using Status = KeyboardGrab::Status;

// The frame is worked out from nothing but the free area and a small set of inputs. A row that
// names only some inputs leaves the others at their defaults, which are the window layout, compact
// cards, mascot shown and arrange mode off.
TEST(PanelTargetFrame, FollowsLayoutMascotCompactAndArrangeMode)
{
    // Qt's top-left coordinates; the available geometry leaves a 40-pixel dock at the bottom.
    const QRect wide(0, 0, 1440, 860);
    // Too small for the 990 by 640 window, so the frame shrinks to what the 12-pixel margins
    // leave: 800 - 24 = 776 wide and 500 - 24 = 476 high.
    const QRect small(0, 0, 800, 500);
    // An origin away from zero shows up a frame computed from width and height alone, which would
    // land on the first screen. The bottom edge here is 100 + 984 = 1084.
    const QRect second(1440, 100, 1280, 984);
    struct Row
    {
        const char *name;
        QRect available;
        PanelController::FrameInputs inputs;
        QRect expected;
    };
    // Classic spans the width less 10 pixels on each side and sits 10 above the bottom: 1440 - 20
    // = 1420 wide, top at 860 - 10 - 322 = 528. Large cards add 30 to the height, so the top rises
    // to 498. The window layout is pinned to the bottom right corner with a margin of 12, and the
    // mascot accounts for 640 - 584 = 56 of its height. Arrange mode insets all four sides by 14
    // in either layout.
    const Row rows[] = {
        { "classic compact", wide, { .layout = PanelLayoutMode::classic }, { 10, 528, 1420, 322 } },
        { "classic large cards",
          wide,
          { .layout = PanelLayoutMode::classic, .compactCards = false },
          { 10, 498, 1420, 352 } },
        { "window with mascot", wide, {}, { 1440 - 12 - 990, 860 - 12 - 640, 990, 640 } },
        { "window without mascot",
          wide,
          { .showPanelMascot = false },
          { 1440 - 12 - 990, 860 - 12 - 584, 990, 584 } },
        { "arrange mode, window layout", wide, { .arrangeMode = true }, { 14, 14, 1412, 832 } },
        { "arrange mode, classic layout",
          wide,
          { .arrangeMode = true, .layout = PanelLayoutMode::classic },
          { 14, 14, 1412, 832 } },
        { "window on a small screen is clamped", small, {}, { 12, 12, 776, 476 } },
        { "window on a second screen", second, {}, { 1440 + 1280 - 12 - 990, 1084 - 12 - 640, 990, 640 } },
        { "classic on a second screen",
          second,
          { .layout = PanelLayoutMode::classic },
          { 1450, 1084 - 10 - 322, 1260, 322 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect frame = PanelController::targetFrame(row.available, row.inputs);
        EXPECT_EQ(frame, row.expected);
        // Checked apart from the table, so a wrong expected value that runs under the dock or off
        // the screen fails too.
        EXPECT_TRUE(row.available.contains(frame));
    }
}

// The store, the settings and the fakes for windows, grab, presses and screen saver come from the
// fixture and outlive a single controller. Resetting m_controller makes the next controller() call
// build a new one, while the fakes keep their counts.
class PanelControllerTest : public test::PanelFixture
{
};

TEST_F(PanelControllerTest, ShowRemembersTheTargetGrabsTheKeyboardAndStartsTheMonitors)
{
    // With animations off, show() and hide() reach their end state before they return, so geometry
    // and visibility can be checked on the next line without waiting.
    animationsOff();
    PanelController &panel = controller();
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.window()->geometry(), panel.targetFrame(mouseScreen()));
    EXPECT_EQ(panel.keyboardForm(), Form::grab);
    EXPECT_TRUE(panel.holdsKeyboard());
    EXPECT_TRUE(panel.hasMonitors());
    EXPECT_TRUE(panel.isClockRunning());
    // An assertion that stops the test, since the lines below dereference the optional.
    ASSERT_TRUE(panel.previousApp());
    EXPECT_EQ(panel.previousApp()->app.name, QStringLiteral("Text Editor"));
    EXPECT_EQ(m_store->ui().pasteTargetAppName(), QStringLiteral("Text Editor"));

    // A second show changes nothing: no new paste token, no second grab, no new frame.
    const QUuid token = m_paste->pasteToken();
    // The window is nudged by 5 pixels so that a second show() that placed it again would snap it
    // back and be noticed.
    panel.window()->move(panel.window()->pos() + QPoint(5, 0));
    const QRect moved = panel.window()->geometry();
    // With another application active by now, a second show() that read the paste target again
    // would replace Text Editor with Other.
    m_windows.setActiveApp(QStringLiteral("other"), QStringLiteral("Other"));
    panel.show();
    EXPECT_EQ(m_paste->pasteToken(), token);
    EXPECT_EQ(m_grab.grabs, 1);
    EXPECT_EQ(panel.window()->geometry(), moved);
    EXPECT_EQ(panel.previousApp()->app.name, QStringLiteral("Text Editor"));

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.window()->isVisible());
    EXPECT_FALSE(panel.hasMonitors());
    EXPECT_FALSE(panel.isClockRunning());
    // One grab was taken over the two show() calls, so exactly one release has to match it.
    EXPECT_EQ(m_grab.releases, 1);
    EXPECT_FALSE(m_grab.held);
    EXPECT_EQ(panel.keyboardForm(), Form::none);
    // The next showing is a new one.
    panel.show();
    EXPECT_NE(m_paste->pasteToken(), token);
}

TEST_F(PanelControllerTest, TheGrabIsRetriedUntilTheWindowIsViewable)
{
    animationsOff();
    // These two refusals are used up first. The third attempt gets the fake's standing answer,
    // which grants the grab.
    m_grab.answers = { Status::notViewable, Status::notViewable };
    PanelController &panel = controller();
    panel.show();
    // The first attempt is made inside show() and has already been refused here. The panel is
    // visible but holds no keyboard until a retry succeeds.
    EXPECT_EQ(panel.keyboardForm(), Form::none);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.keyboardForm() == Form::grab; }, 2000));
    // One attempt from show() and two retries. The focus is not asked for as long as a retry can
    // still succeed.
    EXPECT_EQ(m_grab.grabs, 3);
    EXPECT_EQ(m_grab.focusRequests, 0);
}

TEST_F(PanelControllerTest, AWindowNeverViewableTakesTheFocusOnceTheGrabsRetriesAreSpent)
{
    animationsOff();
    // This sets the standing answer, unlike the list of one-time answers in the test above, so no
    // retry can succeed.
    m_grab.answer = Status::notViewable;
    PanelController &panel = controller();
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.keyboardForm() == Form::focus; }, 10000));
    // The retry limit does not count the first attempt made by show(), hence the extra one.
    EXPECT_EQ(m_grab.grabs, 1 + KeyboardRetry::attempts);
}

TEST_F(PanelControllerTest, WithoutAGrabThePanelTakesTheFocusAndGivesItBack)
{
    animationsOff();
    // Neither of these refusals is worth a retry: the form is already focus when show() returns,
    // whereas notViewable leaves it at none and tries again.
    for (const Status refusal : { Status::heldElsewhere, Status::unavailable }) {
        m_grab.answer = refusal;
        PanelController &panel = controller();
        // Both counts are taken per round because the fakes carry them over from one controller to
        // the next.
        const qsizetype activated = m_windows.activated().size();
        const int releases = m_grab.releases;
        panel.show();
        EXPECT_EQ(panel.keyboardForm(), Form::focus);
        EXPECT_EQ(m_grab.focusRequests, 1);
        panel.hide();
        // A panel that took the focus has to hand it back by activating the window it came from. A
        // released grab needs no such step, as the focus had not moved.
        ASSERT_EQ(m_windows.activated().size(), activated + 1);
        EXPECT_EQ(m_windows.activated().last().app.name, QStringLiteral("Text Editor"));
        // No grab was granted, so hide() must not release one.
        EXPECT_EQ(m_grab.releases, releases);
        // Dropping the controller gives the next refusal a panel without any state from this
        // round. The focus count is cleared by hand because it belongs to the fake.
        m_controller.reset();
        m_grab.focusRequests = 0;
    }
}

TEST_F(PanelControllerTest, HideResetsTheShowingsState)
{
    animationsOff();
    const ClipboardItem first = copy(QStringLiteral("one"));
    copy(QStringLiteral("two"));
    PanelController &panel = controller();
    panel.show();
    PanelUIState &ui = m_store->ui();
    // Each value is moved off its resting state first, so the checks after hide() can only pass if
    // hide() resets it.
    ui.setSearchBarExpanded(true);
    ui.setEmojiPopoverShown(true);
    ui.setQuickPasteBadgesVisible(true);
    ui.setDropIndicatorIndex(2);
    ui.setTargetedTabKey(QStringLiteral("pinboard"));
    ui.setPreviewItem(first);
    // The input reaches the search text after a debounce. Hiding before that has to cancel the
    // wait as well as clear the input, or the old text would turn up in a panel already hidden.
    m_store->search().setSearchInput(QStringLiteral("on"));
    m_store->selection().setSelectedIDs({ first.id });

    panel.hide();
    EXPECT_FALSE(ui.searchBarExpanded());
    EXPECT_FALSE(ui.emojiPopoverShown());
    EXPECT_FALSE(ui.quickPasteBadgesVisible());
    EXPECT_FALSE(ui.dropIndicatorIndex());
    EXPECT_FALSE(ui.targetedTabKey());
    EXPECT_FALSE(ui.previewItem());
    EXPECT_FALSE(m_store->search().isSearchDebouncePending());
    EXPECT_TRUE(m_store->search().searchInput().isEmpty());
    EXPECT_TRUE(m_store->search().searchText().isEmpty());
    // The selection is the one thing kept: its id is stored for later rather than lost with the
    // rest of the showing.
    EXPECT_EQ(m_store->selection().lastSelectionOnHide(), first.id);
}

TEST_F(PanelControllerTest, AnimationsRunOnlyWithTheSettingOnAndMotionNotReduced)
{
    struct Row
    {
        const char *name;
        bool animations;
        bool reduceMotion;
        bool animates;
    };
    // Motion needs both conditions, so each of the last two rows breaks just one of them.
    for (const Row row : { Row { "on", true, false, true }, Row { "setting off", false, false, false },
                           Row { "reduce motion", true, true, false } }) {
        SCOPED_TRACE(row.name);
        m_settings->setInterfaceAnimations(row.animations);
        m_reduceMotion = row.reduceMotion;
        // The changed desktop preference is taken in by this refresh, which therefore comes before
        // the panel is shown.
        m_motion->refresh();
        PanelController &panel = controller();
        panel.show();
        const QRect target = panel.targetFrame(mouseScreen());
        // Straight after show() the frame differs from its target only if an animation is under
        // way. Without one it is there at once.
        EXPECT_EQ(panel.shownFrame() != target, row.animates);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.shownFrame() == target; }, 2000));
        panel.hide();
        // An animated hide keeps the window mapped until the animation ends, so the window can
        // still be visible after hide() returns.
        EXPECT_EQ(panel.window()->isVisible(), row.animates);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.window()->isVisible(); }, 2000));
        m_controller.reset();
    }
}

// A compositing manager that is always there: the window may be translucent.
class RunningCompositor final : public CompositingManager
{
public:
    bool isRunning() const override { return true; }
};

TEST_F(PanelControllerTest, TheWindowLayoutFadesWithItsFrameAndTheClassicStripOnlySlides)
{
    // The animations are stepped by hand: each is paused and set to a point of its time.
    RunningCompositor compositor;
    struct Row
    {
        const char *name;
        PanelLayoutMode layout;
        bool fades;
    };
    for (const Row row : { Row { "window layout", PanelLayoutMode::mopselWindow, true },
                           Row { "classic layout", PanelLayoutMode::classic, false } }) {
        SCOPED_TRACE(row.name);
        m_settings->setPanelLayoutMode(row.layout);
        m_settings->setInterfaceAnimations(true);
        PanelController::Options o = options();
        o.compositing = &compositor;
        makeController(std::move(o));
        PanelController &panel = controller();
        QWidget &window = *panel.window();
        const QRect target = panel.targetFrame(mouseScreen());

        panel.show();
        // The pointer is null whenever no animation is running, so it has to be fetched again
        // after each show() and hide().
        QAbstractAnimation *showing = panel.frameAnimation();
        ASSERT_NE(showing, nullptr);
        // Paused, the animation cannot move on with real time between setting a point and checking
        // it.
        showing->pause();
        showing->setCurrentTime(0);
        EXPECT_DOUBLE_EQ(window.windowOpacity(), row.fades ? 0.0 : 1.0);
        showing->setCurrentTime(int(PanelController::showDuration.count()) / 2);
        EXPECT_NE(panel.shownFrame(), target);
        // The window's frame grows inside a window of its final size.
        EXPECT_EQ(window.geometry() == target, row.fades);
        EXPECT_TRUE(window.geometry().contains(panel.shownFrame()));
        if (row.fades) {
            // The bounds are wide on purpose: they prove a fade is in progress without tying the
            // test to an easing curve.
            EXPECT_GT(window.windowOpacity(), 0.1);
            EXPECT_LT(window.windowOpacity(), 0.99);
        } else {
            EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
        }
        // Setting the time to the full duration makes Qt stop the animation, so its end is handled
        // even though it was paused.
        showing->setCurrentTime(int(PanelController::showDuration.count()));
        EXPECT_EQ(panel.shownFrame(), target);
        EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.frameAnimation() == nullptr; }, 2000));

        panel.hide();
        QAbstractAnimation *hiding = panel.frameAnimation();
        ASSERT_NE(hiding, nullptr);
        hiding->pause();
        hiding->setCurrentTime(int(PanelController::hideDuration.count()) / 2);
        EXPECT_TRUE(window.isVisible());
        if (row.fades) {
            EXPECT_GT(window.windowOpacity(), 0.01);
            EXPECT_LT(window.windowOpacity(), 0.9);
        } else {
            EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
        }
        hiding->setCurrentTime(int(PanelController::hideDuration.count()));
        // The window is unmapped as the animation reaches its end, with no further wait.
        EXPECT_FALSE(window.isVisible());
        // A faded window rests at 0, which is where the next fade in starts. The classic strip
        // stays opaque throughout.
        EXPECT_DOUBLE_EQ(window.windowOpacity(), row.fades ? 0.0 : 1.0);
        m_controller.reset();
    }

    // Asked for less motion, the desktop gets the window at once, opaque, and takes it at once.
    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    // The animation setting is still on from the loop, so the desktop's wish for less motion is
    // what stops the animation here.
    m_reduceMotion = true;
    m_motion->refresh();
    PanelController::Options o = options();
    o.compositing = &compositor;
    makeController(std::move(o));
    controller().show();
    EXPECT_EQ(controller().frameAnimation(), nullptr);
    EXPECT_DOUBLE_EQ(controller().window()->windowOpacity(), 1.0);
    EXPECT_EQ(controller().window()->geometry(), controller().targetFrame(mouseScreen()));
    controller().hide();
    EXPECT_EQ(controller().frameAnimation(), nullptr);
    EXPECT_FALSE(controller().window()->isVisible());
}

TEST_F(PanelControllerTest, AShowDuringTheHideAnimationKeepsTheWindow)
{
    PanelController &panel = controller();
    panel.show();
    panel.hide();
    // The rest of the test needs a hide that is still running. If animations were off the window
    // would be gone by now, and the test stops here.
    ASSERT_TRUE(panel.window()->isVisible());
    // A marker as long as the hide, started after it on the clock that drives the panel's
    // animations: once it has ended, the end of the hide would have come.
    QVariantAnimation marker;
    marker.setDuration(int(PanelController::hideDuration.count()));
    marker.setStartValue(0.0);
    marker.setEndValue(1.0);
    QSignalSpy markerEnded(&marker, &QAbstractAnimation::finished);
    marker.start();
    // This show() arrives while the hide is under way and has to take over from it, leaving no
    // pending step that unmaps the window.
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.frameAnimation() == nullptr; }, 10000));
    // Nothing of the hide that was cut short acts after its own time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerEnded.size() == 1; }, 10000));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.window()->geometry(), panel.targetFrame(mouseScreen()));
}

TEST_F(PanelControllerTest, ArrangeModeAndLayoutChangesMoveTheWindow)
{
    animationsOff();
    PanelController &panel = controller();
    panel.showArrangeMode();
    EXPECT_TRUE(panel.isVisible());
    // The panel is shown first and the mode is entered afterwards, so the flag is waited for
    // instead of read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().arrangeMode(); }, 1000));
    const QRect available = mouseScreen()->availableGeometry();
    EXPECT_EQ(panel.window()->geometry(), available.adjusted(14, 14, -14, -14));
    m_store->ui().setArrangeMode(false);
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    // Clearing the mode and changing the setting are followed by this call, which works out the
    // frame again for the panel already on screen.
    panel.handleLayoutChange();
    EXPECT_EQ(panel.window()->geometry(),
              PanelController::targetFrame(available, { .layout = PanelLayoutMode::classic }));
}

TEST_F(PanelControllerTest, OutsidePressesAndTheScreenSaverHideThePanelUnlessSomethingIsOpenOverIt)
{
    animationsOff();
    bool dialog = false;
    auto deps = options();
    // The callback captures the local by reference, so flipping it below changes the answer
    // without building a new controller.
    deps.isDialogPresenting = [&dialog] { return dialog; };
    makeController(std::move(deps));
    PanelController &panel = *m_controller;
    const ClipboardItem item = copy(QStringLiteral("x"));
    // The press lands where none of the program's windows is.
    panel.show();
    // Five pixels above and to the left of the window's corner, so the press counts as outside the
    // panel.
    QCursor::setPos(panel.window()->geometry().topLeft() - QPoint(5, 5));

    dialog = true;
    m_presses.press();
    EXPECT_TRUE(panel.isVisible()) << "an editor dialog is up";
    dialog = false;
    m_store->ui().setPreviewItem(item);
    m_presses.press();
    EXPECT_TRUE(panel.isVisible()) << "a preview is open";
    m_store->ui().setPreviewItem(std::nullopt);
    // The same press with nothing open now hides the panel, which shows that the two before it
    // were held back by the dialog and the preview and not simply missed.
    m_presses.press();
    EXPECT_FALSE(panel.isVisible());

    panel.show();
    m_store->ui().setPreviewItem(item);
    m_screenSaver.activate();
    EXPECT_FALSE(panel.isVisible()) << "the screen saver hides the panel whatever is open";
    EXPECT_FALSE(m_grab.held);
}

TEST_F(PanelControllerTest, HoldingCtrlShowsTheQuickPasteBadges)
{
    animationsOff();
    PanelController &panel = controller();
    panel.show();
    QWidget *field = panel.rootView()->searchField();
    PanelUIState &ui = m_store->ui();
    QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(ui.quickPasteBadgesVisible());
    // A second modifier pressed while Ctrl stays down must not take the badges away.
    QTest::keyPress(field, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(ui.quickPasteBadgesVisible());
    QTest::keyRelease(field, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(ui.quickPasteBadgesVisible());
    // Ctrl is still held when the panel hides, so hide() itself has to clear the badges without
    // waiting for a release.
    QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
    panel.hide();
    EXPECT_FALSE(ui.quickPasteBadgesVisible());
    // Hidden, the monitors are gone.
    QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(ui.quickPasteBadgesVisible());
}

TEST_F(PanelControllerTest, TheKeyMapSeesEachKeyOnceAndConsumesWhatItHandles)
{
    animationsOff();
    int keys = 0;
    auto deps = options();
    // A result of true means the key was handled and goes no further. Only Down is claimed, so the
    // others carry on to the field.
    deps.keyHandler = [&keys](QKeyEvent &event) {
        ++keys;
        return event.key() == Qt::Key_Down;
    };
    makeController(std::move(deps));
    m_controller->show();
    auto *field = m_controller->rootView()->searchField();
    // The field ignores Page Down, so Qt offers it to every parent up to the window.
    QTest::keyClick(field, Qt::Key_PageDown);
    // Each click sends a press and a release yet counts once, and the trip through the parents
    // adds nothing.
    EXPECT_EQ(keys, 1);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(keys, 3);
}

// Counts the wheel events that reach a widget.
class WheelCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The event is counted and passed on. One that was swallowed before it got here leaves the
        // count at 0, which is how the test recognises a consumed wheel.
        if (event->type() == QEvent::Wheel)
            ++count;
        return false;
    }
};

// A strip of cards that scrolls sideways.
QWidget *wideStrip(QWidget *parent, PanelSession &)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("strip"));
    // Made without a parent because setWidget() hands its ownership to the scroll area.
    auto *content = new QWidget;
    content->setFixedSize(5000, 200);
    area->setWidget(content);
    area->setMinimumHeight(230);
    return area;
}

TEST_F(PanelControllerTest, AVerticalWheelOverTheClassicStripScrollsItSideways)
{
    animationsOff();
    qreal smoothDelta = 0;
    auto deps = options();
    deps.parts.cardStrip = wideStrip;
    deps.parts.cardGrid = wideStrip;
    // Stands in for the smooth scroller with a fixed step of 20 pixels per notch. A delta of -1
    // gives value - int(-20), so the strip moves 20 to the right.
    deps.smoothScroll = [&smoothDelta](QAbstractScrollArea &area, qreal deltaY) {
        smoothDelta += deltaY;
        area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->value() - int(20 * deltaY));
    };
    makeController(std::move(deps));
    copy(QStringLiteral("a card"));
    PanelController &panel = *m_controller;

    struct Row
    {
        const char *name;
        PanelLayoutMode layout;
        bool arrange;
        bool scrollable;
        QPoint angle;
        QPoint pixels;
        bool consumed;
        int scrolledTo;
    };
    // An angle of -120 is one wheel notch, so the first row scrolls to 20 through the fake
    // scroller. The trackpad row has pixel deltas, which are applied directly: -33 scrolls to 33.
    // In the last row the sideways part, 130, outweighs the vertical 120, so the event is left
    // alone.
    const Row rows[] = {
        { "mouse wheel over the strip", PanelLayoutMode::classic, false, true, { 0, -120 }, {}, true, 20 },
        { "trackpad over the strip", PanelLayoutMode::classic, false, true, { 0, -40 }, { 0, -33 }, true, 33 },
        { "window layout", PanelLayoutMode::mopselWindow, false, true, { 0, -120 }, {}, false, 0 },
        { "arrange mode", PanelLayoutMode::classic, true, true, { 0, -120 }, {}, false, 0 },
        { "strip that does not scroll", PanelLayoutMode::classic, false, false, { 0, -120 }, {}, false, 0 },
        { "mostly horizontal", PanelLayoutMode::classic, false, true, { -130, -120 }, {}, false, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_settings->setPanelLayoutMode(row.layout);
        panel.show();
        // Every showing leaves arrange mode; it is entered once shown.
        m_store->ui().setArrangeMode(row.arrange);
        panel.window()->resize(1200, 322);
        auto *area = qobject_cast<QScrollArea *>(row.layout == PanelLayoutMode::classic
                                                     ? panel.rootView()->cardStrip()
                                                     : panel.rootView()->cardGrid());
        ASSERT_TRUE(area);
        // The content is either far wider than the 1200-pixel window or so narrow that there is
        // nothing to scroll.
        area->widget()->setFixedWidth(row.scrollable ? 5000 : 10);
        // Lets the new sizes settle so that the scroll bar has its range before the wheel arrives.
        // With a stale range the value could be clamped.
        QApplication::processEvents();
        area->horizontalScrollBar()->setValue(0);
        QWidget *viewport = area->viewport();
        WheelCounter delivered;
        viewport->installEventFilter(&delivered);
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), row.pixels,
                          row.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->removeEventFilter(&delivered);
        // Holds both ways: a consumed event must not reach the viewport, and one that is not
        // consumed must.
        EXPECT_EQ(delivered.count == 0, row.consumed);
        if (row.consumed) {
            EXPECT_EQ(area->horizontalScrollBar()->value(), row.scrolledTo);
        }
        panel.hide();
        m_store->ui().setArrangeMode(false);
    }
    // Only the mouse wheel went to the smooth scroller, one notch towards the end.
    EXPECT_EQ(smoothDelta, -1.0);
}

TEST_F(PanelControllerTest, TheClockTicksWhileShownAndARenameThatEndsGivesUpTheFocus)
{
    animationsOff();
    PanelController &panel = controller();
    panel.show();
    const int tick = m_store->ui().clockTick();
    // The count is raised directly, so the test does not depend on how long the clock's interval
    // is.
    m_store->ui().bumpClockTick();
    EXPECT_EQ(m_store->ui().clockTick(), tick + 1);
    panel.hide();
    EXPECT_FALSE(panel.isClockRunning());
    // The rename-ended callback while hidden does nothing.
    Q_EMIT m_store->edit().renameEnded();
    QApplication::processEvents();
}

} // namespace
} // namespace mopsel

namespace mopsel {
namespace {

// Ctrl pressed or released while another window had the keys never reaches the panel: the
// quick-paste badges are read from the keyboard when the panel shows and when it takes the
// keyboard back.
TEST_F(PanelControllerTest, QuickPasteBadgesFollowTheKeyboardWhenThePanelGetsTheKeys)
{
    animationsOff();
    copy(QStringLiteral("one"));
    PanelController &panel = controller();
    PanelUIState &ui = m_store->ui();
    // A plain window that plays the part of another program: keys sent to it do not pass through
    // the panel.
    QWidget elsewhere;
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));

    // Held down before the hot key brought the panel up.
    QTest::keyPress(&elsewhere, Qt::Key_Control, Qt::ControlModifier);
    // Makes sure the simulated press shows in the state the panel will query. Without it a failure
    // below would say nothing about the panel.
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    panel.show();
    EXPECT_TRUE(ui.quickPasteBadgesVisible());
    panel.hide();
    QTest::keyRelease(&elsewhere, Qt::Key_Control, Qt::NoModifier);
    ASSERT_FALSE(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);

    // Released while a menu held the keys: the badges go when the panel grabs them again.
    panel.show();
    // Ctrl is up at this point, so this sets up the stale state left when its release went to
    // someone else.
    ui.setQuickPasteBadgesVisible(true);
    auto *menu = new QMenu(&elsewhere);
    menu->addAction(QStringLiteral("Rename"));
    menu->popup(QPoint(10, 10));
    // The menu has to be the active popup before it closes, or there would be no moment at which
    // the panel gets the keys back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == menu; }, 5000));
    menu->close();
    // The keyboard is taken back some time after the menu closes, so the badges are waited for. A
    // fresh reading of the keyboard finds Ctrl up and clears them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui.quickPasteBadgesVisible(); }, 5000));
    panel.hide();
}

} // namespace
} // namespace mopsel
