// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>

#include "AlertDriver.h"
#include "App/MenuActions.h"
#include "App/StatusItemController.h"
#include "App/StatusMenu.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/HotkeyCombo.h"
#include "Core/Support/Logging.h"
#include "Services/Diagnostics/DiagnosticsExportService.h"
#include "ShellFixture.h"
#include "support/LogCapture.h"

namespace mopsel::test {

namespace {

// What the menu reads, set by each test.
struct MenuState
{
    bool emojiVisible = false;
    bool paused = false;
    HotkeyCombo panel = HotkeyCombo::defaultPanel();
    HotkeyCombo stack = HotkeyCombo::defaultPasteStack();
    bool updateAvailable = false;
    bool canCheckNow = true;

    // The callbacks hold `this` and read the fields when called, so a test changes a field and
    // opens the menu again to see it. The object must stay where it is for as long as a menu or
    // status item uses the sources: a copy or a move would leave them reading the old one.
    StatusMenu::Sources sources()
    {
        return { .isEmojiVisible = [this] { return emojiVisible; },
                 .isPaused = [this] { return paused; },
                 .panelHotkey = [this] { return panel; },
                 .stackHotkey = [this] { return stack; },
                 .isUpdateAvailable = [this] { return updateAvailable; },
                 .canCheckForUpdatesNow = [this] { return canCheckNow; } };
    }
};

// The menu as a reader sees it: one line per entry, "---" for separators, the shortcut column
// after " | ".
QStringList lines(QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            result.append(QStringLiteral("---"));
            continue;
        }
        const QString shortcut = StatusMenu::shortcutOf(*action);
        result.append(shortcut.isEmpty() ? StatusMenu::titleOf(*action)
                                         : StatusMenu::titleOf(*action) + u" | " + shortcut);
    }
    return result;
}

// Builds a StatusMenu over real MenuActions whose hooks only record, so a test can trigger entries
// and read the counters of ShellFixture. Nothing is shown on the screen unless a test pops the
// menu up.
class StatusMenuTest : public ShellFixture
{
protected:
    // The base goes first because the store and the workspace come from it. The language is set
    // before the menu is built, and the actions exist before the menu that is given a reference to
    // them.
    void SetUp() override
    {
        ShellFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        m_actions = std::make_unique<MenuActions>(makeStore(), m_workspace, hooks());
        m_menu = std::make_unique<StatusMenu>(m_state.sources(), *m_actions);
    }
    // Undoes SetUp in reverse: the menu goes before the actions it was given, and both before the
    // base fixture. The language is a process-wide setting, so a test that leaves it in Chinese
    // would otherwise pass it on to the next one.
    void TearDown() override
    {
        m_menu.reset();
        m_actions.reset();
        L10n::setLanguage(L10n::Language::en);
        ShellFixture::TearDown();
    }

    // Opening the menu: what aboutToShow does.
    QStringList open()
    {
        // Emitting the signal runs the refresh in this call without showing a window, so the lines
        // can be read straight after.
        Q_EMIT m_menu->menu().aboutToShow();
        return lines(m_menu->menu());
    }

    MenuState m_state;
    std::unique_ptr<MenuActions> m_actions;
    std::unique_ptr<StatusMenu> m_menu;
};

} // namespace

TEST_F(StatusMenuTest, TitlesFollowTheLanguageAtEachOpening)
{
    struct Case
    {
        const char *name;
        L10n::Language language;
        QStringList expected;
    };
    // Each list has 16 lines, 12 entries and 4 separators, and the tests below rely on those
    // positions. The shortcut column and "Paste Stack" are the same in all three languages.
    const QList<Case> cases {
        { "English",
          L10n::Language::en,
          { u"Open Mopsel | Ctrl+Alt+V"_qs, u"Paste Stack | Ctrl+Alt+C"_qs, u"Show Emoji Picker"_qs,
            u"Arrange Mode"_qs, u"Stats"_qs, u"---"_qs, u"Pause Monitoring | Ctrl+T"_qs,
            u"Settings… | Ctrl+,"_qs, u"---"_qs, u"Clear History…"_qs, u"---"_qs,
            u"Check for Updates…"_qs, u"About Mopsel"_qs, u"Export Diagnostics"_qs, u"---"_qs,
            u"Quit Mopsel | Ctrl+Q"_qs } },
        { "Traditional Chinese",
          L10n::Language::hant,
          { u"打開 Mopsel | Ctrl+Alt+V"_qs, u"Paste Stack | Ctrl+Alt+C"_qs, u"顯示 Emoji 快選"_qs,
            u"整理模式"_qs, u"統計"_qs, u"---"_qs, u"暫停監聽 | Ctrl+T"_qs, u"設定… | Ctrl+,"_qs,
            u"---"_qs, u"清除歷史…"_qs, u"---"_qs, u"檢查更新…"_qs, u"關於 Mopsel"_qs,
            u"導出診斷資訊"_qs, u"---"_qs, u"結束 Mopsel | Ctrl+Q"_qs } },
        { "Simplified Chinese",
          L10n::Language::hans,
          { u"打开 Mopsel | Ctrl+Alt+V"_qs, u"Paste Stack | Ctrl+Alt+C"_qs, u"显示 Emoji 快选"_qs,
            u"整理模式"_qs, u"统计"_qs, u"---"_qs, u"暂停监听 | Ctrl+T"_qs, u"设置… | Ctrl+,"_qs,
            u"---"_qs, u"清除历史…"_qs, u"---"_qs, u"检查更新…"_qs, u"关于 Mopsel"_qs,
            u"导出诊断信息"_qs, u"---"_qs, u"结束 Mopsel | Ctrl+Q"_qs } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        const QStringList shown = open();
        EXPECT_EQ(shown, c.expected) << qPrintable(shown.join(u'\n'));
    }
}

TEST_F(StatusMenuTest, DynamicTitlesFollowEmojiAndPauseState)
{
    m_state.emojiVisible = true;
    m_state.paused = true;
    QStringList shown = open();
    EXPECT_EQ(shown.at(2), u"Hide Emoji Picker"_qs);
    EXPECT_EQ(shown.at(6), u"Resume Monitoring | Ctrl+T"_qs);

    L10n::setLanguage(L10n::Language::hant);
    shown = open();
    EXPECT_EQ(shown.at(2), u"隱藏 Emoji 快選"_qs);
    EXPECT_EQ(shown.at(6), u"恢復監聽 | Ctrl+T"_qs);

    // The pause signal changes the entry at once, without an opening.
    L10n::setLanguage(L10n::Language::en);
    // m_state.paused is still true here, so the new title can only come from the argument.
    m_menu->setPaused(false);
    EXPECT_EQ(StatusMenu::titleOf(*m_menu->action(StatusMenu::Entry::pause)),
              u"Pause Monitoring"_qs);
}

TEST_F(StatusMenuTest, HotkeysShownPerEntryOnlyForOneCharacterKeys)
{
    struct Case
    {
        const char *name;
        HotkeyCombo combo;
        QString shown;
        QKeySequence keys;
    };
    // Expected mapping: command shows as Ctrl, option as Alt, control as Super (Qt::META) and
    // shift as itself, so control with option on K gives Alt+Super+K. The last three cases expect
    // no shortcut at all: an empty text and an empty key sequence.
    const QList<Case> cases {
        { "Ctrl+Alt+V (default)", HotkeyCombo::defaultPanel(), u"Ctrl+Alt+V"_qs,
          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V) },
        { "Command-Shift-V",
          { 9, HotkeyCombo::command | HotkeyCombo::shift },
          u"Ctrl+Shift+V"_qs,
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V) },
        { "Control-Option-K recorded later",
          { 40, HotkeyCombo::control | HotkeyCombo::option },
          u"Alt+Super+K"_qs,
          QKeySequence(Qt::META | Qt::ALT | Qt::Key_K) },
        { "Option-Space: no shortcut", { 49, HotkeyCombo::option }, QString(), QKeySequence() },
        { "F5: no shortcut", { 96, HotkeyCombo::command }, QString(), QKeySequence() },
        { "Return arrow: no shortcut", { 36, HotkeyCombo::command }, QString(), QKeySequence() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_state.panel = c.combo;
        // The same menu serves all cases, so this also covers removal: the Option-Space case has
        // to clear the Alt+Super+K that the case before it left on the entry.
        open();
        const QAction &item = *m_menu->action(StatusMenu::Entry::open);
        EXPECT_EQ(StatusMenu::shortcutOf(item), c.shown);
        EXPECT_EQ(item.shortcut(), c.keys);
        EXPECT_EQ(StatusMenu::titleOf(item), u"Open Mopsel"_qs);
    }
    // The stack entry follows its own hot key.
    m_state.stack = { 8, HotkeyCombo::command | HotkeyCombo::shift };
    open();
    EXPECT_EQ(StatusMenu::shortcutOf(*m_menu->action(StatusMenu::Entry::pasteStack)),
              u"Ctrl+Shift+C"_qs);
}

TEST_F(StatusMenuTest, WarningEntryComesFirstAndKeepsItsLaunchLanguage)
{
    L10n::setLanguage(L10n::Language::hant);
    m_menu->insertHotkeyWarning();
    // The second call must add nothing: one warning and its separator on top of the usual 16 lines
    // make the 18 expected below.
    m_menu->insertHotkeyWarning();
    L10n::setLanguage(L10n::Language::en);
    const QStringList shown = open();
    ASSERT_EQ(shown.size(), 18);
    EXPECT_EQ(shown.at(0), u"熱鍵註冊失敗 — 點此打開設定"_qs);
    EXPECT_EQ(shown.at(1), u"---"_qs);
    EXPECT_EQ(shown.at(2), u"Open Mopsel | Ctrl+Alt+V"_qs);

    m_menu->warningAction()->trigger();
    EXPECT_EQ(m_settingsOpened, 1);
}

TEST_F(StatusMenuTest, UpdateEntryEnabledUnlessAvailableServiceCannotCheck)
{
    struct Case
    {
        const char *name;
        bool available;
        bool canCheck;
        bool enabled;
    };
    // The entry is disabled only when updates are available as a service and a check cannot start
    // now: enabled = !available || canCheck. The first case pairs false with false to show that
    // canCheck does not matter without the service.
    const QList<Case> cases {
        { "unavailable: enabled, it explains", false, false, true },
        { "available and idle", true, true, true },
        { "available while a check runs", true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_state.updateAvailable = c.available;
        m_state.canCheckNow = c.canCheck;
        open();
        EXPECT_EQ(m_menu->action(StatusMenu::Entry::checkForUpdates)->isEnabled(), c.enabled);
    }
}

TEST_F(StatusMenuTest, EntriesReachTheirActions)
{
    m_menu->action(StatusMenu::Entry::open)->trigger();
    EXPECT_EQ(m_panelShown, 1);
    m_menu->action(StatusMenu::Entry::pause)->trigger();
    EXPECT_TRUE(store().isPaused());
    m_menu->action(StatusMenu::Entry::quit)->trigger();
    EXPECT_EQ(m_quitRequests, 1);
}

TEST_F(StatusMenuTest, WithoutATrayTheHotkeysStillWorkAndALogLineSaysSo)
{
    test::LogCapture log;
    {
        StatusItemController item(m_state.sources(), *m_actions);
        item.setupStatusItem();
        item.updateStatusIcon(true);
        EXPECT_FALSE(item.hasTray());
        EXPECT_TRUE(item.isPaused());
        EXPECT_EQ(StatusMenu::titleOf(*item.statusMenu().action(StatusMenu::Entry::pause)),
                  u"Resume Monitoring"_qs);
        // A left click on the icon toggles the panel; the right click is the menu's own.
        Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Trigger);
        // Only Trigger may toggle. Should one of the other two toggle as well, the panel would be
        // hidden again with m_panelShown still 1; should both, it would be shown a second time and
        // the count would be 2. That is why the count and the visibility are both checked.
        Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Context);
        EXPECT_EQ(m_panelShown, 1);
        EXPECT_TRUE(m_panelVisible);
    }
    const QStringList lines = log.messages().filter(u"no system tray"_qs);
    ASSERT_EQ(lines.size(), 1) << qPrintable(log.messages().join(u'\n'));
    EXPECT_TRUE(lines.at(0).contains(u"the hot keys still work"_qs));
}

// The program-run tests click the entries where this line puts them, so it must name every
// entry, in no language, at the centre of the entry as drawn.
TEST_F(StatusMenuTest, OnceDrawnTheMenuLogsWhereEachEntryLiesOnTheScreen)
{
    test::LogCapture log(lcApp());
    QMenu &menu = m_menu->menu();
    menu.popup(QPoint(120, 80));
    // Quit is the last entry of the menu, so its line is taken as the sign that the others have
    // been logged too.
    ASSERT_TRUE(log.waitFor(u"status menu entry quit at"_qs))
        << qPrintable(log.messages().join(u'\n'));
    const QStringList lines = log.messages().filter(u"status menu entry"_qs);
    // 12 is the 16 lines of the menu without its 4 separators.
    EXPECT_EQ(lines.size(), 12) << qPrintable(lines.join(u'\n'));
    for (const auto entry :
         { StatusMenu::Entry::open, StatusMenu::Entry::emoji, StatusMenu::Entry::stats,
           StatusMenu::Entry::settings, StatusMenu::Entry::about, StatusMenu::Entry::quit }) {
        const QString name = StatusMenu::entryName(entry);
        SCOPED_TRACE(name.toStdString());
        // actionGeometry is in the menu's own coordinates and the log speaks of the screen, hence
        // the mapping. The position is worked out from the live menu, since a window manager or
        // the screen's edge may move it from 120,80.
        const QPoint centre = menu.mapToGlobal(menu.actionGeometry(m_menu->action(entry)).center());
        EXPECT_TRUE(lines.contains(u"status menu entry %1 at %2,%3 on the screen"_qs.arg(name)
                                       .arg(centre.x())
                                       .arg(centre.y())))
            << qPrintable(lines.join(u'\n'));
    }
    // Drawn again, it says so again; not on every paint.
    menu.hide();
    menu.popup(QPoint(120, 80));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.messages().filter(u"status menu entry quit at"_qs).size() == 2; }, 5000));
    // repaint() paints before it returns, so an extra line would already be in the log at the next
    // check.
    menu.repaint();
    EXPECT_EQ(log.messages().filter(u"status menu entry quit at"_qs).size(), 2);
    menu.hide();
}

// Compares alpha pixel by pixel in 22 by 22 images: where the running icon is empty the paused one
// is too, and where it has clear ink the paused one keeps some, only weaker.
TEST(StatusIcon, PausedIconIsTheSameGlyphDimmed)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark panel" : "light panel");
        const QImage running = StatusItemController::iconImage(22, dark, false);
        const QImage paused = StatusItemController::iconImage(22, dark, true);
        int inked = 0;
        int maxRunning = 0;
        int maxPaused = 0;
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 22; ++x) {
                const int a = qAlpha(running.pixel(x, y));
                const int b = qAlpha(paused.pixel(x, y));
                if (a == 0) {
                    EXPECT_EQ(b, 0);
                }
                if (a >= 16) {
                    EXPECT_GT(b, 0);
                }
                inked += a > 0;
                maxRunning = qMax(maxRunning, a);
                maxPaused = qMax(maxPaused, b);
                // Colour is judged on fully opaque pixels only, where it is the ink itself. The
                // check that maxRunning is 255 proves there was at least one such pixel.
                if (a == 255) {
                    // Monochrome: dark ink for light panels, light ink for dark ones.
                    const int grey = qGray(running.pixel(x, y));
                    EXPECT_EQ(grey > 128, dark);
                }
            }
        }
        // Of 484 pixels more than 40 must carry ink; two blank images would otherwise pass the
        // pixel comparisons above.
        EXPECT_GT(inked, 40);
        EXPECT_EQ(maxRunning, 255);
        EXPECT_LT(maxPaused, 110);
    }
}

TEST_F(StatusMenuTest, ExportDiagnosticsSaysWhereTheArchiveWentWhenNoFileManagerShowsIt)
{
    // The real export, into a Desktop folder of the test's own.
    const QString desktop = m_dir.filePath(u"Desktop"_qs);
    const QString journal = m_dir.filePath(u"journalctl"_qs);
    {
        // The block closes the file before the script is used: the text is flushed by then, and
        // Linux refuses to run a file that is still open for writing.
        QFile script(journal);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho '2026-03-07T14:05:09+0000 mopsel[42]: launch finished'\n");
    }
    // A shell script needs read permission as well as execute permission, because the shell opens
    // it to read the commands.
    QFile::setPermissions(journal, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    DiagnosticsExportService::Options options;
    options.desktopFolder = desktop;
    options.journalctl = journal;
    options.stagingParent = m_dir.filePath(u"staging"_qs);
    // A minute apart, so that each export writes an archive of its own name.
    int minute = 0;
    // Each call gives the next minute, from 14:00 on. The lambda refers to `minute`, which
    // therefore has to outlive the exporter that was given it.
    options.clock = [&minute] { return QDateTime(QDate(2026, 3, 7), QTime(14, minute++)); };
    ASSERT_TRUE(QDir().mkpath(options.stagingParent));
    DiagnosticsExportService exporter(*m_settings, options);
    // The lambda refers to the local exporter, but m_actions lives on until TearDown: the export
    // entry must not be triggered once this body has returned.
    m_actions->setDiagnosticsExporter([&](MenuActions::ExportFinished finished) {
        exporter.exportDiagnostics(*m_storage, store(), std::move(finished));
    });

    struct Case
    {
        const char *name;
        L10n::Language language;
        bool fileManagerAnswers;
        QString message; // empty: no alert
    };
    const Case cases[] = {
        { "a file manager shows it: no alert", L10n::Language::en, true, {} },
        { "none answers: the alert names the file", L10n::Language::en, false,
          u"Diagnostics saved to Desktop"_qs },
        { "none answers, in Chinese", L10n::Language::hant, false, u"診斷包已存到桌面"_qs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        m_workspace.fileManagerAnswers = c.fileManagerAnswers;
        m_workspace.revealed.clear();
        AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
        open();
        m_menu->action(StatusMenu::Entry::exportDiagnostics)->trigger();
        // The workspace records the request to reveal a file even when fileManagerAnswers is
        // false, so this wait works for all three cases. It needs the list cleared above, or the
        // archive of the case before would end it at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_workspace.revealed.isEmpty(); }, 60000));
        const QString archive = m_workspace.revealed.at(0).at(0).toLocalFile();
        EXPECT_TRUE(QFileInfo(archive).isFile());
        EXPECT_EQ(QFileInfo(archive).absolutePath(), QDir(desktop).absolutePath());
        if (c.message.isEmpty()) {
            // The alert, where there is one, is posted to the event loop by the desktop's
            // answer, which has come: delivering what is posted shows it now or never.
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(driver.seen.isEmpty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.seen.isEmpty(); }, 10000));
        EXPECT_EQ(driver.seen.at(0).message, c.message);
        // The whole path, so that the file's name and its folder are both there to read.
        EXPECT_EQ(driver.seen.at(0).informative, QDir::toNativeSeparators(archive));
        EXPECT_EQ(driver.forcedCloses, 0);
    }
}

} // namespace mopsel::test
