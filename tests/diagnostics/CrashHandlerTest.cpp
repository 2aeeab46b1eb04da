// SPDX-License-Identifier: GPL-3.0-or-later
// The crash handler and the marker of a running program, in a small program that crashes on
// purpose (crash_probe) with a temporary data folder: each crash ends the program by its signal
// and leaves exactly one private report in the fixed format; a kill leaves the marker, which the
// next start notes as an unclean end.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Platform/System/CrashHandler.h"
#include "Services/Diagnostics/DiagnosticsService.h"

namespace mopsel {
namespace {

// Runs crash_probe as a child process and judges it from outside, by its exit status, its standard
// error and the files it leaves. The fixture's start() hands over a mode and the data folder, and
// both secrets travel along as an argument and an environment variable, so that a report can be
// searched for them. The crash test wipes the data folder before each mode. The marker test does
// the opposite: its three runs share the folder, and each one starts from what the run before it
// left.
const QByteArray argumentSecret = "--token=ARGUMENT-SECRET-4711";
const QByteArray environmentSecret = "ENVIRONMENT-SECRET-0815";

class CrashProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running.
        if (!CrashHandler::isAvailable())
            GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes itself";
        ASSERT_TRUE(m_dir.isValid());
    }

    // A subfolder of the temporary one, so a test can remove it whole between runs.
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    QString reportsFolder() const { return DiagnosticsService::reportsFolder(dataFolder()); }
    QString marker() const { return QDir(reportsFolder()).filePath(QStringLiteral("running")); }
    // The marker has no ".crash" ending and is therefore not counted.
    QStringList reports() const
    {
        return QDir(reportsFolder()).entryList({ QStringLiteral("*.crash") }, QDir::Files);
    }

    // A failed ASSERT in here ends this helper but not the test that called it.
    void start(QProcess &probe, const char *mode)
    {
        // Added to the inherited environment instead of replacing it, so the probe still finds
        // what it needs to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MOPSEL_PROBE_SECRET"), QString::fromLatin1(environmentSecret));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(CRASH_PROBE),
                    { QString::fromLatin1(mode), dataFolder(), QString::fromLatin1(argumentSecret) });
        ASSERT_TRUE(probe.waitForStarted(5000));
    }

    QTemporaryDir m_dir;
};

TEST_F(CrashProbe, EachCrashEndsByItsSignalWithOnePrivateReport)
{
    struct Case
    {
        const char *mode;
        int signal;
        const char *signalLine;
        const char *codeLine; // the start of the line
        // A stack overflow faults at an address that differs between runs, so "recurse" leaves
        // this empty.
        const char *addressLine; // empty: not checked
    };
    // The write through a null pointer hits unmapped memory at address 0. An abort has no faulting
    // address, hence "-", and its code line goes on with the sender's process id, so just its
    // start is compared.
    const Case cases[] = {
        { "segv", SIGSEGV, "signal: 11 (SIGSEGV)", "code: 1 SEGV_MAPERR", "address: 0x0" },
        { "abort", SIGABRT, "signal: 6 (SIGABRT)", "code: -6 (sent by process ", "address: -" },
        // The main thread's stack is used up: reported from the alternate stack.
        { "recurse", SIGSEGV, "signal: 11 (SIGSEGV)", "code: ", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this the second mode would find two reports.
        QDir(dataFolder()).removeRecursively();
        QProcess probe;
        start(probe, c.mode);
        // Read before the wait, since processId() is 0 once the process has ended.
        const qint64 pid = probe.processId();
        ASSERT_TRUE(probe.waitForFinished(30000));
        // The probe must die by the signal itself; a handler that called exit() would show up as a
        // normal exit.
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(probe.exitCode(), c.signal);

        ASSERT_EQ(reports().size(), 1) << reports().join(u' ').toStdString();
        const QString path = QDir(reportsFolder()).filePath(reports().first());
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^Mopsel-\\d{4}-\\d\\d-\\d\\d-\\d{6}-%1\\.crash$")
                            .arg(pid))
                        .match(reports().first())
                        .hasMatch())
            << reports().first().toStdString();
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type and leaves the permission bits: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        // A crash with a report must not be noted as an unclean end as well.
        EXPECT_FALSE(QFile::exists(marker()));

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The limit matters most for "recurse", whose stack holds a huge number of frames.
        EXPECT_LT(text.size(), 16 * 1024);
        const QList<QByteArray> lines = text.split('\n');
        // The checks below index up to lines[9], so at least ten lines must be there.
        ASSERT_GT(lines.size(), 9);
        EXPECT_EQ(lines[0], "Mopsel crash report");
        EXPECT_EQ(lines[1], "version: 9.9.9");
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^time: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                        .match(QString::fromLatin1(lines[2]))
                        .hasMatch())
            << lines[2].constData();
        EXPECT_EQ(lines[3], QByteArray("pid: " + QByteArray::number(pid)));
        EXPECT_EQ(lines[4], c.signalLine);
        EXPECT_TRUE(lines[5].startsWith(c.codeLine)) << lines[5].constData();
        if (*c.addressLine) {
            EXPECT_EQ(lines[6], c.addressLine);
        }
        // Forty hexadecimal digits, that is an id of 20 bytes.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^build-id: [0-9a-f]{40}$"))
                        .match(QString::fromLatin1(lines[7]))
                        .hasMatch())
            << lines[7].constData();
        EXPECT_EQ(lines[8], "backtrace:");
        EXPECT_TRUE(lines[9].contains("crash_probe")) << lines[9].constData();
        EXPECT_FALSE(text.contains(argumentSecret));
        EXPECT_FALSE(text.contains(environmentSecret));
    }
}

TEST_F(CrashProbe, AKilledRunLeavesItsMarkerWhichTheNextStartNotes)
{
    QProcess killed;
    start(killed, "run");
    // The probe prints "ready" after its crash reporting is set up, so the marker must exist from
    // here on.
    ASSERT_TRUE(killed.waitForReadyRead(10000));
    QFile running(marker());
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    EXPECT_TRUE(running.readAll().startsWith(QByteArray("pid: " + QByteArray::number(killed.processId()))));
    running.close();
    // Kept for the check of the next run's log, when killed.processId() no longer gives it.
    const qint64 killedPid = killed.processId();
    ::kill(pid_t(killedPid), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(marker()));

    // The next start notes the unclean end once, writes no report and marks itself.
    QProcess next;
    start(next, "run");
    ASSERT_TRUE(next.waitForReadyRead(10000));
    const QByteArray log = next.readAllStandardError();
    EXPECT_TRUE(log.contains(QByteArray("the last run (pid " + QByteArray::number(killedPid) + ", started ")))
        << log.constData();
    EXPECT_TRUE(log.contains("ended without quitting and without a crash report"));
    EXPECT_TRUE(reports().isEmpty());
    // Opening again reads the file now at that path, which must name the new process.
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    EXPECT_TRUE(running.readAll().startsWith(QByteArray("pid: " + QByteArray::number(next.processId()))));
    running.close();
    ::kill(pid_t(next.processId()), SIGKILL);
    ASSERT_TRUE(next.waitForFinished(10000));

    // A clean quit leaves no marker.
    QProcess quitting;
    // Starts with the marker of the run just killed still in place, so quitting has to leave none
    // of either run.
    start(quitting, "quit");
    ASSERT_TRUE(quitting.waitForFinished(10000));
    EXPECT_EQ(quitting.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quitting.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_TRUE(reports().isEmpty());
}

TEST(CrashHandlerNames, ReportNameIsUtcTimeAndProcessId)
{
    // 2026-03-07 14:05:09 UTC.
    EXPECT_EQ(CrashHandler::reportFileName(1772892309, 4242),
              QStringLiteral("Mopsel-2026-03-07-140509-4242.crash"));
    // Time fields are padded with zeros, the process id is not.
    EXPECT_EQ(CrashHandler::reportFileName(0, 1), QStringLiteral("Mopsel-1970-01-01-000000-1.crash"));
}

} // namespace
} // namespace mopsel
