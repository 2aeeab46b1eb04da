// SPDX-License-Identifier: GPL-3.0-or-later
// The search control of the unified bar in the real panel, offscreen: the button and the field,
// typing into the panel, Backspace, the clear button, what collapses the field, and its slide.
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
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/WindowPlacement.h"
#include "panelwindow/BarFixture.h"
#include "support/ColorContrast.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class BarSearchControlTest : public test::BarFixture
{
};

TEST_F(BarSearchControlTest, TheSearchButtonExpandsTheFieldAndFocusesItOneTurnLater)
{
    BarSearchControl &search = bar().searchControl();
    ASSERT_TRUE(search.button()->isVisible());
    EXPECT_FALSE(search.frame()->isVisible());
    click(search.button());
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    EXPECT_TRUE(search.frame()->isVisible());
    EXPECT_FALSE(search.button()->isVisible());
    // The field is given the keys on the next turn, not at once, and with animations off it
    // does not slide.
    EXPECT_FALSE(search.field()->hasFocus());
    EXPECT_FALSE(search.isAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
    EXPECT_EQ(search.frame()->width(), BarSearchControl::searchFieldWidth);
    EXPECT_EQ(search.field()->placeholderText(), u"Search everything…"_s);
    // Ctrl+F on the collapsed bar does the same.
    press(Qt::Key_Escape);
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(search.field()->hasFocus());
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
}

TEST_F(BarSearchControlTest, TypingIntoThePanelOpensTheFieldWithTheLettersInOrder)
{
    copy(u"alpha"_s);
    BarSearchControl &search = bar().searchControl();
    for (const QChar letter : u"alp"_s)
        press(Qt::Key_A + (letter.unicode() - u'a'), Qt::NoModifier, QString(letter));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
    // The letters land once the input method has answered, a turn later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.field()->text() == u"alp"_s; }, 10000))
        << search.field()->text().toStdString();
    EXPECT_EQ(search.field()->cursorPosition(), 3);
}

TEST_F(BarSearchControlTest, BackspaceInTheFocusedFieldNeverDeletesCards)
{
    // The fault: a field with the caret but a collapsed bar let Backspace reach the card list.
    copy(u"keep me"_s);
    copy(u"and me"_s);
    BarSearchControl &search = bar().searchControl();
    m_store->selection().selectFirst();
    search.field()->show();
    search.field()->setFocus(Qt::MouseFocusReason);
    if (!search.field()->hasFocus()) {
        // Hidden while collapsed, the field can only be reached through the button.
        click(search.button());
        ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
    }
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    QTest::keyClicks(search.field(), u"ab"_s);
    press(Qt::Key_Backspace);
    EXPECT_EQ(search.field()->text(), u"a"_s);
    press(Qt::Key_Backspace);
    EXPECT_EQ(search.field()->text(), QString());
    EXPECT_EQ(m_store->history().items().size(), 2);
    // Backspace in the empty field closes it; the cards stay.
    press(Qt::Key_Backspace);
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(search.field()->hasFocus());
    EXPECT_EQ(m_store->history().items().size(), 2);
}

TEST_F(BarSearchControlTest, TheClearButtonCancelsTheDebounceBeforeEmptyingBothTexts)
{
    m_store->search().setDebounceInterval(std::chrono::milliseconds(200));
    copy(u"alpha"_s);
    copy(u"beta"_s);
    BarSearchControl &search = bar().searchControl();
    click(search.button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
    QTest::keyClicks(search.field(), u"alp"_s);
    ASSERT_TRUE(m_store->search().isSearchDebouncePending());
    click(search.clearButton());
    EXPECT_EQ(m_store->search().searchInput(), QString());
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(search.field()->hasFocus());
    // No late debounce writes the old query back: its timer is stopped.
    EXPECT_FALSE(m_store->search().isSearchDebouncePending());
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_EQ(m_store->search().filtered().size(), 2);
    // On an empty field it only closes it.
    click(search.button());
    ASSERT_TRUE(m_store->ui().searchBarExpanded());
    click(search.clearButton());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
}

TEST_F(BarSearchControlTest, ReturnTabAndLosingTheFocusCollapseOnlyAnEmptyField)
{
    copy(u"alpha"_s);
    category(u"Work"_s, u"#FF3B30"_s);
    BarSearchControl &search = bar().searchControl();
    PanelUIState &ui = m_store->ui();
    struct Case
    {
        const char *name;
        QString typed;
        std::function<void()> leave;
        bool staysExpanded;
    };
    const Case cases[] = {
        { "Return with a query", u"alp"_s, [&] { press(Qt::Key_Return); }, true },
        { "Return in an empty field", QString(), [&] { press(Qt::Key_Return); }, false },
        { "focus lost with a query", u"alp"_s, [&] { search.field()->clearFocus(); }, true },
        { "focus lost while empty", QString(), [&] { search.field()->clearFocus(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session().selectTab(ViewMode::history());
        ui.requestFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
        QTest::keyClicks(search.field(), c.typed);
        c.leave();
        EXPECT_FALSE(search.field()->hasFocus());
        EXPECT_EQ(ui.searchBarExpanded(), c.staysExpanded);
        EXPECT_EQ(search.frame()->isVisible(), c.staysExpanded);
        EXPECT_EQ(m_store->search().searchInput(), c.typed);
    }
    // Tab in the field switches the view and leaves the search empty and collapsed.
    session().selectTab(ViewMode::history());
    ui.requestFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.field()->hasFocus(); }, 10000));
    QTest::keyClicks(search.field(), u"alp"_s);
    press(Qt::Key_Tab);
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::pinboard());
    EXPECT_FALSE(ui.searchBarExpanded());
    EXPECT_EQ(m_store->search().searchInput(), QString());
    EXPECT_TRUE(search.button()->isVisible());
}

TEST_F(BarSearchControlTest, WithMotionTheFieldSlidesInAndOutAndWithoutItItSwitchesAtOnce)
{
    for (const bool motion : { true, false }) {
        SCOPED_TRACE(motion);
        m_settings->setInterfaceAnimations(motion);
        BarSearchControl &search = bar().searchControl();
        m_store->ui().setSearchBarExpanded(true);
        EXPECT_TRUE(search.frame()->isVisible());
        EXPECT_EQ(search.isAnimating(), motion);
        if (motion) {
            EXPECT_LT(search.frame()->x(), 0) << "starts beyond the leading edge";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isAnimating(); }, 10000));
        EXPECT_EQ(search.frame()->x(), 0);
        m_store->ui().setSearchBarExpanded(false);
        EXPECT_EQ(search.isAnimating(), motion);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isAnimating(); }, 10000));
        EXPECT_FALSE(search.frame()->isVisible());
        EXPECT_TRUE(search.button()->isVisible());
    }
    // The system's reduce-motion setting counts as animations off.
    m_settings->setInterfaceAnimations(true);
    m_reduceMotion = true;
    m_motion->refresh();
    m_store->ui().setSearchBarExpanded(true);
    EXPECT_FALSE(bar().searchControl().isAnimating());
}

// The field's text takes the dark surface's colour whatever the order of events at start-up:
// a field laid out while it still stood in the light palette, then put on the bar's dark
// surface and passed through the application's change of style, types light on its dark field.
TEST_F(BarSearchControlTest, TheTypedTextIsLightOnTheDarkSurfaceWhateverTheOrderAtStartUp)
{
    QWidget surface;
    // Made apart from the surface, which takes it afterwards.
    auto *early = new BarSearchControl(*m_store, { .settings = m_settings.get() });
    ASSERT_LT(early->field()->palette().color(QPalette::Text).lightness(), 128);
    AppearancePalette::keepDark(surface);
    early->setParent(&surface);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(AppearancePalette::palette(Appearance::light));
    const QColor text = early->field()->palette().color(QPalette::Text);
    const QColor ground = surface.palette().color(QPalette::Window);
    EXPECT_GE(test::contrast(text, ground), 4.5)
        << text.name().toStdString() << " on " << ground.name().toStdString();
    // Its own ground stays clear: the frame's material shows through.
    EXPECT_EQ(early->field()->palette().color(QPalette::Base).alpha(), 0);
}

} // namespace
} // namespace mopsel
