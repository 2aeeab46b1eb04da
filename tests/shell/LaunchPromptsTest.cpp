// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "../store/StoreFixture.h"
#include "AlertDriver.h"
#include "App/LaunchPrompts.h"
#include "Core/Localization/L10n.h"

namespace mopsel::test {

namespace {

// Runs the launch prompts against a fake workspace and hooks that write to a log, with an
// AlertDriver in place of the user. What a prompt showed is read from the driver, and what its
// answer set off from the log or the workspace's revealed list. The Chinese tests open no alert
// and check the text builders directly.
class LaunchPromptsTest : public ::testing::Test
{
protected:
    // The language is set through a static call and so outlives a test; it is put back to English
    // on both sides.
    void SetUp() override { L10n::setLanguage(L10n::Language::en); }
    void TearDown() override { L10n::setLanguage(L10n::Language::en); }

    // The crash lookup returns the given value, so a test chooses by argument whether there is a
    // report. The export and settings hooks only leave a word in m_log, in the order they are
    // called.
    LaunchPrompts prompts(std::optional<QString> crash)
    {
        return LaunchPrompts(m_workspace,
                             { .detectNewCrash = [crash] { return crash; },
                               .runDiagnosticsExport = [this] { m_log.append(u"export"_qs); },
                               .openSettings = [this] { m_log.append(u"settings"_qs); } });
    }

    FakeWorkspace m_workspace;
    QStringList m_log;
};

const QString crashReport
    = u"/home/u/.local/share/Mopsel/crashes/Mopsel-2026-12-14-075501.crash"_qs;
const QString restoreFolder = u"/home/u/.local/share/Mopsel/restore-bak"_qs;
const QStringList twoFailures { u"Panel hotkey Ctrl+Alt+V is taken by another program."_qs,
                                u"Stack hotkey Ctrl+Alt+C is taken by another program."_qs };

} // namespace

TEST_F(LaunchPromptsTest, ThreePromptsInOrderAnsweredWithReturn)
{
    // The driver comes first because run() returns only when the alerts are answered.
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return), AlertAnswer::press(Qt::Key_Return),
                         AlertAnswer::press(Qt::Key_Return) });
    prompts(crashReport).run(twoFailures, restoreFolder);

    // Asserted rather than expected, since the at() calls below need three entries.
    ASSERT_EQ(driver.seen.size(), 3);
    EXPECT_EQ(driver.seen.at(0).message, u"Mopsel quit unexpectedly last time"_qs);
    // The text names the report by its file name only, though the hook returned the full path.
    EXPECT_EQ(driver.seen.at(0).informative,
              u"Found a crash report (Mopsel-2026-12-14-075501.crash). Export diagnostics? (logs "
              u"+ environment info, no clipboard content)"_qs);
    EXPECT_EQ(driver.seen.at(0).defaultButton, u"Export Diagnostics"_qs);
    EXPECT_EQ(driver.seen.at(1).message, u"Some hotkeys failed to register"_qs);
    // Two failures: two lines, the panel's first, then a blank line and the hint.
    EXPECT_EQ(driver.seen.at(1).informative,
              twoFailures.at(0) + u"\n" + twoFailures.at(1)
                  + u"\n\nYou can rebind them in Settings.");
    EXPECT_EQ(driver.seen.at(1).defaultButton, u"Open Settings"_qs);
    EXPECT_EQ(driver.seen.at(2).message, u"Last backup restore didn't finish"_qs);
    EXPECT_TRUE(driver.seen.at(2).informative.contains(u"the old data is at:\n" + restoreFolder
                                                       + u"\n\nMopsel won't move it back"));
    EXPECT_EQ(driver.seen.at(2).defaultButton, u"Open Folder"_qs);

    // Return took the default button of each prompt. The first two reach the hooks in this order;
    // the third goes to the workspace instead and so leaves no word in the log.
    EXPECT_EQ(m_log, (QStringList { u"export"_qs, u"settings"_qs }));
    ASSERT_EQ(m_workspace.revealed.size(), 1);
    EXPECT_EQ(m_workspace.revealed.at(0), QList<QUrl> { QUrl::fromLocalFile(restoreFolder) });
}

TEST_F(LaunchPromptsTest, EscapeAnswersTheSecondButtonOfEachPrompt)
{
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Escape), AlertAnswer::press(Qt::Key_Escape),
                         AlertAnswer::press(Qt::Key_Escape) });
    prompts(crashReport).run(twoFailures, restoreFolder);

    ASSERT_EQ(driver.seen.size(), 3);
    // Both at 0 means that each Escape closed its alert by itself: none had to be answered twice
    // or closed by force.
    EXPECT_EQ(driver.ignoredAnswers, 0);
    EXPECT_EQ(driver.forcedCloses, 0);
    EXPECT_EQ(driver.seen.at(0).buttons.size(), 2);
    EXPECT_TRUE(driver.seen.at(0).buttons.contains(u"Skip"_qs));
    EXPECT_TRUE(driver.seen.at(1).buttons.contains(u"Skip"_qs));
    EXPECT_TRUE(driver.seen.at(2).buttons.contains(u"Got It"_qs));
    // The second button has no effect outside the prompt: no hook ran and no folder was revealed.
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_TRUE(m_workspace.revealed.isEmpty());
}

TEST_F(LaunchPromptsTest, PromptsWhoseConditionDoesNotHoldShowNothing)
{
    // Even without answers the driver records an alert that opens, and closes it after a while, so
    // a wrong prompt fails the test instead of blocking it.
    AlertDriver driver({});
    prompts(std::nullopt).run({}, std::nullopt);
    // An empty path counts as no interrupted restore, just like the nullopt passed to run() above.
    prompts(std::nullopt).promptIfRestoreInterrupted(QString());
    EXPECT_TRUE(driver.seen.isEmpty());
}

// In Simplified Chinese the prompt's own words are converted; the path it shows is not, since a
// converted path names a folder that does not exist.
TEST_F(LaunchPromptsTest, SimplifiedChineseConvertsTheTextButNeverThePath)
{
    // The folder names are in Traditional characters that have Simplified forms, so a conversion
    // that touched the path would show.
    const QString traditionalPath = u"/home/u/資料/還原備份/restore-bak"_qs;
    L10n::setLanguage(L10n::Language::hans);
    const LaunchPrompts::Texts texts = LaunchPrompts::restoreTexts(traditionalPath);
    EXPECT_EQ(texts.message, u"上次还原备份没有完成"_qs);
    EXPECT_TRUE(texts.informative.contains(u"\n" + traditionalPath + u"\n"))
        << qPrintable(texts.informative);
    EXPECT_FALSE(texts.informative.contains(u"资料/还原备份"_qs));
    EXPECT_TRUE(texts.informative.startsWith(u"侦测到还原过程被中断"_qs))
        << qPrintable(texts.informative);
    EXPECT_EQ(texts.secondButton, u"知道了"_qs);

    // The same holds for the crash report's file name: the words around it are converted, the name
    // is not.
    const LaunchPrompts::Texts crash = LaunchPrompts::crashTexts(u"崩潰報告.crash"_qs);
    EXPECT_TRUE(crash.informative.contains(u"（崩潰報告.crash）"_qs))
        << qPrintable(crash.informative);
}

TEST_F(LaunchPromptsTest, TraditionalChineseTexts)
{
    L10n::setLanguage(L10n::Language::hant);
    // One failure gives one line, then the blank line and the hint.
    const LaunchPrompts::Texts hotkeys = LaunchPrompts::hotkeyTexts({ u"x"_qs });
    EXPECT_EQ(hotkeys.informative, u"x\n\n可到設定改綁其他組合。"_qs);
    EXPECT_EQ(hotkeys.firstButton, u"打開設定"_qs);
    EXPECT_EQ(hotkeys.secondButton, u"略過"_qs);
    const LaunchPrompts::Texts crash = LaunchPrompts::crashTexts(u"a.crash"_qs);
    EXPECT_EQ(
        crash.informative,
        u"偵測到 crash 紀錄（a.crash）。要導出診斷包嗎？（log + 環境資訊，不含剪貼簿內容）"_qs);
}

} // namespace mopsel::test
