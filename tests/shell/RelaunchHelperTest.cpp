// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "AlertDriver.h"
#include "App/AppRelaunch.h"
#include "Core/Localization/L10n.h"

namespace mopsel::test {

namespace {

// Starts the helper as the program would; the old process is the one with `oldPid`.
void startHelper(QProcess &helper, const QTemporaryDir &dir, qint64 oldPid,
                 const QString &executable, const QStringList &arguments)
{
    // A relative `touch pwned`, were the shell ever to run it, would land in this folder, where
    // the path test looks for it.
    helper.setWorkingDirectory(dir.path());
    helper.start(u"/bin/sh"_qs,
                 QStringList { u"-c"_qs, AppRelaunch::helperScript() }
                     + AppRelaunch::helperArguments(oldPid, dir.filePath(u"relaunch.log"_qs),
                                                    executable, arguments));
}

// Gives an empty string while the log cannot be opened, so a test may poll this before the helper
// has created the file.
QString readLog(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(u"relaunch.log"_qs));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits for the helper to finish and gives its log.
QString finishHelper(QProcess &helper, const QTemporaryDir &dir, bool freshLog = true)
{
    // These are EXPECT checks because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a QString.
    EXPECT_TRUE(helper.waitForFinished(20000));
    QFile file(dir.filePath(u"relaunch.log"_qs));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // A log the helper creates is the user's alone.
    if (freshLog) {
        // Only group and other bits are in the mask, so the owner's own access is not judged: a
        // 0600 file leaves nothing, a 0644 file leaves ReadGroup and ReadOther and fails.
        EXPECT_EQ(
            file.permissions()
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
    }
    return QString::fromUtf8(file.readAll());
}

// Runs the helper as the program would, but waits for it.
QString runHelper(const QTemporaryDir &dir, qint64 oldPid, const QString &executable,
                  const QStringList &arguments, bool freshLog = true)
{
    QProcess helper;
    startHelper(helper, dir, oldPid, executable, arguments);
    return finishHelper(helper, dir, freshLog);
}

} // namespace

TEST(RelaunchHelper, WaitsForTheOldProcessThenStartsTheExecutableAtAnAwkwardPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Quotes, a command substitution, an ampersand and backticks: pasted unquoted into a script,
    // this name would break the command line or leave a file called pwned behind.
    const QString folder = dir.filePath(u"it's a \"dir\" $(touch pwned) & `id`"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString executable = folder + u"/probe 'copy'"_qs;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOPSEL_RELAUNCH_ORDER_PROBE), executable));
    const QString record = dir.filePath(u"started.txt"_qs);

    // The old process lives until the test ends it.
    QProcess old;
    old.start(u"/bin/sleep"_qs, { u"60"_qs });
    ASSERT_TRUE(old.waitForStarted());
    const qint64 oldPid = old.processId();
    QProcess helper;
    // The probe's three arguments: the file to write, the pid to look for and one second to stay
    // up after writing.
    startHelper(helper, dir, oldPid, executable,
                { record, QString::number(oldPid), u"1"_qs });
    ASSERT_TRUE(QTest::qWaitFor([&] { return readLog(dir).contains(u"waiting for pid"_qs); },
                                20000));
    // While the old process lives the helper only waits.
    EXPECT_EQ(helper.state(), QProcess::Running);
    // One line means the helper has logged the wait and no attempt yet.
    EXPECT_EQ(readLog(dir).count(u'\n'), 1) << qPrintable(readLog(dir));
    old.terminate();
    // Besides waiting, this reaps the child: after terminate() alone the ended process would
    // remain as a zombie that still holds its pid.
    ASSERT_TRUE(old.waitForFinished(10000));
    const QString log = finishHelper(helper, dir);

    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << qPrintable(log);
    EXPECT_TRUE(lines.at(0).endsWith(u"] relaunch: waiting for pid "_qs + QString::number(oldPid)));
    EXPECT_TRUE(lines.at(1).endsWith(u"] relaunch: up after attempt 1"_qs));
    EXPECT_TRUE(lines.at(0).contains(
        QRegularExpression(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "_qs)));
    // The new program started only once the old one was gone.
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("the old process was gone\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"pwned"_qs)));
    EXPECT_FALSE(QFile::exists(folder + u"/pwned"));
}

TEST(RelaunchHelper, GivesUpAfterFiveAttemptsAndAppendsToTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile earlier(dir.filePath(u"relaunch.log"_qs));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier run\n");
    earlier.close();
    // Not executable: every start fails.
    const QString executable = dir.filePath(u"not a program"_qs);
    QFile file(executable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The pid is 2147483632, above the largest that Linux hands out (4194304), so no old process
    // is there to wait for. The log was made by the test with ordinary permissions, hence false
    // for freshLog.
    const QString log = runHelper(dir, 0x7ffffff0, executable, {}, false);
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    // One earlier line, one for the wait, five failed attempts and the final failure: 1 + 1 + 5 +
    // 1 = 8. Attempt n therefore stands at index n + 1.
    ASSERT_EQ(lines.size(), 8) << qPrintable(log);
    EXPECT_EQ(lines.at(0), u"an earlier run"_qs);
    EXPECT_TRUE(lines.at(2).endsWith(u"relaunch: attempt 1 did not launch, retrying"_qs));
    EXPECT_TRUE(lines.at(6).endsWith(u"relaunch: attempt 5 did not launch, retrying"_qs));
    EXPECT_TRUE(lines.at(7).endsWith(u"relaunch: FAILED after 5 attempts path="_qs + executable));
}

TEST(AppRelaunch, HelperThatCannotStartLeavesTheProgramRunning)
{
    // Counts requests to quit. With a shell that does not exist the helper cannot start, and
    // quitting then would leave the user with no program at all, so the count has to stay 0.
    int quits = 0;
    AppRelaunch relaunch({ .executable = u"/bin/true"_qs,
                           .arguments = QStringList(),
                           .pid = 1,
                           .logPath = u"/dev/null"_qs,
                           .shell = u"/nonexistent/sh"_qs,
                           .requestQuit = [&quits] { ++quits; } });
    EXPECT_FALSE(relaunch.relaunch());
    EXPECT_FALSE(relaunch.relaunchStartedAt());
    EXPECT_EQ(quits, 0);
}

TEST(AppRelaunch, LogGoesToDebugLogsInTheDataFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    const QString path = AppRelaunch::relaunchLogPath();
    qunsetenv("XDG_DATA_HOME");
    // Test mode puts the data folder under ~/.qttest; what matters is the tail and the folder.
    EXPECT_TRUE(path.endsWith(u"/Mopsel/debug-logs/relaunch.log"_qs)) << qPrintable(path);
    const QFileInfo folder(QFileInfo(path).path());
    EXPECT_TRUE(folder.isDir());
    // In QFile::Permissions the bits 0x0070 are the group's and 0x0007 those of others, so a
    // folder with mode 0700 gives zero here.
    EXPECT_EQ(folder.permissions() & 0x0077, QFile::Permissions());
}

TEST(RelaunchAlert, RelaunchNowOnReturnLaterOnEscape)
{
    L10n::setLanguage(L10n::Language::en);
    // The answers are used in order: Return takes the default button and confirms, Escape
    // declines.
    AlertDriver driver({ AlertAnswer::press(Qt::Key_Return), AlertAnswer::press(Qt::Key_Escape) });
    EXPECT_TRUE(AppRelaunch::confirmLanguageChange());
    EXPECT_FALSE(AppRelaunch::confirmLanguageChange());
    ASSERT_EQ(driver.seen.size(), 2);
    EXPECT_EQ(driver.seen.at(0).message, u"Relaunch Mopsel to apply the new language"_qs);
    EXPECT_EQ(driver.seen.at(0).defaultButton, u"Relaunch Now"_qs);
    EXPECT_TRUE(driver.seen.at(0).buttons.contains(u"Later"_qs));
}

} // namespace mopsel::test
