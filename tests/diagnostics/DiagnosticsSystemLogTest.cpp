// SPDX-License-Identifier: GPL-3.0-or-later
// The journal lines of the diagnostics archive: the tool's arguments, its failures, time limit
// and output cap against stand-in scripts, and the real journalctl on a journal made for the
// test by systemd-journal-remote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DiagnosticsFixture.h"
#include "Services/Diagnostics/DiagnosticsService.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

namespace Diagnostics = DiagnosticsService;

// Checks how journal lines are collected, first with shell scripts run in place of journalctl and
// then with the real tool. The scripts record their arguments, flood the output, hang or print
// broken text, and the returned string is compared with what the archive should hold. A script is
// always written to the same path, so a new call of options() replaces the script of options made
// before. The last test builds a journal of its own and reads it through the same function, told
// apart only by extra arguments.
class DiagnosticsSystemLog : public ::testing::Test
{
protected:
    Diagnostics::SystemLogOptions options(const QByteArray &script)
    {
        Diagnostics::SystemLogOptions options;
        options.program = test::writeScript(m_dir.filePath(u"journalctl"_s), script);
        options.since = 1'773'000'000;
        options.uid = 1000;
        return options;
    }
    QString argumentsFile() const { return m_dir.filePath(u"arguments"_s); }

    QTemporaryDir m_dir;
};

TEST_F(DiagnosticsSystemLog, ArgumentsWithDebugModeOffAndOn)
{
    // The script writes each argument it gets on a line of its own, then prints one log line that
    // must come back unchanged.
    const Diagnostics::SystemLogOptions recorder = options(
        "printf '%s\\n' \"$@\" > '" + argumentsFile().toUtf8()
        + "'\necho '2026-03-07T14:05:09+0000 mopsel[42]: started'");
    // The @ marks seconds since the epoch. Matches on different fields must all hold, so an entry
    // needs both this user and this subsystem.
    const QStringList common { u"--no-pager"_s,
                               u"--no-hostname"_s,
                               u"--output=short-iso"_s,
                               u"--since=@1773000000"_s,
                               u"_UID=1000"_s,
                               u"MOPSEL_SUBSYSTEM=com.kelvar.mopsel"_s };
    EXPECT_EQ(Diagnostics::collectSystemLog(false, recorder),
              u"2026-03-07T14:05:09+0000 mopsel[42]: started\n"_s);
    // With debug mode off the priority limit is added as the last argument; the comparison
    // includes the order.
    EXPECT_EQ(QString::fromUtf8(test::readFile(argumentsFile())).split(u'\n', Qt::SkipEmptyParts),
              common + QStringList { u"--priority=info"_s });
    Diagnostics::collectSystemLog(true, recorder);
    // The script overwrites the file at each run, so these are the arguments of the second run
    // alone, now without a priority limit.
    EXPECT_EQ(QString::fromUtf8(test::readFile(argumentsFile())).split(u'\n', Qt::SkipEmptyParts),
              common);
}

TEST_F(DiagnosticsSystemLog, FailuresLimitsAndEmptyOutputAreExplained)
{
    // Only the start of the text is compared, as the reason after it is not fixed by this test.
    Diagnostics::SystemLogOptions missing;
    missing.program = m_dir.filePath(u"no-such-journalctl"_s);
    EXPECT_TRUE(Diagnostics::collectSystemLog(false, missing).startsWith(u"(journalctl failed: "))
        << Diagnostics::collectSystemLog(false, missing).toStdString();

    // The octal escapes give the bytes 0xFF and 0xFE, which never occur in valid UTF-8. One such
    // spot is enough to replace the whole output, the readable words included.
    EXPECT_EQ(Diagnostics::collectSystemLog(false, options("printf 'ok \\377\\376 bad\\n'")),
              u"(log decode failed)"_s);

    // 100 lines of 50 bytes against a cap of 1000 bytes: whole lines up to the cap, then the note.
    Diagnostics::SystemLogOptions flood = options(
        "i=0; while [ $i -lt 100 ]; do printf '%049d\\n' $i; i=$((i+1)); done");
    // Each line is 49 digits and a newline, so 1000 / 50 = 20 lines fit exactly.
    flood.outputCap = 1000;
    const QString cut = Diagnostics::collectSystemLog(false, flood);
    EXPECT_TRUE(cut.endsWith(u"\n(output cut at 1000 bytes)\n")) << cut.toStdString();
    // Twenty line ends from the output and one from the note itself.
    EXPECT_EQ(cut.count(u'\n'), 20 + 1);

    // With exec the shell becomes the sleep process, so stopping the tool leaves no child behind
    // that still holds the output open. The line printed before the stop is kept.
    Diagnostics::SystemLogOptions sleeper = options("echo first line\nexec sleep 60");
    sleeper.timeLimit = std::chrono::seconds(1);
    EXPECT_EQ(Diagnostics::collectSystemLog(false, sleeper),
              u"first line\n(journalctl stopped after 1 s)\n"_s);

    // This is how journalctl reports that nothing matched. The explanation then names where the
    // run's log goes, so the same output is tried with both sinks.
    Diagnostics::SystemLogOptions empty = options("echo '-- No entries --'");
    empty.sink = Logging::Sink::StandardError;
    EXPECT_TRUE(Diagnostics::collectSystemLog(false, empty)
                    .endsWith(u"this run logs to standard error, since no journal socket could "
                              u"be written to)\n"));
    empty.sink = Logging::Sink::Journal;
    EXPECT_TRUE(Diagnostics::collectSystemLog(false, empty)
                    .endsWith(u"this run logs to the journal)\n"));

    // A cancel (quitting) stops a running tool at once: the time limit would have given the
    // note of a stopped tool instead of nothing.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    sleeper.timeLimit = std::chrono::seconds(60);
    sleeper.cancel = cancel;
    EXPECT_EQ(Diagnostics::collectSystemLog(false, sleeper), QString());
}

// One entry of the journal export format.
QByteArray exportEntry(qint64 seconds, uint uid, int priority, const QByteArray &message,
                       bool ours)
{
    // The export format counts time in microseconds, hence the factor of a million.
    QByteArray entry = "__REALTIME_TIMESTAMP=" + QByteArray::number(seconds * 1'000'000)
        + "\n_UID=" + QByteArray::number(uid) + "\nPRIORITY=" + QByteArray::number(priority)
        + "\nSYSLOG_IDENTIFIER=" + (ours ? "mopsel" : "other") + "\nMESSAGE=" + message + '\n';
    // Without these fields an entry looks like one of another program, and the subsystem match
    // must leave it out.
    if (ours)
        entry += "MOPSEL_SUBSYSTEM=com.kelvar.mopsel\nMOPSEL_CATEGORY=ui\n";
    // An empty line ends an entry, which lets the entries simply be joined together.
    return entry + '\n';
}

TEST_F(DiagnosticsSystemLog, RealJournalctlGivesOurOwnEntriesOfTheLastDay)
{
    const QString remote = u"/lib/systemd/systemd-journal-remote"_s;
    // The converter is not installed everywhere, so the test is skipped without it instead of
    // failing.
    if (!QFile::exists(remote) || !QFile::exists(u"/usr/bin/journalctl"_s))
        GTEST_SKIP() << "needs journalctl and systemd-journal-remote";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The real user id, used both for the entries and for the filter; the entry of another user
    // gets this id plus 4242.
    const uint uid = ::getuid();
    // In time order, as a journal holds them.
    const QByteArray entries = exportEntry(now - 25 * 3600, uid, 6, "entry a day old", true)
        + exportEntry(now - 60, uid, 6, "our info entry", true)
        + exportEntry(now - 50, uid, 7, "our debug entry", true)
        + exportEntry(now - 40, uid, 6, "another program", false)
        + exportEntry(now - 30, uid + 4242, 6, "another user", true);
    test::writeFile(m_dir.filePath(u"entries.export"_s), entries);
    const QString journal = m_dir.filePath(u"journal"_s);
    ASSERT_TRUE(QDir().mkpath(journal));
    const test::ToolRun made = test::runTool(
        remote, { u"--output="_s + journal + u"/test.journal", m_dir.filePath(u"entries.export"_s) });
    // A converter that could not start or ran too long has exit code -1 and stops the test here
    // too.
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    Diagnostics::SystemLogOptions options;
    // A limit of 24 hours, so the entry written as 25 hours old falls outside.
    options.since = now - 24 * 3600;
    options.uid = uid;
    // Makes journalctl read the journal made above and not the one of the system.
    options.extraArguments = { u"--directory="_s + journal };
    const auto messages = [](const QString &text) {
        QStringList found;
        // Keeps what follows the first colon with a space, which is the message. The colons inside
        // the time have no space after them and do not split the line.
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
            found.append(line.section(u": "_s, 1));
        return found;
    };
    // Each of the other four entries fails one condition: age, priority, subsystem or user.
    EXPECT_EQ(messages(Diagnostics::collectSystemLog(false, options)),
              QStringList { u"our info entry"_s });
    // Debug mode lifts only the priority limit, so the entry of priority 7 joins in and the other
    // three stay out.
    EXPECT_EQ(messages(Diagnostics::collectSystemLog(true, options)),
              QStringList({ u"our info entry"_s, u"our debug entry"_s }));
}

} // namespace
} // namespace mopsel
