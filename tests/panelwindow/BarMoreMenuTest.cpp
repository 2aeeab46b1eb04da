// SPDX-License-Identifier: GPL-3.0-or-later
// The "…" menu of the unified bar in the real panel, offscreen: its entries as a table in either
// layout and language, the choices and commands behind them, the button's look, and the menu.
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

// Checks the bar's menu twice over: as plain data, the list of entries built from session,
// settings and commands, and as the button and QMenu of a shown bar. Entries are looked up by id
// and their actions called directly, and the effect is read from the settings, the store or the
// session's signals. An entry's text and symbol reflect the state at the time the list was built,
// so a test has to build a new list after changing that state. Only the last test opens the real
// menu.
class BarMoreMenuTest : public test::BarFixture
{
};

TEST_F(BarMoreMenuTest, TheMoreMenuHasItsEntriesInOrderInEitherLayout)
{
    // The texts below are compared in English, so the language is held for the whole test.
    test::LanguageGuard english(L10n::Language::en);
    // Entries whose command is not set are still listed and enabled, as the id lists and the loop
    // below expect.
    const BarMoreMenu::Commands none;
    struct Case
    {
        const char *name;
        PanelLayoutMode layout;
        QStringList ids;
    };
    // A dash is the id given for a separator. Head has 5 ids and tail 14, so the window layout
    // expects 19 and the classic one 20, with emoji between the last separator of the head and
    // arrangeMode.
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
        const QList<MenuEntry> entries = BarMoreMenu::entries(session(), *m_settings, none);
        // ids() gives the top level only; the entries of the two submenus are compared at the end
        // of the test.
        EXPECT_EQ(MenuModel::ids(entries), c.ids);
    }
    // Built in the window layout, the last case of the loop, so the table below has no emoji
    // entry. The pause text is the one for a store that is not paused.
    const QList<MenuEntry> entries = BarMoreMenu::entries(session(), *m_settings, none);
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
        // find() also looks inside submenus, so type.all and sort.byName are reached from the
        // top-level list.
        const MenuEntry *entry = MenuModel::find(entries, id);
        // Stops the test at a missing id, since the checks below read through the pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text, QString::fromUtf16(s.text));
        EXPECT_EQ(entry->symbol, QString::fromUtf16(s.symbol));
        EXPECT_EQ(entry->shortcut, QString::fromUtf16(s.shortcut));
        EXPECT_TRUE(entry->enabled);
        EXPECT_FALSE(entry->destructive);
    }
    // In both submenus the choice that resets, All or Default, stands first and is set off by a
    // separator.
    EXPECT_EQ(MenuModel::ids(MenuModel::find(entries, u"filterByType"_s)->children),
              (QStringList { u"type.all"_s, u"-"_s, u"type.text"_s, u"type.rtf"_s, u"type.image"_s,
                             u"type.url"_s, u"type.file"_s }));
    EXPECT_EQ(MenuModel::ids(MenuModel::find(entries, u"sort"_s)->children),
              (QStringList { u"sort.defaultOrder"_s, u"-"_s, u"sort.newestFirst"_s,
                             u"sort.oldestFirst"_s, u"sort.byName"_s }));
}

TEST_F(BarMoreMenuTest, TheEmojiAndPauseEntriesFollowTheirStateInBothLanguages)
{
    // Only the classic layout has the emoji entry; in the other one the lookups below would find
    // nothing to read.
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    // Connects the emoji entry's action to the settings, where the check after the action reads
    // the result.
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
    // In English the two states are equal, in Chinese they are opposite. An entry that followed
    // the other one's state would pass the first two rows and fail the last two.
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
        test::LanguageGuard language(c.language);
        m_settings->setEmojiShown(c.emoji);
        m_store->setPaused(c.paused);
        // Built only after language, setting and pause are in place, because the texts are fixed
        // in the list.
        const QList<MenuEntry> entries = BarMoreMenu::entries(session(), *m_settings, {});
        EXPECT_EQ(MenuModel::find(entries, u"emoji"_s)->text, QString::fromUtf16(c.emojiText));
        EXPECT_EQ(MenuModel::find(entries, u"pause"_s)->text, QString::fromUtf16(c.pauseText));
        EXPECT_EQ(MenuModel::find(entries, u"pause"_s)->symbol, QString::fromUtf16(c.pauseSymbol));
        // Choosing them flips the persisted setting and the pause.
        MenuModel::find(entries, u"emoji"_s)->action();
        EXPECT_EQ(m_settings->emojiShown(), !c.emoji);
        // Each action turns its state round, so the first row ends with emoji shown and monitoring
        // paused. The next row sets both again and does not depend on that.
        MenuModel::find(entries, u"pause"_s)->action();
        EXPECT_EQ(m_store->isPaused(), !c.paused);
    }
}

TEST_F(BarMoreMenuTest, TypeAndSortChoicesAlwaysAssignAndSelectTheFirstCard)
{
    copy(u"https://example.com"_s);
    // The text is copied last and so leads the default order; the older link is the only card the
    // link filter keeps.
    const ClipboardItem newest = copy(u"zeta"_s);
    BarMoreMenu &more = bar().moreMenu();
    // Chooses an entry as a click would, from a list built for the current state. The selection is
    // emptied first, so a card selected afterwards was selected by the action and is not left
    // over.
    const auto choose = [&](const QString &id) {
        const QList<MenuEntry> entries = BarMoreMenu::entries(session(), *m_settings, {});
        m_store->selection().setSelectedIDs({});
        MenuModel::find(entries, id)->action();
    };
    EXPECT_FALSE(more.isAccented());
    EXPECT_EQ(more.typeName(), QString());
    // "All" while all types show: still no filter, and the first card selected.
    choose(u"type.all"_s);
    EXPECT_FALSE(m_store->search().typeFilter());
    EXPECT_EQ(m_store->selection().selectedIDs(), QList<ItemId> { newest.id });
    // The second round chooses the type that is already active. It has to stay, not switch back to
    // all types, and the first card has to be selected again although the filter did not change.
    for (int twice = 0; twice < 2; ++twice) {
        choose(u"type.url"_s);
        EXPECT_EQ(m_store->search().typeFilter(), ItemType::url);
        ASSERT_EQ(m_store->selection().selectedIDs().size(), 1);
        EXPECT_EQ(m_store->search().filtered().first().id,
                  m_store->selection().selectedIDs().first());
    }
    {
        test::LanguageGuard english(L10n::Language::en);
        // The filter is taken off and set again so that it really changes while English is in
        // force, and the button's text is worked out in that language.
        m_store->search().setTypeFilter(std::nullopt);
        m_store->search().setTypeFilter(ItemType::url);
        EXPECT_EQ(more.typeName(), u"Link"_s);
    }
    EXPECT_TRUE(more.isAccented());
    // Takes the link filter away, so that the accent checked below can come only from the sort.
    choose(u"type.all"_s);
    choose(u"sort.byName"_s);
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    EXPECT_EQ(m_store->selection().selectedIDs().size(), 1);
    // A sort alone colours the button and adds no text.
    EXPECT_TRUE(more.isAccented());
    EXPECT_EQ(more.typeName(), QString());
    // As with the types, choosing the active sort again keeps it and does not fall back to the
    // default order.
    choose(u"sort.byName"_s);
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    // The rule behind the accent, without a button: a type or a sort other than the default is
    // enough by itself, and only the two defaults together count as inactive.
    EXPECT_TRUE(BarMoreMenu::hasActiveFilter(std::nullopt, SortOption::byName));
    EXPECT_TRUE(BarMoreMenu::hasActiveFilter(ItemType::image, SortOption::defaultOrder));
    EXPECT_FALSE(BarMoreMenu::hasActiveFilter(std::nullopt, SortOption::defaultOrder));

    // Arrange Mode clears the filter and the sort.
    choose(u"type.image"_s);
    choose(u"arrangeMode"_s);
    EXPECT_TRUE(m_store->ui().arrangeMode());
    EXPECT_FALSE(m_store->search().typeFilter());
    EXPECT_EQ(m_store->search().sortOption(), SortOption::defaultOrder);
}

TEST_F(BarMoreMenuTest, TheCommandsReachTheirCallbacksAndUnsetOnesDoNothing)
{
    // A spy records only what is emitted after it was made, so all four stand before the first
    // action.
    QSignalSpy settings(&session(), &PanelSession::openSettingsRequested);
    QSignalSpy stats(&session(), &PanelSession::showStatsRequested);
    QSignalSpy about(&session(), &PanelSession::showAboutRequested);
    QSignalSpy diagnostics(&session(), &PanelSession::exportDiagnosticsRequested);
    // Without commands, the update check and Quit do nothing.
    const QList<MenuEntry> bare = BarMoreMenu::entries(session(), *m_settings, {});
    for (const char16_t *id : { u"checkForUpdates", u"quit" })
        MenuModel::find(bare, QString::fromUtf16(id))->action();
    int updates = 0;
    int quits = 0;
    // Only the update check and Quit come in as commands; the other four entries called below
    // report through the session's signals and need nothing passed in.
    const QList<MenuEntry> entries
        = BarMoreMenu::entries(session(), *m_settings,
                               { .checkForUpdates = [&] { ++updates; }, .quit = [&] { ++quits; } });
    for (const char16_t *id :
         { u"settings", u"stats", u"about", u"exportDiagnostics", u"checkForUpdates", u"quit" })
        MenuModel::find(entries, QString::fromUtf16(id))->action();
    // Exactly one each: the six actions ran once, and the earlier calls on the bare list must have
    // added nothing.
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(stats.size(), 1);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(diagnostics.size(), 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(BarMoreMenuTest, TheMenuOpensOnThePressWithOneCheckmarkPerSubmenu)
{
    // Set before the menu opens and different from the default, so the checkmark found below must
    // have been taken from the store.
    m_store->search().setSortOption(SortOption::oldestFirst);
    BarMoreMenu &more = bar().moreMenu();
    // Only the press is sent, without a release, so a menu that waited for the full click would
    // not be there. The call also has to return with the menu open, so showing it must not block.
    QTest::mousePress(&more, Qt::LeftButton, {}, more.rect().center());
    ASSERT_NE(more.menu(), nullptr);
    QMenu *menu = more.menu();
    EXPECT_TRUE(menu->isVisible());
    // The actions carry the entry ids as object names, and findChild() goes through all levels, so
    // a submenu's action is found from the top menu.
    QAction *sort = menu->findChild<QAction *>(u"sort.oldestFirst"_s);
    ASSERT_NE(sort, nullptr);
    EXPECT_TRUE(sort->isChecked());
    ASSERT_NE(sort->actionGroup(), nullptr);
    // Exclusiveness is what moves the checkmark: when byName is triggered below, Qt unchecks
    // oldestFirst in the same group without the menu being built again.
    EXPECT_TRUE(sort->actionGroup()->isExclusive());
    QAction *byName = menu->findChild<QAction *>(u"sort.byName"_s);
    byName->trigger();
    EXPECT_EQ(m_store->search().sortOption(), SortOption::byName);
    EXPECT_TRUE(byName->isChecked());
    EXPECT_FALSE(sort->isChecked());
    QAction *quit = menu->findChild<QAction *>(u"quit"_s);
    ASSERT_NE(quit, nullptr);
    // In a QMenu the part of the text after a tab is drawn in the shortcut column.
    EXPECT_TRUE(quit->text().endsWith(u"\tCtrl+Q"_s));
    menu->close();
    // The button may let go of the menu only on a later turn of the event loop, so this waits for
    // it. From here on the local menu pointer must not be used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return more.menu() == nullptr; }, 10000));
}

} // namespace
} // namespace mopsel
