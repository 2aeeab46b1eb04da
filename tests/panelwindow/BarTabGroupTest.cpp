// SPDX-License-Identifier: GPL-3.0-or-later
// The tab group of the unified bar in the real panel, offscreen: the pills in order with their
// colours, the sliding active fill, the 330 strip, dimming during a search, and the "+".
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
#include "UI/Panel/Bar/BarMoreMenu.h"
#include "UI/Panel/Bar/BarSearchControl.h"
#include "UI/Panel/Bar/BarTabGroup.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/WindowPlacement.h"
#include "panelwindow/BarFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Drives the bar's tab group in a live panel: a test changes settings, categories, tabs or the
// search through the store and session, then reads the pills, the fill, the width, the opacity or
// the prompt state back. The tests switch to the classic layout before they fetch the tab group.
// Keys and clicks go in through the fixture, so a tab change runs the same path as in use. Slides
// and the start of a search take time, so those steps wait on a condition for up to 10 seconds
// before reading the result.
class BarTabGroupTest : public test::BarFixture
{
};

TEST_F(BarTabGroupTest, TheTabGroupHoldsThePillsInOrderWithTheirColours)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    // Stored in lower case, yet the dot must equal the colour read from the palette's own
    // spelling.
    const Category work = category(u"Work"_s, Category::palette().at(3).toString().toLower());
    // A text that is no colour must still give a usable pill: its dot falls back to blue.
    const Category odd = category(u"Odd"_s, u"not a colour"_s);
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        test::LanguageGuard guard(language);
        // A new language builds the content anew.
        QApplication::processEvents();
        // Fetched inside the loop, after the events ran, because a reference taken before the
        // language change could belong to the content that was replaced.
        BarTabGroup &tabs = bar().tabGroup();
        QStringList titles;
        for (TabPillView *pill : tabs.tabPills())
            titles.append(pill->fields().title);
        const QString history = language == L10n::Language::en ? u"History"_s : u"歷史"_s;
        EXPECT_EQ(titles, (QStringList { history, u"Pinboard"_s, u"Work"_s, u"Odd"_s }));
    }
    BarTabGroup &tabs = bar().tabGroup();
    EXPECT_EQ(tabs.tabPill(ViewMode::category(work.id).key())->fields().dotColor,
              Color::fromHex(Category::palette().at(3)));
    EXPECT_EQ(tabs.tabPill(ViewMode::category(odd.id).key())->fields().dotColor, Color::blue());
    // Of the pills checked here, History alone refuses items.
    EXPECT_FALSE(tabs.tabPill(u"history"_s)->fields().acceptsItems);
    EXPECT_TRUE(tabs.tabPill(u"pinboard"_s)->fields().acceptsItems);
    EXPECT_TRUE(tabs.tabPill(ViewMode::category(work.id).key())->fields().acceptsItems);
    EXPECT_TRUE(tabs.tabPill(u"history"_s)->fields().isActive);
    // Tab from the keyboard moves the active pill.
    press(Qt::Key_Tab);
    EXPECT_TRUE(tabs.tabPill(u"pinboard"_s)->fields().isActive);
    EXPECT_FALSE(tabs.tabPill(u"history"_s)->fields().isActive);
    EXPECT_FALSE(tabs.tabsOverflow());
}

TEST_F(BarTabGroupTest, TheActiveFillSlidesToTheNewPillOnlyWhileMotionIsAllowed)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    for (const bool motion : { true, false }) {
        SCOPED_TRACE(motion);
        m_settings->setInterfaceAnimations(motion);
        session().selectTab(ViewMode::history());
        BarTabGroup &tabs = bar().tabGroup();
        // Waits out a slide that choosing History may have started. Otherwise the rectangle would
        // be read halfway, and the check after the key press could see the old slide.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs.isTabFillSliding(); }, 10000));
        EXPECT_EQ(tabs.activeFillRect(), QRectF(tabs.tabPill(u"history"_s)->geometry()));
        // Tab from the keyboard moves it as a click would.
        press(Qt::Key_Tab);
        // Read right after the key, before events run again: with motion the slide is under way,
        // without it the fill has already jumped.
        EXPECT_EQ(tabs.isTabFillSliding(), motion);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs.isTabFillSliding(); }, 10000));
        EXPECT_EQ(tabs.activeFillRect(), QRectF(tabs.tabPill(u"pinboard"_s)->geometry()));
    }
}

TEST_F(BarTabGroupTest, ManyCategoriesTurnTheGroupIntoA330Strip)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    BarTabGroup &tabs = bar().tabGroup();
    EXPECT_FALSE(tabs.tabsOverflow());
    EXPECT_EQ(tabs.width(), tabs.widget()->sizeHint().width());
    // The remainder wraps the palette index: categories 16 to 19 take colours 0 to 3 again.
    for (int i = 0; i < 20; ++i)
        category(u"Category number %1"_s.arg(i), Category::palette().at(size_t(i % 16)).toString());
    QApplication::processEvents();
    EXPECT_TRUE(tabs.tabsOverflow());
    EXPECT_EQ(tabs.width(), BarTabGroup::tabsFallbackWidth);
    EXPECT_EQ(tabs.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(tabs.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // 20 categories plus History and Pinboard.
    EXPECT_EQ(tabs.tabPills().size(), 22);
    // The strip scrolls sideways under the wheel.
    QWheelEvent wheel(QPointF(10, 10), tabs.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // A scroll area takes its wheel events through the viewport. The wheel turns vertically, by
    // -120, so a horizontal value above 0 shows that the strip translates the direction, even with
    // both scroll bars hidden.
    QApplication::sendEvent(tabs.viewport(), &wheel);
    EXPECT_GT(tabs.horizontalScrollBar()->value(), 0);
}

TEST_F(BarTabGroupTest, ASearchDimsTheGroupAndAClickOnAPillEndsItWithTheFirstCardSelected)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    const ClipboardItem pinned = copy(u"pinned alpha"_s);
    copy(u"loose alpha"_s);
    m_store->pins().setPinned({ pinned }, true);
    BarTabGroup &tabs = bar().tabGroup();
    EXPECT_DOUBLE_EQ(tabs.tabGroupOpacity(), 1);
    m_store->search().setSearchInput(u"alpha"_s);
    // The global search does not start within the call that sets the text, so the event loop has
    // to run first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().isGlobalSearch(); }, 10000));
    EXPECT_DOUBLE_EQ(tabs.tabGroupOpacity(), BarTabGroup::dimmedOpacity);
    // Emptied so that the selection found at the end can only come from the click.
    m_store->selection().setSelectedIDs({});
    click(tabs.tabPill(u"pinboard"_s));
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::pinboard());
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_DOUBLE_EQ(tabs.tabGroupOpacity(), 1);
    // Both cards match "alpha", but the pinned one alone is on the pinboard, so it is the first
    // card there.
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { pinned.id });
}

TEST_F(BarTabGroupTest, ThePlusButtonAndCtrlShiftNOpenTheSamePrompt)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    BarTabGroup &tabs = bar().tabGroup();
    EXPECT_EQ(tabs.newCategoryButton()->toolTip().contains(u"New Category (Ctrl+Shift+N)"_s), true);
    click(tabs.newCategoryButton());
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    // Taken as a copy, because clearing the prompt below empties the optional it is read from.
    const CategoryPrompt fromButton = *m_store->ui().categoryPrompt();
    // Without this the key press could do nothing and the prompt of the button would still be
    // found.
    m_store->ui().setCategoryPrompt(std::nullopt);
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    EXPECT_EQ(*m_store->ui().categoryPrompt(), fromButton);
    EXPECT_EQ(fromButton, CategoryPrompt::create());
}

} // namespace
} // namespace mopsel
