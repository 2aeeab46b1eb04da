// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Core/Panel/PanelUIState.h"
#include "Core/Support/Logging.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

using namespace mopsel;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Drives PanelUIState through its setters and checks values, signal counts and signal order. Most
// toast tests advance a ManualClock by hand, so the end of a toast is pinned to the millisecond
// without waiting; one test uses the default clock and a real event loop. The remaining tests
// cover arrange mode, the streak of dead drags, the drop indicator's log lines, and which setters
// notify on change and which on each assignment.
constexpr auto toastDuration = 600ms;

TEST(PanelUIStateToast, NewerToastGetsItsOwnFullDuration)
{
    test::ManualClock clock;
    PanelUIState ui(clock);
    ui.setToastDuration(toastDuration);
    QSignalSpy changed(&ui, &PanelUIState::toastMessageChanged);

    ui.showToast(u"Copied"_s);
    clock.advance(300ms);
    ASSERT_EQ(ui.toastMessage(), u"Copied"_s);
    ui.showToast(u"Pinned"_s);
    EXPECT_EQ(ui.toastMessage(), u"Pinned"_s); // at once

    // The first toast's end clears nothing; the second one ends its own full duration later.
    clock.advance(toastDuration - 300ms);
    EXPECT_EQ(ui.toastMessage(), u"Pinned"_s);
    // "Pinned" started at 300 ms and is due at 900 ms. The checks fall at 600 ms, when "Copied"
    // would have ended, then at 899 and 900 ms.
    clock.advance(300ms - 1ms);
    EXPECT_EQ(ui.toastMessage(), u"Pinned"_s);
    clock.advance(1ms);
    EXPECT_FALSE(ui.toastMessage().has_value());
    EXPECT_EQ(changed.count(), 3); // "Copied", "Pinned", cleared
}

TEST(PanelUIStateToast, SameTextAgainDoesNotNotifyButRestartsTheClock)
{
    test::ManualClock clock;
    PanelUIState ui(clock);
    ui.setToastDuration(toastDuration);
    QSignalSpy changed(&ui, &PanelUIState::toastMessageChanged);

    ui.showToast(u"Saved"_s);
    clock.advance(300ms);
    ui.showToast(u"Saved"_s);
    EXPECT_EQ(changed.count(), 1);

    // The second call came at 300 ms, so the toast must last until 900 ms; this stops at 899 ms,
    // well past the first call's end at 600 ms.
    clock.advance(toastDuration - 1ms);
    EXPECT_EQ(ui.toastMessage(), u"Saved"_s);
    EXPECT_EQ(changed.count(), 1);
    clock.advance(1ms);
    EXPECT_FALSE(ui.toastMessage().has_value());
    EXPECT_EQ(changed.count(), 2);
}

TEST(PanelUIStateToast, AShorterDurationEndsTheNextToastAtItsOwnTime)
{
    // The clearing step of a long toast is still waiting when a shorter toast starts.
    test::ManualClock clock;
    PanelUIState ui(clock);
    ui.showToast(u"Copied"_s);
    // Changed after "Copied" was shown, so that toast was started with the default 2200 ms and
    // "Pinned" with 100 ms.
    ui.setToastDuration(100ms);
    ui.showToast(u"Pinned"_s);
    clock.advance(100ms);
    EXPECT_FALSE(ui.toastMessage().has_value());
    // Moves past the moment at which "Copied" would have ended, to show that its leftover step
    // brings nothing back.
    clock.advance(PanelUIState::defaultToastDuration);
    EXPECT_FALSE(ui.toastMessage().has_value());
}

TEST(PanelUIStateToast, EndsOnTheSystemClockToo)
{
    PanelUIState ui;
    ui.setToastDuration(1ms);
    ui.showToast(u"Copied"_s);
    // The 5000 ms are an upper limit for slow machines; qWaitFor processes events and returns as
    // soon as the toast is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.toastMessage().has_value(); }, 5000));
}

TEST(PanelUIStateToast, DefaultDurationIsTwoPointTwoSeconds)
{
    EXPECT_EQ(PanelUIState::defaultToastDuration, 2200ms);
}

TEST(PanelUIStateArrange, EnteringCollapsesTheSearchThenNotifiesInOrder)
{
    PanelUIState ui;
    QStringList calls;
    QObject::connect(&ui, &PanelUIState::searchBarExpandedChanged, &ui,
                     [&] { calls << u"search %1"_s.arg(ui.searchBarExpanded()); });
    QObject::connect(&ui, &PanelUIState::enteredArrangeMode, &ui, [&] { calls << u"enter"_s; });
    QObject::connect(&ui, &PanelUIState::arrangeModeChanged, &ui,
                     [&](bool on) { calls << u"arrange %1"_s.arg(on); });

    // The search has to be open first, or entering would have nothing to collapse; the call this
    // records is cleared before the real check.
    ui.setSearchBarExpanded(true);
    calls.clear();
    ui.setArrangeMode(true);
    EXPECT_EQ(calls, QStringList({ u"search 0"_s, u"enter"_s, u"arrange 1"_s }));

    calls.clear();
    ui.setArrangeMode(true);
    EXPECT_TRUE(calls.isEmpty());
    // Leaving reports just the mode: no "enter", and the search is not opened again.
    ui.setArrangeMode(false);
    EXPECT_EQ(calls, QStringList({ u"arrange 0"_s }));
}

TEST(PanelUIStateDrag, TwoDeadDragsInARowRebuildTheDropTargets)
{
    using DragEnd = PanelUIState::DragEnd;
    // A drag is dead when it ends inside the panel without a drop; changing either flag makes it
    // an ordinary end.
    const DragEnd dead { .dropped = false, .inPanel = true };
    const DragEnd dropped { .dropped = true, .inPanel = true };
    const DragEnd outside { .dropped = false, .inPanel = false };

    PanelUIState ui;
    EXPECT_FALSE(ui.reportDragEnded(dead));
    // The second dead drag in a row returns true, raises the rebuild tick to 1 and resets the
    // streak to 0, so the next rebuild needs two more.
    EXPECT_TRUE(ui.reportDragEnded(dead));
    EXPECT_EQ(ui.dropRebuildTick(), 1);
    EXPECT_EQ(ui.deadDragStreak(), 0);

    // Anything else between two dead drags breaks the streak.
    for (const DragEnd &other : { dropped, outside }) {
        EXPECT_FALSE(ui.reportDragEnded(dead));
        EXPECT_FALSE(ui.reportDragEnded(other));
        EXPECT_FALSE(ui.reportDragEnded(dead));
        EXPECT_FALSE(ui.reportDragEnded(other));
    }
    EXPECT_EQ(ui.dropRebuildTick(), 1);

    // Once the drop routing has seen a drag of the panel's cards, no drag counts as dead.
    ui.setDropTargetingSeen(true);
    EXPECT_FALSE(ui.reportDragEnded(dead));
    EXPECT_FALSE(ui.reportDragEnded(dead));
    EXPECT_EQ(ui.dropRebuildTick(), 1);
}

TEST(PanelUIStateDrag, DropIndicatorChangesAreLogged)
{
    PanelUIState ui;
    // The capture turns the debug level on for its lifetime, so the result does not depend on the
    // logging rules in force.
    test::LogCapture log(lcUi());
    ui.setDropIndicatorIndex(3);
    ui.setDropIndicatorIndex(3);
    ui.setDropIndicatorIndex(std::nullopt);
    EXPECT_EQ(log.messages(QtDebugMsg),
              QStringList({ u"dropIndicator nil → 3"_s, u"dropIndicator 3 → nil"_s }));
}

TEST(PanelUIStateOverlay, EveryAssignmentReachesTheOverlayControl)
{
    PanelUIState ui;
    QSignalSpy overlay(&ui, &PanelUIState::overlayStateChanged);
    QSignalSpy preview(&ui, &PanelUIState::previewItemChanged);
    QSignalSpy prompt(&ui, &PanelUIState::categoryPromptChanged);

    ClipboardItem item;
    item.id = ItemId { 4 };
    ui.setPreviewItem(item);
    ui.setPreviewItem(item);
    EXPECT_EQ(preview.count(), 1);
    item.title = u"renamed"_s; // any field counts
    ui.setPreviewItem(item);
    EXPECT_EQ(preview.count(), 2);
    // Three assignments, two changes: the overlay signal counts the repeated one as well,
    // previewItemChanged does not.
    EXPECT_EQ(overlay.count(), 3);

    ui.setCategoryPrompt(CategoryPrompt::create());
    ui.setCategoryPrompt(CategoryPrompt::create());
    ui.setCategoryPrompt(std::nullopt);
    ui.setCategoryPrompt(std::nullopt);
    EXPECT_EQ(prompt.count(), 4); // a dialog request always notifies
    // The three preview assignments plus four prompt assignments, including the one from empty to
    // empty.
    EXPECT_EQ(overlay.count(), 7);
}

TEST(PanelUIStateFields, RequestFocusOpensTheSearchWithAFreshID)
{
    PanelUIState ui;
    QSignalSpy focus(&ui, &PanelUIState::focusRequestIDChanged);
    const QUuid before = ui.focusRequestID();
    EXPECT_FALSE(before.isNull());
    ui.requestFocus();
    ui.requestFocus();
    EXPECT_TRUE(ui.searchBarExpanded());
    EXPECT_NE(ui.focusRequestID(), before);
    // Both requests notify although the search is already open at the second, because each one
    // makes a new id.
    EXPECT_EQ(focus.count(), 2);

    // Equal values change nothing.
    QSignalSpy tab(&ui, &PanelUIState::targetedTabKeyChanged);
    ui.setTargetedTabKey(u"cat-3"_s);
    ui.setTargetedTabKey(u"cat-3"_s);
    ui.setTargetedTabKey(std::nullopt);
    EXPECT_EQ(tab.count(), 2);
}

} // namespace
