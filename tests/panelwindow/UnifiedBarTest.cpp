// SPDX-License-Identifier: GPL-3.0-or-later
// The unified bar in the real panel (controller, root view and key map on a real store), offscreen:
// its arrangement per layout and arrange mode, the count, the search control with the key map
// around it, the tab group, the "…" menu as a table and as a menu, the emoji toggle and its
// popover, Done, and the motion gate.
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
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/PanelKeyboard.h"
#include "UI/Panel/TabPillView.h"
#include "UI/Panel/UnifiedBar.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/WindowPlacement.h"
#include "panelwindow/PanelFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Control = UnifiedBar::Control;

class LanguageGuard
{
public:
    explicit LanguageGuard(L10n::Language language)
        : m_before(L10n::language())
    {
        L10n::setLanguage(language);
    }
    ~LanguageGuard() { L10n::setLanguage(m_before); }

private:
    L10n::Language m_before;
};

class UnifiedBarTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        animationsOff();
        m_store->search().setDebounceInterval(std::chrono::milliseconds(30));
        PanelController::Options opts = options();
        opts.keyHandler = [this](QKeyEvent &event) { return m_keys->handleKey(event); };
        makeController(std::move(opts));
        m_keys = std::make_unique<PanelKeyboard>(*m_controller, *m_store, *m_settings,
                                                 PanelKeyboard::Hooks {});
    }

    void TearDown() override
    {
        m_keys.reset();
        PanelFixture::TearDown();
    }

    UnifiedBar &bar()
    {
        if (!m_controller->isVisible()) {
            m_controller->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_controller->window()));
        }
        QApplication::processEvents();
        return *m_controller->rootView()->bar();
    }

    // A key press through Qt to the focused widget (else the panel), as the key map sees it.
    void press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString &text = {})
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = m_controller->window();
        m_events.push_back(
            std::make_unique<QKeyEvent>(QEvent::KeyPress, qtKey, modifiers, 0, 0, 0, text));
        QApplication::sendEvent(target, m_events.back().get());
    }

    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    Category category(const QString &name, const QString &colorHex)
    {
        std::optional<Category> made = m_store->boards().createCategory(name);
        EXPECT_TRUE(made);
        if (made) {
            m_store->boards().setCategoryColor(*made, colorHex);
            made->colorHex = colorHex;
        }
        return made.value_or(Category());
    }

    // The controls on screen, by arrangement row.
    QList<Control> shown(const QList<Control> &among) const
    {
        QList<Control> visible;
        for (const Control c : among) {
            if (m_controller->rootView()->bar()->control(c)->isVisible())
                visible.append(c);
        }
        return visible;
    }

    std::unique_ptr<PanelKeyboard> m_keys;
    std::vector<std::unique_ptr<QKeyEvent>> m_events;
};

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
            QApplication::processEvents();
            const UnifiedBar::Arrangement expected = b.currentArrangement();
            QList<Control> all = expected.leading + expected.centre + expected.trailing;
            EXPECT_EQ(shown(everyControl), shown(all));
            EXPECT_EQ(shown(all), all);
            EXPECT_EQ(b.height(), UnifiedBar::barHeight);
            const QMargins margins = b.layout()->contentsMargins();
            EXPECT_EQ(margins.left(), qRound(expected.inset));
            EXPECT_EQ(margins.right(), qRound(expected.inset));
            // The leading control hugs the inset, the trailing one the other edge.
            if (!expected.leading.isEmpty()) {
                EXPECT_EQ(b.control(expected.leading.first())->x(), margins.left());
            }
            QWidget *last = b.control(expected.trailing.last());
            EXPECT_EQ(last->geometry().right() + 1, b.width() - margins.right());
            // The centre row is centred.
            const QWidget *first = b.control(expected.centre.first());
            const QWidget *end = b.control(expected.centre.last());
            const int left = first->x() - margins.left();
            const int right = b.width() - margins.right() - (end->geometry().right() + 1);
            EXPECT_LE(std::abs(left - right), 1);
        }
    }
    // The classic inset is the strip's gap for the panel's width.
    m_store->ui().setArrangeMode(false);
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    QApplication::processEvents();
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
            LanguageGuard english(L10n::Language::en);
            EXPECT_EQ(UnifiedBar::countText(c.n), QString::fromUtf16(c.english));
        }
        LanguageGuard chinese(L10n::Language::hant);
        EXPECT_EQ(UnifiedBar::countText(c.n), QString::fromUtf16(c.chinese));
    }
}

TEST_F(UnifiedBarTest, TheCountFollowsTheFilterNotTheHistoryAndClicksPassThroughIt)
{
    LanguageGuard english(L10n::Language::en);
    // 3,000 items of which 20 are links.
    for (int i = 0; i < 3000; ++i) {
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
    EXPECT_EQ(b.countLabel()->text(), u"20 items"_s);

    // The count and the paused badge take no clicks: they go to whatever lies beneath.
    m_store->setPaused(true);
    QApplication::processEvents();
    for (QWidget *passive : { static_cast<QWidget *>(b.countLabel()), b.pausedBadge() }) {
        ASSERT_TRUE(passive->isVisible());
        EXPECT_TRUE(passive->testAttribute(Qt::WA_TransparentForMouseEvents));
        const QPoint centre = passive->geometry().center();
        QWidget *hit = b.childAt(centre);
        EXPECT_TRUE(hit == nullptr || (hit != passive && !passive->isAncestorOf(hit)));
    }
}

TEST_F(UnifiedBarTest, TheSearchButtonExpandsTheFieldAndFocusesItOneTurnLater)
{
    UnifiedBar &b = bar();
    ASSERT_TRUE(b.searchButton()->isVisible());
    EXPECT_FALSE(b.searchFrame()->isVisible());
    click(b.searchButton());
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    EXPECT_TRUE(b.searchFrame()->isVisible());
    EXPECT_FALSE(b.searchButton()->isVisible());
    // The field is given the keys on the next turn, not at once, and with animations off it
    // does not slide.
    EXPECT_FALSE(b.searchField()->hasFocus());
    EXPECT_FALSE(b.isSearchAnimating());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
    EXPECT_EQ(b.searchFrame()->width(), UnifiedBar::searchFieldWidth);
    EXPECT_EQ(b.searchField()->placeholderText(), u"Search everything…"_s);
    // Ctrl+F on the collapsed bar does the same.
    press(Qt::Key_Escape);
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(b.searchField()->hasFocus());
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
}

TEST_F(UnifiedBarTest, TypingIntoThePanelOpensTheFieldWithTheLettersInOrder)
{
    copy(u"alpha"_s);
    UnifiedBar &b = bar();
    for (const QChar letter : u"alp"_s)
        press(Qt::Key_A + (letter.unicode() - u'a'), Qt::NoModifier, QString(letter));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
    // The letters land once the input method has answered, a turn later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.searchField()->text() == u"alp"_s; }, 10000))
        << b.searchField()->text().toStdString();
    EXPECT_EQ(b.searchField()->cursorPosition(), 3);
}

TEST_F(UnifiedBarTest, BackspaceInTheFocusedFieldNeverDeletesCards)
{
    // The fault: a field with the caret but a collapsed bar let Backspace reach the card list.
    copy(u"keep me"_s);
    copy(u"and me"_s);
    UnifiedBar &b = bar();
    m_store->selection().selectFirst();
    b.searchField()->show();
    b.searchField()->setFocus(Qt::MouseFocusReason);
    if (!b.searchField()->hasFocus()) {
        // Hidden while collapsed, the field can only be reached through the button.
        click(b.searchButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
    }
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    QTest::keyClicks(b.searchField(), u"ab"_s);
    press(Qt::Key_Backspace);
    EXPECT_EQ(b.searchField()->text(), u"a"_s);
    press(Qt::Key_Backspace);
    EXPECT_EQ(b.searchField()->text(), QString());
    EXPECT_EQ(m_store->history().items().size(), 2);
    // Backspace in the empty field closes it; the cards stay.
    press(Qt::Key_Backspace);
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(b.searchField()->hasFocus());
    EXPECT_EQ(m_store->history().items().size(), 2);
}

TEST_F(UnifiedBarTest, TheClearButtonCancelsTheDebounceBeforeEmptyingBothTexts)
{
    m_store->search().setDebounceInterval(std::chrono::milliseconds(200));
    copy(u"alpha"_s);
    copy(u"beta"_s);
    UnifiedBar &b = bar();
    click(b.searchButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
    QTest::keyClicks(b.searchField(), u"alp"_s);
    ASSERT_TRUE(m_store->search().isSearchDebouncePending());
    click(b.clearButton());
    EXPECT_EQ(m_store->search().searchInput(), QString());
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_FALSE(b.searchField()->hasFocus());
    // No late debounce writes the old query back.
    QTest::qWait(350);
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_EQ(m_store->search().filtered().size(), 2);
    // On an empty field it only closes it.
    click(b.searchButton());
    ASSERT_TRUE(m_store->ui().searchBarExpanded());
    click(b.clearButton());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
}

TEST_F(UnifiedBarTest, ReturnTabAndLosingTheFocusCollapseOnlyAnEmptyField)
{
    copy(u"alpha"_s);
    category(u"Work"_s, u"#FF3B30"_s);
    UnifiedBar &b = bar();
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
        { "focus lost with a query", u"alp"_s, [&] { b.searchField()->clearFocus(); }, true },
        { "focus lost while empty", QString(), [&] { b.searchField()->clearFocus(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session().selectTab(ViewMode::history());
        ui.requestFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
        QTest::keyClicks(b.searchField(), c.typed);
        c.leave();
        EXPECT_FALSE(b.searchField()->hasFocus());
        EXPECT_EQ(ui.searchBarExpanded(), c.staysExpanded);
        EXPECT_EQ(b.searchFrame()->isVisible(), c.staysExpanded);
        EXPECT_EQ(m_store->search().searchInput(), c.typed);
    }
    // Tab in the field switches the view and leaves the search empty and collapsed.
    session().selectTab(ViewMode::history());
    ui.requestFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchField()->hasFocus(); }, 10000));
    QTest::keyClicks(b.searchField(), u"alp"_s);
    press(Qt::Key_Tab);
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::pinboard());
    EXPECT_FALSE(ui.searchBarExpanded());
    EXPECT_EQ(m_store->search().searchInput(), QString());
    EXPECT_TRUE(b.searchButton()->isVisible());
}

TEST_F(UnifiedBarTest, WithMotionTheFieldSlidesInAndOutAndWithoutItItSwitchesAtOnce)
{
    for (const bool motion : { true, false }) {
        SCOPED_TRACE(motion);
        m_settings->setInterfaceAnimations(motion);
        UnifiedBar &b = bar();
        m_store->ui().setSearchBarExpanded(true);
        EXPECT_TRUE(b.searchFrame()->isVisible());
        EXPECT_EQ(b.isSearchAnimating(), motion);
        if (motion) {
            EXPECT_LT(b.searchFrame()->x(), 0) << "starts beyond the leading edge";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.isSearchAnimating(); }, 10000));
        EXPECT_EQ(b.searchFrame()->x(), 0);
        m_store->ui().setSearchBarExpanded(false);
        EXPECT_EQ(b.isSearchAnimating(), motion);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.isSearchAnimating(); }, 10000));
        EXPECT_FALSE(b.searchFrame()->isVisible());
        EXPECT_TRUE(b.searchButton()->isVisible());
    }
    // The system's reduce-motion setting counts as animations off.
    m_settings->setInterfaceAnimations(true);
    m_reduceMotion = true;
    m_motion->refresh();
    m_store->ui().setSearchBarExpanded(true);
    EXPECT_FALSE(bar().isSearchAnimating());
}

TEST_F(UnifiedBarTest, TheTabGroupHoldsThePillsInOrderWithTheirColours)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    const Category work = category(u"Work"_s, Category::palette().at(3).toString().toLower());
    const Category odd = category(u"Odd"_s, u"not a colour"_s);
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        LanguageGuard guard(language);
        // A new language builds the content anew.
        QApplication::processEvents();
        UnifiedBar &b = bar();
        QStringList titles;
        for (TabPillView *pill : b.tabPills())
            titles.append(pill->fields().title);
        const QString history = language == L10n::Language::en ? u"History"_s : u"歷史"_s;
        EXPECT_EQ(titles, (QStringList { history, u"Pinboard"_s, u"Work"_s, u"Odd"_s }));
    }
    UnifiedBar &b = bar();
    EXPECT_EQ(b.tabPill(ViewMode::category(work.id).key())->fields().dotColor,
              Color::fromHex(Category::palette().at(3)));
    EXPECT_EQ(b.tabPill(ViewMode::category(odd.id).key())->fields().dotColor, Color::blue());
    EXPECT_FALSE(b.tabPill(u"history"_s)->fields().acceptsItems);
    EXPECT_TRUE(b.tabPill(u"pinboard"_s)->fields().acceptsItems);
    EXPECT_TRUE(b.tabPill(ViewMode::category(work.id).key())->fields().acceptsItems);
    EXPECT_TRUE(b.tabPill(u"history"_s)->fields().isActive);
    // Tab from the keyboard moves the active pill.
    press(Qt::Key_Tab);
    EXPECT_TRUE(b.tabPill(u"pinboard"_s)->fields().isActive);
    EXPECT_FALSE(b.tabPill(u"history"_s)->fields().isActive);
    EXPECT_FALSE(b.tabsOverflow());
}

TEST_F(UnifiedBarTest, TheActiveFillSlidesToTheNewPillOnlyWhileMotionIsAllowed)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    for (const bool motion : { true, false }) {
        SCOPED_TRACE(motion);
        m_settings->setInterfaceAnimations(motion);
        session().selectTab(ViewMode::history());
        UnifiedBar &b = bar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.isTabFillSliding(); }, 10000));
        EXPECT_EQ(b.activeFillRect(), QRectF(b.tabPill(u"history"_s)->geometry()));
        // Tab from the keyboard moves it as a click would.
        press(Qt::Key_Tab);
        EXPECT_EQ(b.isTabFillSliding(), motion);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.isTabFillSliding(); }, 10000));
        EXPECT_EQ(b.activeFillRect(), QRectF(b.tabPill(u"pinboard"_s)->geometry()));
    }
}

TEST_F(UnifiedBarTest, ManyCategoriesTurnTheGroupIntoA330Strip)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    UnifiedBar &b = bar();
    EXPECT_FALSE(b.tabsOverflow());
    EXPECT_EQ(b.tabScroll()->width(), b.tabScroll()->widget()->sizeHint().width());
    for (int i = 0; i < 20; ++i)
        category(u"Category number %1"_s.arg(i), Category::palette().at(size_t(i % 16)).toString());
    QApplication::processEvents();
    EXPECT_TRUE(b.tabsOverflow());
    EXPECT_EQ(b.tabScroll()->width(), UnifiedBar::tabsFallbackWidth);
    EXPECT_EQ(b.tabScroll()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(b.tabScroll()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(b.tabPills().size(), 22);
    // The strip scrolls sideways under the wheel.
    QWheelEvent wheel(QPointF(10, 10), b.tabScroll()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b.tabScroll()->viewport(), &wheel);
    EXPECT_GT(b.tabScroll()->horizontalScrollBar()->value(), 0);
}

TEST_F(UnifiedBarTest, ASearchDimsTheGroupAndAClickOnAPillEndsItWithTheFirstCardSelected)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    const ClipboardItem pinned = copy(u"pinned alpha"_s);
    copy(u"loose alpha"_s);
    m_store->setPinned({ pinned }, true);
    UnifiedBar &b = bar();
    EXPECT_DOUBLE_EQ(b.tabGroupOpacity(), 1);
    m_store->search().setSearchInput(u"alpha"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().isGlobalSearch(); }, 10000));
    EXPECT_DOUBLE_EQ(b.tabGroupOpacity(), UnifiedBar::dimmedOpacity);
    m_store->selection().setSelectedIDs({});
    click(b.tabPill(u"pinboard"_s));
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::pinboard());
    EXPECT_EQ(m_store->search().searchText(), QString());
    EXPECT_FALSE(m_store->ui().searchBarExpanded());
    EXPECT_DOUBLE_EQ(b.tabGroupOpacity(), 1);
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { pinned.id });
}

TEST_F(UnifiedBarTest, ThePlusButtonAndCtrlShiftNOpenTheSamePrompt)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    UnifiedBar &b = bar();
    EXPECT_EQ(b.newCategoryButton()->toolTip().contains(u"New Category (Ctrl+Shift+N)"_s), true);
    click(b.newCategoryButton());
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    const CategoryPrompt fromButton = *m_store->ui().categoryPrompt();
    m_store->ui().setCategoryPrompt(std::nullopt);
    press(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(m_store->ui().categoryPrompt());
    EXPECT_EQ(*m_store->ui().categoryPrompt(), fromButton);
    EXPECT_EQ(fromButton, CategoryPrompt::create());
}

TEST_F(UnifiedBarTest, TheMoreMenuHasItsEntriesInOrderInEitherLayout)
{
    LanguageGuard english(L10n::Language::en);
    const UnifiedBar::Commands none;
    struct Case
    {
        const char *name;
        PanelLayoutMode layout;
        QStringList ids;
    };
    const QStringList head { u"newTextItem"_s, u"-"_s, u"filterByType"_s, u"sort"_s, u"-"_s };
    const QStringList tail { u"arrangeMode"_s,
                             u"-"_s,
                             u"autoColor"_s,
                             u"refreshLinks"_s,
                             u"clearMissingFiles"_s,
                             u"-"_s,
                             u"pause"_s,
                             u"settings"_s,
                             u"-"_s,
                             u"stats"_s,
                             u"checkForUpdates"_s,
                             u"about"_s,
                             u"exportDiagnostics"_s,
                             u"quit"_s };
    const Case cases[] = {
        { "classic", PanelLayoutMode::classic, head + QStringList { u"emoji"_s } + tail },
        { "window", PanelLayoutMode::mopselWindow, head + tail },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->setPanelLayoutMode(c.layout);
        const QList<MenuEntry> entries = UnifiedBar::moreMenuEntries(session(), *m_settings, none);
        EXPECT_EQ(MenuModel::ids(entries), c.ids);
    }
    const QList<MenuEntry> entries = UnifiedBar::moreMenuEntries(session(), *m_settings, none);
    struct Shown
    {
        const char16_t *id;
        const char16_t *text;
        const char16_t *symbol;
        const char16_t *shortcut;
    };
    const Shown shown[] = {
        { u"newTextItem", u"New Text Item", u"square.and.pencil", u"Ctrl+N" },
        { u"filterByType", u"Filter by Type", u"line.3.horizontal.decrease", u"" },
        { u"sort", u"Sort", u"arrow.up.arrow.down", u"" },
        { u"arrangeMode", u"Arrange Mode", u"square.grid.3x2", u"" },
        { u"autoColor", u"Auto-Color Categories", u"paintpalette", u"" },
        { u"refreshLinks", u"Refresh Link Info", u"arrow.clockwise", u"" },
        { u"clearMissingFiles", u"Clear Missing File Cards", u"questionmark.folder", u"" },
        { u"pause", u"Pause Monitoring", u"pause.circle", u"Ctrl+T" },
        { u"settings", u"Settings…", u"gearshape", u"Ctrl+," },
        { u"stats", u"Stats", u"chart.bar", u"" },
        { u"checkForUpdates", u"Check for Updates…", u"arrow.down.circle", u"" },
        { u"about", u"About Mopsel", u"info.circle", u"" },
        { u"exportDiagnostics", u"Export Diagnostics", u"stethoscope", u"" },
        { u"quit", u"Quit Mopsel", u"power", u"Ctrl+Q" },
        { u"type.all", u"All", u"tray.full", u"" },
        { u"type.rtf", u"Rich Text", u"textformat", u"" },
        { u"sort.defaultOrder", u"Default", u"arrow.counterclockwise", u"" },
        { u"sort.byName", u"Name", u"textformat.abc", u"" },
    };
    for (const Shown &s : shown) {
        const QString id = QString::fromUtf16(s.id);
        SCOPED_TRACE(id.toStdString());
        const MenuEntry *entry = MenuModel::find(entries, id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text, QString::fromUtf16(s.text));
        EXPECT_EQ(entry->symbol, QString::fromUtf16(s.symbol));
        EXPECT_EQ(entry->shortcut, QString::fromUtf16(s.shortcut));
        EXPECT_TRUE(entry->enabled);
        EXPECT_FALSE(entry->destructive);
    }
    EXPECT_EQ(MenuModel::ids(MenuModel::find(entries, u"filterByType"_s)->children),
              (QStringList { u"type.all"_s, u"-"_s, u"type.text"_s, u"type.rtf"_s, u"type.image"_s,
                             u"type.url"_s, u"type.file"_s }));
    EXPECT_EQ(MenuModel::ids(MenuModel::find(entries, u"sort"_s)->children),
              (QStringList { u"sort.defaultOrder"_s, u"-"_s, u"sort.newestFirst"_s,
                             u"sort.oldestFirst"_s, u"sort.byName"_s }));
}

TEST_F(UnifiedBarTest, TheEmojiAndPauseEntriesFollowTheirStateInBothLanguages)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
    struct Case
    {
        L10n::Language language;
        bool emoji;
        bool paused;
        const char16_t *emojiText;
        const char16_t *pauseText;
        const char16_t *pauseSymbol;
    };
    const Case cases[] = {
        { L10n::Language::en, false, false, u"Show Emoji Picker", u"Pause Monitoring",
          u"pause.circle" },
        { L10n::Language::en, true, true, u"Hide Emoji Picker", u"Resume Monitoring",
          u"play.circle" },
        { L10n::Language::hant, false, true, u"顯示 Emoji 快選", u"恢復監聽", u"play.circle" },
        { L10n::Language::hant, true, false, u"隱藏 Emoji 快選", u"暫停監聽", u"pause.circle" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.emojiText).toStdString());
        LanguageGuard language(c.language);
        m_settings->setEmojiShown(c.emoji);
        m_store->setPaused(c.paused);
        const QList<MenuEntry> entries = UnifiedBar::moreMenuEntries(session(), *m_settings, {});
        EXPECT_EQ(MenuModel::find(entries, u"emoji"_s)->text, QString::fromUtf16(c.emojiText));
        EXPECT_EQ(MenuModel::find(entries, u"pause"_s)->text, QString::fromUtf16(c.pauseText));
        EXPECT_EQ(MenuModel::find(entries, u"pause"_s)->symbol, QString::fromUtf16(c.pauseSymbol));
        // Choosing them flips the persisted setting and the pause.
        MenuModel::find(entries, u"emoji"_s)->action();
        EXPECT_EQ(m_settings->emojiShown(), !c.emoji);
        MenuModel::find(entries, u"pause"_s)->action();
        EXPECT_EQ(m_store->isPaused(), !c.paused);
    }
}

TEST_F(UnifiedBarTest, TypeAndSortChoicesAlwaysAssignAndSelectTheFirstCard)
{
    copy(u"https://example.com"_s);
    const ClipboardItem newest = copy(u"zeta"_s);
    UnifiedBar &b = bar();
    const auto choose = [&](const QString &id) {
        const QList<MenuEntry> entries = UnifiedBar::moreMenuEntries(session(), *m_settings, {});
        m_store->selection().setSelectedIDs({});
        MenuModel::find(entries, id)->action();
    };
    EXPECT_FALSE(b.isMoreButtonAccented());
    EXPECT_EQ(b.moreButtonTypeName(), QString());
    // "All" while all types show: still no filter, and the first card selected.
    choose(u"type.all"_s);
    EXPECT_FALSE(m_store->search().typeFilter());
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { newest.id });
    for (int twice = 0; twice < 2; ++twice) {
        choose(u"type.url"_s);
        EXPECT_EQ(m_store->search().typeFilter(), ItemType::url);
        ASSERT_EQ(m_store->selection().selectedIDs().size(), 1);
        EXPECT_EQ(m_store->search().filtered().first().id,
                  m_store->selection().selectedIDs().first());
    }
    {
        LanguageGuard english(L10n::Language::en);
        m_store->search().setTypeFilter(std::nullopt);
        m_store->search().setTypeFilter(ItemType::url);
        EXPECT_EQ(b.moreButtonTypeName(), u"Link"_s);
    }
    EXPECT_TRUE(b.isMoreButtonAccented());
    choose(u"type.all"_s);
    choose(u"sort.byName"_s);
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    EXPECT_EQ(m_store->selection().selectedIDs().size(), 1);
    // A sort alone colours the button and adds no text.
    EXPECT_TRUE(b.isMoreButtonAccented());
    EXPECT_EQ(b.moreButtonTypeName(), QString());
    choose(u"sort.byName"_s);
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    EXPECT_TRUE(UnifiedBar::hasActiveFilter(std::nullopt, SortOption::byName));
    EXPECT_TRUE(UnifiedBar::hasActiveFilter(ItemType::image, SortOption::defaultOrder));
    EXPECT_FALSE(UnifiedBar::hasActiveFilter(std::nullopt, SortOption::defaultOrder));

    // Arrange Mode clears the filter and the sort.
    choose(u"type.image"_s);
    choose(u"arrangeMode"_s);
    EXPECT_TRUE(m_store->ui().arrangeMode());
    EXPECT_FALSE(m_store->search().typeFilter());
    EXPECT_EQ(m_store->search().sortOption(), SortOption::defaultOrder);
}

TEST_F(UnifiedBarTest, TheCommandsReachTheirCallbacksAndUnsetOnesDoNothing)
{
    QSignalSpy settings(&session(), &PanelSession::openSettingsRequested);
    QSignalSpy stats(&session(), &PanelSession::showStatsRequested);
    QSignalSpy about(&session(), &PanelSession::showAboutRequested);
    QSignalSpy diagnostics(&session(), &PanelSession::exportDiagnosticsRequested);
    // Without commands, the update check and Quit do nothing.
    const QList<MenuEntry> bare = UnifiedBar::moreMenuEntries(session(), *m_settings, {});
    for (const char16_t *id : { u"checkForUpdates", u"quit" })
        MenuModel::find(bare, QString::fromUtf16(id))->action();
    int updates = 0;
    int quits = 0;
    const QList<MenuEntry> entries = UnifiedBar::moreMenuEntries(
        session(), *m_settings,
        { .checkForUpdates = [&] { ++updates; }, .quit = [&] { ++quits; } });
    for (const char16_t *id :
         { u"settings", u"stats", u"about", u"exportDiagnostics", u"checkForUpdates", u"quit" })
        MenuModel::find(entries, QString::fromUtf16(id))->action();
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(stats.size(), 1);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(UnifiedBarTest, TheMenuOpensOnThePressWithOneCheckmarkPerSubmenu)
{
    m_store->search().setSortOption(SortOption::oldestFirst);
    UnifiedBar &b = bar();
    QTest::mousePress(b.moreButton(), Qt::LeftButton, {}, b.moreButton()->rect().center());
    ASSERT_NE(b.moreMenu(), nullptr);
    QMenu *menu = b.moreMenu();
    EXPECT_TRUE(menu->isVisible());
    QAction *sort = menu->findChild<QAction *>(u"sort.oldestFirst"_s);
    ASSERT_NE(sort, nullptr);
    EXPECT_TRUE(sort->isChecked());
    ASSERT_NE(sort->actionGroup(), nullptr);
    EXPECT_TRUE(sort->actionGroup()->isExclusive());
    QAction *byName = menu->findChild<QAction *>(u"sort.byName"_s);
    byName->trigger();
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    EXPECT_TRUE(byName->isChecked());
    EXPECT_FALSE(sort->isChecked());
    QAction *quit = menu->findChild<QAction *>(u"quit"_s);
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->text().endsWith(u"\tCtrl+Q"_s));
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.moreMenu() == nullptr; }, 10000));
}

TEST_F(UnifiedBarTest, TheEmojiToggleFlipsTheSettingInClassicAndFollowsThePopoverInTheWindow)
{
    setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    UnifiedBar &b = bar();
    for (const bool expected : { true, false }) {
        click(b.emojiToggle());
        EXPECT_EQ(m_settings->emojiShown(), expected);
        EXPECT_EQ(b.isEmojiToggleOn(), expected);
        EXPECT_FALSE(m_store->ui().emojiPopoverShown());
        EXPECT_FALSE(m_controller->rootView()->emojiPopover()
                     && m_controller->rootView()->emojiPopover()->isVisible());
    }

    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    QApplication::processEvents();
    click(b.emojiToggle());
    EXPECT_TRUE(m_store->ui().emojiPopoverShown());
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
    ASSERT_TRUE(m_store->ui().emojiPopoverShown());
    click(b.emojiToggle());
    EXPECT_FALSE(m_store->ui().emojiPopoverShown());
}

TEST_F(UnifiedBarTest, DoneLeavesArrangeModeAndBringsTheCursorCardIntoView)
{
    UnifiedBar &b = bar();
    click(b.arrangeToggle());
    EXPECT_TRUE(m_store->ui().arrangeMode());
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
    const Case cases[] = {
        { "animations on", true, false, true },
        { "animations off", false, false, false },
        { "reduce motion", true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings->setInterfaceAnimations(c.animations);
        m_reduceMotion = c.reduceMotion;
        m_motion->refresh();
        UnifiedBar &b = bar();
        m_store->setPaused(false);
        m_store->setPaused(true);
        EXPECT_TRUE(b.pausedBadge()->isVisible());
        EXPECT_EQ(b.isPausePulsing(), c.moves);
        click(b.emojiToggle());
        EXPECT_EQ(b.isEmojiBouncing(), c.moves);
        m_store->setPaused(false);
        EXPECT_FALSE(b.pausedBadge()->isVisible());
        EXPECT_FALSE(b.isPausePulsing());
    }
}

} // namespace
} // namespace mopsel
