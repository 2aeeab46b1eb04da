// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>

#include <csignal>

#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include "AlertDriver.h"
#include "App/AppRelaunch.h"
#include "App/QuitConfirmation.h"
#include "App/SystemQuitWatcher.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Support/Logging.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;

namespace mopsel::test {

namespace {

using Clock = QuitConfirmation::Clock;
using Rule = QuitConfirmation::Rule;
using Source = QuitConfirmation::Source;

// An update install counts for 60 s after it began (the update service's rule).
bool installing(std::optional<Clock::duration> ago)
{
    return ago && *ago < 60s;
}

const QString baseText
    = u"Once it quits, Mopsel stops recording your clipboard, so nothing you copy will land in "
      u"the history. It normally just sits in the system tray, out of your way."_qs;

} // namespace

TEST(QuitRules, FirstMatchingRuleDecides)
{
    struct Case
    {
        const char *name;
        bool hasStore;
        Source source;
        std::optional<Clock::duration> relaunchAgo;
        std::optional<Clock::duration> installAgo;
        bool unsavedEdits;
        bool userQuits; // the answer to the question, when asked
        Rule rule;
        bool terminate;
    };
    const QList<Case> cases {
        { "no store: quit at once",
          false,
          Source::user,
          {},
          {},
          false,
          false,
          Rule::noStore,
          true },
        { "system quit, even with unsaved edits",
          true,
          Source::system,
          {},
          {},
          true,
          false,
          Rule::systemQuit,
          true },
        { "relaunch 2.9 s ago",
          true,
          Source::user,
          2900ms,
          {},
          false,
          false,
          Rule::recentRelaunch,
          true },
        { "relaunch 3.0 s ago: asks",
          true,
          Source::user,
          3000ms,
          {},
          false,
          false,
          Rule::asked,
          false },
        { "update install 30 s ago",
          true,
          Source::user,
          {},
          30s,
          false,
          false,
          Rule::installingUpdate,
          true },
        { "update install 90 s ago: asks",
          true,
          Source::user,
          {},
          90s,
          false,
          true,
          Rule::asked,
          true },
        { "unsaved edits: asks, kept running",
          true,
          Source::user,
          {},
          {},
          true,
          false,
          Rule::asked,
          false },
        { "plain user quit: asks, quits",
          true,
          Source::user,
          {},
          {},
          false,
          true,
          Rule::asked,
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditFlow edit;
        if (c.unsavedEdits)
            edit.setImageEditDirty(true);
        const Clock::time_point now = Clock::now();
        int asked = 0;
        std::optional<QString> note;
        QuitConfirmation quit({
            .editFlow = [&]() -> const EditFlow * { return c.hasStore ? &edit : nullptr; },
            .relaunchStartedAt = [&]() -> std::optional<Clock::time_point> {
                if (!c.relaunchAgo)
                    return std::nullopt;
                return now - *c.relaunchAgo;
            },
            .isInstallingUpdate = [&] { return installing(c.installAgo); },
            .now = [&] { return now; },
            .ask =
                [&](const EditFlow &flow) {
                    ++asked;
                    note = QuitConfirmation::unsavedNote(flow);
                    return c.userQuits;
                },
        });
        const QuitConfirmation::Decision decision = quit.decide(c.source);
        EXPECT_EQ(decision.rule, c.rule);
        EXPECT_EQ(decision.terminate, c.terminate);
        EXPECT_EQ(asked, c.rule == Rule::asked ? 1 : 0);
        if (c.rule == Rule::asked) {
            EXPECT_EQ(note.has_value(), c.unsavedEdits);
        }
    }
}

// On Linux the program lives in the system tray: the quit alert and the relaunch prompt say so
// in every language, and name no menu bar.
TEST(QuitAlert, QuitAndRelaunchTextsNameTheSystemTrayInEveryLanguage)
{
    const struct
    {
        L10n::Language language;
        QString tray;
        QStringList menuBar;
    } cases[] = {
        { L10n::Language::en, u"system tray"_qs, { u"menu bar"_qs } },
        { L10n::Language::hant, u"系統匣"_qs, { u"選單列"_qs } },
        { L10n::Language::hans, u"系统匣"_qs, { u"选单列"_qs, u"選單列"_qs, u"菜单栏"_qs } },
    };
    EditFlow edit;
    for (const auto &c : cases) {
        L10n::setLanguage(c.language);
        SCOPED_TRACE(c.tray.toStdString());
        AlertDriver driver(
            { AlertAnswer::press(Qt::Key_Return), AlertAnswer::press(Qt::Key_Return) });
        QuitConfirmation::askShouldQuit(edit);
        AppRelaunch::confirmLanguageChange();
        ASSERT_EQ(driver.seen.size(), 2);
        for (const auto &seen : driver.seen) {
            EXPECT_TRUE(seen.informative.contains(c.tray)) << seen.informative.toStdString();
            for (const QString &word : c.menuBar)
                EXPECT_FALSE(seen.informative.contains(word)) << seen.informative.toStdString();
        }
    }
    L10n::setLanguage(L10n::Language::en);
}

TEST(QuitAlert, ReturnKeepsRunningEscapeAnswersNeitherQuitButtonQuits)
{
    L10n::setLanguage(L10n::Language::en);
    EditFlow edit;
    {
        AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
        EXPECT_FALSE(QuitConfirmation::askShouldQuit(edit));
        ASSERT_EQ(driver.seen.size(), 1);
        EXPECT_EQ(driver.seen.at(0).message, u"Quit Mopsel?"_qs);
        EXPECT_EQ(driver.seen.at(0).informative, baseText);
        EXPECT_EQ(driver.seen.at(0).defaultButton, u"Keep Running"_qs);
    }
    {
        // Escape leaves the alert open; the click on "Quit Mopsel" then quits.
        AlertDriver driver(
            { AlertAnswer::press(Qt::Key_Escape), AlertAnswer::click(u"Quit Mopsel"_qs) });
        EXPECT_TRUE(QuitConfirmation::askShouldQuit(edit));
        EXPECT_EQ(driver.seen.size(), 1);
        EXPECT_EQ(driver.ignoredAnswers, 1);
    }
    {
        // Escape twice, then nothing more: only a forced close ends it, as neither button.
        AlertDriver driver(
            { AlertAnswer::press(Qt::Key_Escape), AlertAnswer::press(Qt::Key_Escape) });
        EXPECT_FALSE(QuitConfirmation::askShouldQuit(edit));
        EXPECT_EQ(driver.ignoredAnswers, 2);
        EXPECT_EQ(driver.forcedCloses, 1);
    }
}

TEST(QuitAlert, UnsavedNoteNamesImageThenTextEdits)
{
    struct Case
    {
        const char *name;
        L10n::Language language;
        bool imageDirty;
        std::optional<QString> draft; // the stored content is "stored"
        std::optional<QString> note;
    };
    const QList<Case> cases {
        { "nothing open", L10n::Language::en, false, {}, {} },
        { "text editor with the stored text", L10n::Language::en, false, u"stored"_qs, {} },
        { "text changed", L10n::Language::en, false, u"changed"_qs,
          u"Your unsaved text edits will be saved first."_qs },
        { "both", L10n::Language::en, true, u"changed"_qs,
          u"Your unsaved image edits and text edits will be saved first."_qs },
        { "both, Traditional Chinese", L10n::Language::hant, true, u"changed"_qs,
          u"尚未儲存的圖片編輯與文字編輯會先自動存起來。"_qs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        EditFlow edit;
        edit.setImageEditDirty(c.imageDirty);
        if (c.draft) {
            ClipboardItem item;
            item.content = u"stored"_qs;
            edit.setEditingItem(item);
            edit.setEditingDraft(c.draft);
        }
        EXPECT_EQ(QuitConfirmation::unsavedNote(edit), c.note);
        if (c.note && c.language == L10n::Language::en) {
            EXPECT_EQ(QuitConfirmation::informativeText(edit), *c.note + u"\n\n" + baseText);
        }
    }
    L10n::setLanguage(L10n::Language::en);
}

// Copies that wait for the database when the user quits by hand: the question says they are kept
// for the next start, after the unsaved-work note and before the base text.
TEST(QuitAlert, WaitingCopiesAreNamedInTheQuestion)
{
    struct Case
    {
        const char *name;
        L10n::Language language;
        qsizetype waiting;
        std::optional<QString> note;
    };
    const QList<Case> cases {
        { "none", L10n::Language::en, 0, {} },
        { "one", L10n::Language::en, 1,
          u"1 copy is still waiting to be saved: quitting keeps it, and it is saved the next time "
          u"Mopsel starts."_qs },
        { "several", L10n::Language::en, 12,
          u"12 copies are still waiting to be saved: quitting keeps them, and they are saved the "
          u"next time Mopsel starts."_qs },
        { "Traditional Chinese", L10n::Language::hant, 3,
          u"還有 3 筆複製的內容等著存進資料庫：結束時會先留著，下次啟動 Mopsel 時再存進來。"_qs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        EXPECT_EQ(QuitConfirmation::waitingNote(c.waiting), c.note);
    }
    L10n::setLanguage(L10n::Language::en);

    // The quit rules hand the count to the question they show.
    EditFlow edit;
    edit.setImageEditDirty(true);
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return) });
    const QuitConfirmation quit({ .editFlow = [&]() -> const EditFlow * { return &edit; },
                                  .waitingCopies = [] { return qsizetype(2); } });
    EXPECT_FALSE(quit.decide(Source::user).terminate);
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_EQ(driver.seen.at(0).informative,
              *QuitConfirmation::unsavedNote(edit) + u"\n\n"_qs + *QuitConfirmation::waitingNote(2)
                  + u"\n\n"_qs + baseText);
}

// SIGTERM becomes one system quit request from the event loop; the request never asks. A signal
// that comes after it (the quit had been called off) is a request again.
TEST(SystemQuitWatcher, TermSignalBecomesOneSystemQuitRequest)
{
    // The deadline is not this test's.
    SystemQuitWatcher watcher(24h);
    ASSERT_TRUE(watcher.isWatchingSignals());
    QSignalSpy requests(&watcher, &SystemQuitWatcher::systemQuitRequested);
    LogCapture log(lcApp());
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() > 0; }, 10000));
    EXPECT_TRUE(watcher.hasSystemQuitStarted());
    // The signals reach the watcher in order through one channel: once the request of a later
    // one has come, a second request of SIGHUP would have come before it.
    std::raise(SIGINT);
    ASSERT_TRUE(log.waitFor(QStringLiteral("quit requested again by signal %1").arg(SIGINT)))
        << log.text().toStdString();
    EXPECT_EQ(requests.size(), 2);
    EXPECT_EQ(log.count(u"quit requested"_qs), 2) << log.text().toStdString();

    EditFlow edit;
    edit.setImageEditDirty(true);
    int asked = 0;
    QuitConfirmation quit({ .editFlow = [&]() -> const EditFlow * { return &edit; },
                            .relaunchStartedAt = {},
                            .isInstallingUpdate = {},
                            .now = {},
                            .ask =
                                [&](const EditFlow &) {
                                    ++asked;
                                    return false;
                                } });
    EXPECT_TRUE(quit.decide(QuitConfirmation::Source::system).terminate);
    EXPECT_EQ(asked, 0);
}

// A quit the system asked for could be held up for good. Whatever holds up the GUI
// thread, the program ends by the deadline after the first request: with 0 once its shutdown
// steps had run, else 1.
TEST(SystemQuitWatcherDeathTest, AProgramStillRunningAtTheDeadlineIsEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool shutdownComplete : { false, true }) {
        SCOPED_TRACE(shutdownComplete ? "after the shutdown steps" : "before them");
        EXPECT_EXIT(
            {
                SystemQuitWatcher watcher(200ms);
                if (shutdownComplete)
                    watcher.noteShutdownComplete();
                std::raise(SIGTERM);
                // The GUI thread never comes back to its event loop.
                for (;;)
                    ::pause();
            },
            ::testing::ExitedWithCode(shutdownComplete ? 0 : 1),
            "the program has not ended 200 ms after the system asked it to quit");
    }
}

} // namespace mopsel::test
