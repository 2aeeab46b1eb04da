// SPDX-License-Identifier: GPL-3.0-or-later
// The unified bar in the real panel (controller, root view and key map on a real store), offscreen:
// its arrangement per layout and arrange mode, the count, the emoji toggle and its popover, Done,
// and the motion gate. Its search control, tab group and "…" menu have tests of their own.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/Color.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Bar/BarSearchControl.h"
#include "UI/Panel/Bar/BarTabGroup.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/WindowPlacement.h"
#include "panelwindow/BarFixture.h"
#include "panelwindow/PanelFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Control = UnifiedBar::Control;

// Checks the bar on two levels: its arrangement and count text as pure functions fed from case
// tables, and the live bar in the panel after settings, store or clicks have changed. The
// on-screen test takes its expectations from the bar's current arrangement, whose rules the table
// test pins down, so the two complete each other. A bar once fetched is used on across changes of
// layout, as it rearranges itself in place. Tests in which the emoji toggle has to change the
// setting install a writer for it before the first click.
class UnifiedBarTest : public test::BarFixture
{
};

// Listed from left to right as the arrangements place them, because list comparison depends on
// order. A control added to the enum has to be added here too, or the test would not notice it
// showing where it should not.
const QList<Control> everyControl { Control::emojiToggle, Control::searchControl,
                                    Control::tabGroup,    Control::moreMenu,
                                    Control::doneButton,  Control::pausedBadge,
                                    Control::count,       Control::arrangeToggle };

TEST(UnifiedBarArrangement, EachLayoutAndArrangeModeHasItsControlsAndInset)
{
    using enum Control;
    struct Case
    {
        const char *name;
        PanelLayoutMode layout;
        bool arrange;
        bool paused;
        std::optional<qreal> classicInset;
        UnifiedBar::Arrangement expected;
    };
    // The given inset counts only in the classic layout outside arrange mode: 31.5 stays 31.5
    // there, but the window uses 12 and arrange mode 20. Without one, classic also falls back to
    // 20. Arranging empties the leading side and swaps search and menu for the tab group and Done,
    // and a pause puts its badge before the count.
    const Case cases[] = {
        { "window",
          PanelLayoutMode::mopselWindow,
          false,
          false,
          31.5,
          { { emojiToggle }, { searchControl, moreMenu }, { count, arrangeToggle }, 12 } },
        { "window paused",
          PanelLayoutMode::mopselWindow,
          false,
          true,
          std::nullopt,
          { { emojiToggle },
            { searchControl, moreMenu },
            { pausedBadge, count, arrangeToggle },
            12 } },
        { "classic with inset",
          PanelLayoutMode::classic,
          false,
          false,
          31.5,
          { { emojiToggle },
            { searchControl, tabGroup, moreMenu },
            { count, arrangeToggle },
            31.5 } },
        { "classic without inset",
          PanelLayoutMode::classic,
          false,
          false,
          std::nullopt,
          { { emojiToggle },
            { searchControl, tabGroup, moreMenu },
            { count, arrangeToggle },
            20 } },
        { "arrange window",
          PanelLayoutMode::mopselWindow,
          true,
          true,
          31.5,
          { {}, { tabGroup, doneButton }, { pausedBadge, count }, 20 } },
        { "arrange classic",
          PanelLayoutMode::classic,
          true,
          false,
          31.5,
          { {}, { tabGroup, doneButton }, { count }, 20 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnifiedBar::arrangement(c.layout, c.arrange, c.paused, c.classicInset),
                  c.expected);
    }
}

TEST_F(UnifiedBarTest, TheBarOnScreenShowsItsArrangementInBothLayoutsAndArrangeMode)
{
    for (const PanelLayoutMode layout :
         { PanelLayoutMode::mopselWindow, PanelLayoutMode::classic }) {
        for (const bool arrange : { false, true }) {
            SCOPED_TRACE(std::string(layout == PanelLayoutMode::classic ? "classic" : "window")
                         + (arrange ? " arranging" : ""));
            m_settings->setPanelLayoutMode(layout);
            m_store->ui().setArrangeMode(arrange);
            UnifiedBar &b = bar();
            // Both changes are made first, then pending events are handled, so that visibility and
            // positions are final when they are read.
            QApplication::processEvents();
            const UnifiedBar::Arrangement expected = b.currentArrangement();
            QList<Control> all = expected.leading + expected.centre + expected.trailing;
            // The first check finds controls that show without belonging to the arrangement; the
            // second finds members of it that stay hidden.
            EXPECT_EQ(shown(everyControl), shown(all));
            EXPECT_EQ(shown(all), all);
            EXPECT_EQ(b.height(), UnifiedBar::barHeight);
            const QMargins margins = b.layout()->contentsMargins();
            // Layout margins are whole pixels, so a fractional inset is rounded: 31.5 becomes 32.
            EXPECT_EQ(margins.left(), qRound(expected.inset));
            EXPECT_EQ(margins.right(), qRound(expected.inset));
            // The leading control hugs the inset, the trailing one the other edge.
            if (!expected.leading.isEmpty()) {
                EXPECT_EQ(b.control(expected.leading.first())->x(), margins.left());
            }
            QWidget *last = b.control(expected.trailing.last());
            // QRect::right() is the last column inside the rectangle, hence the added 1. In a bar
            // 600 wide with a margin of 12, the last control ends at column 587, and 587 + 1 =
            // 588.
            EXPECT_EQ(last->geometry().right() + 1, b.width() - margins.right());
            // The centre row is centred.
            const QWidget *first = b.control(expected.centre.first());
            const QWidget *end = b.control(expected.centre.last());
            const int left = first->x() - margins.left();
            const int right = b.width() - margins.right() - (end->geometry().right() + 1);
            // An odd remainder cannot be halved in whole pixels: 101 free pixels split into 50 and
            // 51, so a difference of 1 is accepted.
            EXPECT_LE(std::abs(left - right), 1);
        }
    }
    // The classic inset is the strip's gap for the panel's width.
    m_store->ui().setArrangeMode(false);
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    QApplication::processEvents();
    // Computed from the panel's real width and the compact setting, so the bar's edge lines up
    // with the spacing of the cards.
    const qreal gap
        = CardMetrics::layout(m_controller->rootView()->width(), m_settings->compactCards()).gap;
    EXPECT_EQ(bar().layout()->contentsMargins().left(), qRound(gap));
}

TEST_F(UnifiedBarTest, TheCountReadsTheFilteredListInEitherLanguage)
{
    struct Case
    {
        qsizetype n;
        const char16_t *english;
        const char16_t *chinese;
    };
    // The wording changes between 150 and 151: up to 150 the number stands alone, and above that
    // the text names both the 150 shown and the full total.
    const Case cases[] = {
        { 0, u"0 items", u"0 項" },
        { 1, u"1 items", u"1 項" },
        { 150, u"150 items", u"150 項" },
        { 151, u"Showing 150 of 151", u"顯示 150 / 共 151 項" },
        { 3000, u"Showing 150 of 3000", u"顯示 150 / 共 3000 項" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        {
            // The block ends the English guard before the Chinese one begins, so the two never
            // overlap.
            test::LanguageGuard english(L10n::Language::en);
            EXPECT_EQ(UnifiedBar::countText(c.n), QString::fromUtf16(c.english));
        }
        test::LanguageGuard chinese(L10n::Language::hant);
        EXPECT_EQ(UnifiedBar::countText(c.n), QString::fromUtf16(c.chinese));
    }
}

TEST_F(UnifiedBarTest, TheCountFollowsTheFilterNotTheHistoryAndClicksPassThroughIt)
{
    test::LanguageGuard english(L10n::Language::en);
    // 3,000 items of which 20 are links.
    for (int i = 0; i < 3000; ++i) {
        // True for 0, 150, 300 and so on up to 2850, which makes 3000 / 150 = 20 links. The
        // running number keeps each text unique, so no two can be taken for the same item.
        if (i % 150 == 0)
            m_store->add(CapturedContent::text(u"https://example.com/%1"_s.arg(i)),
                         AppIdentity { u"gedit"_s, u"Text"_s });
        else
            m_store->add(CapturedContent::text(u"note %1"_s.arg(i)),
                         AppIdentity { u"gedit"_s, u"Text"_s });
    }
    UnifiedBar &b = bar();
    EXPECT_EQ(b.countLabel()->text(), u"Showing 150 of 3000"_s);
    m_store->search().setTypeFilter(ItemType::url);
    // Read without handling events first: the label follows the filter at once. Twenty is below
    // the limit, so the plain wording returns.
    EXPECT_EQ(b.countLabel()->text(), u"20 items"_s);

    // The count and the paused badge take no clicks: they go to whatever lies beneath.
    m_store->setPaused(true);
    QApplication::processEvents();
    for (QWidget *passive : { static_cast<QWidget *>(b.countLabel()), b.pausedBadge() }) {
        ASSERT_TRUE(passive->isVisible());
        EXPECT_TRUE(passive->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QPoint centre = passive->geometry().center();
        // childAt passes over widgets that are transparent for the mouse, just as a real click
        // does. A null result means that the point belongs to the bar itself.
        QWidget *hit = b.childAt(centre);
        EXPECT_TRUE(hit == nullptr || (hit != passive && !passive->isAncestorOf(hit)));
    }
}

TEST_F(UnifiedBarTest, TheEmojiToggleFlipsTheSettingInClassicAndFollowsThePopoverInTheWindow)
{
    setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    UnifiedBar &b = bar();
    // The setting starts off, so the first click turns it on and the second turns it off again. In
    // the classic layout neither click may open the popover.
    for (const bool expected : { true, false }) {
        click(b.emojiToggle());
        EXPECT_EQ(m_settings->emojiShown(), expected);
        EXPECT_EQ(b.isEmojiToggleOn(), expected);
        EXPECT_FALSE(m_store->ui().emojiPopoverShown());
        // The popover may not have been created yet, so the pointer is tested before its
        // visibility.
        EXPECT_FALSE(m_controller->rootView()->emojiPopover()
                     && m_controller->rootView()->emojiPopover()->isVisible());
    }

    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    QApplication::processEvents();
    click(b.emojiToggle());
    EXPECT_TRUE(m_store->ui().emojiPopoverShown());
    // The loop above left the setting off. It must stay so, because in this layout the toggle
    // follows the popover and leaves the setting alone.
    EXPECT_FALSE(m_settings->emojiShown());
    EXPECT_TRUE(b.isEmojiToggleOn());
    EmojiPopover *popover = m_controller->rootView()->emojiPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // Below the toggle where the screen has room, else kept on the screen, clear of its edge.
    const QRect toggle(b.emojiToggle()->mapToGlobal(QPoint(0, 0)), b.emojiToggle()->size());
    const QRect screen = WindowPlacement::popoverArea(popover->screen()->availableGeometry());
    EXPECT_TRUE(popover->geometry().top() >= toggle.bottom()
                || popover->geometry().bottom() == screen.bottom());
    // A press in the popover keeps it; one elsewhere in the panel closes it and the toggle
    // turns off.
    QTest::mousePress(popover, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(m_store->ui().emojiPopoverShown());
    QTest::mouseClick(b.countLabel()->parentWidget(), Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_FALSE(m_store->ui().emojiPopoverShown());
    EXPECT_FALSE(b.isEmojiToggleOn());
    EXPECT_FALSE(popover->isVisible());
    // The toggle closes an open popover too.
    click(b.emojiToggle());
    // Asserted, because the next click closes the popover only if this one opened it; otherwise
    // the meaning of both would be reversed.
    ASSERT_TRUE(m_store->ui().emojiPopoverShown());
    click(b.emojiToggle());
    EXPECT_FALSE(m_store->ui().emojiPopoverShown());
}

TEST_F(UnifiedBarTest, DoneLeavesArrangeModeAndBringsTheCursorCardIntoView)
{
    UnifiedBar &b = bar();
    click(b.arrangeToggle());
    EXPECT_TRUE(m_store->ui().arrangeMode());
    // The tick is a running counter, so only its change matters. It is read after arrange mode has
    // begun, and a rise of exactly 1 means that Done asks for a single scroll.
    const int tick = m_store->selection().scrollToSelectionTick();
    click(b.doneButton());
    EXPECT_FALSE(m_store->ui().arrangeMode());
    EXPECT_EQ(m_store->selection().scrollToSelectionTick(), tick + 1);
    EXPECT_TRUE(b.arrangeToggle()->isVisible());
    EXPECT_FALSE(b.doneButton()->isVisible());
}

TEST_F(UnifiedBarTest, ThePulseAndTheBounceRunOnlyWhileMotionIsAllowed)
{
    setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    struct Case
    {
        const char *name;
        bool animations;
        bool reduceMotion;
        bool moves;
    };
    // Motion needs both conditions: animations switched on and reduced motion not requested. The
    // third case shows that the request wins over the setting.
    const Case cases[] = {
        { "animations on", true, false, true },
        { "animations off", false, false, false },
        { "reduce motion", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->setInterfaceAnimations(c.animations);
        m_reduceMotion = c.reduceMotion;
        // Assigning the fixture's flag announces nothing, so the gate has to be told to read it
        // again before the bar acts on it.
        m_motion->refresh();
        UnifiedBar &b = bar();
        // Clearing the pause first makes the next line a real change into the paused state, so the
        // pulse is decided under this case's motion settings.
        m_store->setPaused(false);
        m_store->setPaused(true);
        EXPECT_TRUE(b.pausedBadge()->isVisible());
        EXPECT_EQ(b.isPausePulsing(), c.moves);
        click(b.emojiToggle());
        // Read right after the click, while a bounce would still be running. Waiting here could
        // let it finish and make the moving case fail.
        EXPECT_EQ(b.isEmojiBouncing(), c.moves);
        m_store->setPaused(false);
        EXPECT_FALSE(b.pausedBadge()->isVisible());
        // Ending the pause must stop the pulse in every case, including the one where motion is
        // allowed and it was running.
        EXPECT_FALSE(b.isPausePulsing());
    }
}

} // namespace
} // namespace mopsel
