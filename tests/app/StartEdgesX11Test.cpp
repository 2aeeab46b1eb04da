// SPDX-License-Identifier: GPL-3.0-or-later
// The built program where it meets its surroundings at start: a FIFO in place of its settings
// file, a relative data folder variable, a second start, a database another program holds
// locked, and a crash in the first seconds of the very first run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "Platform/System/CrashHandler.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

class StartEdges : public test::ProgramRun
{
protected:
    QList<QProcess *> extraProcesses() override { return { &m_second, &m_holder }; }

    // Windows of the program titled "Mopsel" (its alerts and notices) that are shown.
    QString shownNotices() const
    {
        return runTool(u"xdotool"_s,
                       { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s });
    }

    QProcess m_second;
    QProcess m_holder;
};

bool isFifo(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The start blocked for good opening a FIFO in place of the settings file, before
// any window, hot key or log line; SIGTERM did not end it.
TEST_F(StartEdges, AFifoInPlaceOfTheSettingsFileIsLeftAloneAndTheProgramWorks)
{
    ASSERT_TRUE(QFile::remove(settingsFile()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(launch());
    const QByteArray found = "the settings file " + settingsFile().toUtf8()
        + " is a FIFO, not a regular file: it is left alone, and this run starts from the "
          "default settings";
    EXPECT_TRUE(log().contains(found)) << m_log.constData();
    ASSERT_NO_FATAL_FAILURE(copy(u"kept with a FIFO for settings"_s));
    ASSERT_NO_FATAL_FAILURE(openPanel());
    m_program.terminate();
    ASSERT_TRUE(m_program.waitForFinished(20000));
    EXPECT_EQ(m_program.exitCode(), 0);
    EXPECT_TRUE(isFifo(settingsFile()));
}

// A relative XDG_DATA_HOME put the history under the folder the program was started
// from.
TEST_F(StartEdges, ARelativeDataHomeIsIgnoredForTheHomesOwnFolder)
{
    ASSERT_TRUE(QDir().mkpath(path(u"home"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"started-here"_s)));
    QProcessEnvironment env = environment();
    env.insert(u"HOME"_s, path(u"home"_s));
    env.insert(u"XDG_DATA_HOME"_s, u"relative-data"_s);
    m_program.setWorkingDirectory(path(u"started-here"_s));
    ASSERT_NO_FATAL_FAILURE(launch(env));
    EXPECT_TRUE(log().contains("XDG_DATA_HOME is the relative path \"relative-data\", which is "
                               "ignored; ~/.local/share is used"))
        << m_log.constData();
    putOnClipboard("kept in the home");
    const QString database = path(u"home/.local/share/Mopsel/mopsel.sqlite3"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return runTool(u"sqlite3"_s,
                           { u"-cmd"_s, u".timeout 10000"_s, database,
                             u"SELECT content FROM items;"_s })
                == u"kept in the home"_s;
        },
        10000))
        << log().constData();
    EXPECT_FALSE(QFileInfo::exists(path(u"started-here/relative-data"_s)));
    stopProgram();
}

// A second start only wrote "Mopsel is already running." on standard error, which a
// user who started it from a launcher never sees.
TEST_F(StartEdges, ASecondStartShowsTheRunningOnesPanelAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const qsizetype shown = log().count("panel shown");
    m_second.setProcessEnvironment(environment());
    m_second.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
    ASSERT_TRUE(m_second.waitForFinished(20000));
    EXPECT_EQ(m_second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_second.exitCode(), 0);
    const QByteArray said = m_second.readAllStandardError();
    EXPECT_FALSE(said.contains("already running")) << said.constData();
    EXPECT_TRUE(said.contains("it was asked to show its panel")) << said.constData();
    ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    EXPECT_TRUE(m_log.contains("another start asked for the panel"));
    EXPECT_FALSE(runTool(u"xdotool"_s,
                         { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                           QString::number(m_program.processId()) })
                     .isEmpty());
    stopProgram();
}

// With 1,024 descriptors allowed, 1,100 idle connections to the channel took every
// one of them, and the channel closed for the rest of the session: a second start waited and
// ended "Mopsel is already running." without showing the panel, and nothing was logged.
TEST_F(StartEdges, IdleConnectionsToTheChannelLeaveItOpenForASecondStart)
{
    // The program may open a few hundred descriptors; more connections than that are made.
    constexpr rlim_t programLimit = 320;
    constexpr int connections = 400;
    m_program.setChildProcessModifier([] {
        const struct rlimit limit { programLimit, programLimit };
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    ASSERT_NO_FATAL_FAILURE(launch());
    const qsizetype shown = log().count("panel shown");

    struct rlimit own = {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < rlim_t(connections) + 256) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, rlim_t(connections) + 256);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    const QByteArray channel = QFile::encodeName(path(u"runtime/mopsel.socket"_s));
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(channel.size()), sizeof address.sun_path);
    std::copy(channel.begin(), channel.end(), address.sun_path);
    struct Idle
    {
        std::vector<int> fds;
        ~Idle()
        {
            for (const int fd : fds)
                ::close(fd);
        }
    } idle;
    for (int i = 0; i < connections; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        // A connection waits while the program's queue is full; a channel that closed refuses.
        const struct timeval bound { 20, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        idle.fds.push_back(fd);
        if (::connect(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address)
            != 0) {
            ADD_FAILURE() << "connection " << i << " refused: " << std::strerror(errno);
            break;
        }
    }

    // The program closes each of them: the last ones, within its bound, once they have sent
    // nothing for a while.
    const struct timeval readBound { 20, 0 };
    ::setsockopt(idle.fds.back(), SOL_SOCKET, SO_RCVTIMEO, &readBound, sizeof readBound);
    char byte = 0;
    EXPECT_EQ(::read(idle.fds.back(), &byte, 1), 0) << std::strerror(errno);

    // With them still open on this side, a second start shows the running one's panel.
    m_second.setProcessEnvironment(environment());
    m_second.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
    ASSERT_TRUE(m_second.waitForFinished(20000));
    const QByteArray said = m_second.readAllStandardError();
    EXPECT_EQ(m_second.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("it was asked to show its panel")) << said.constData();
    EXPECT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    stopProgram();
}

// A database another program held locked at the start ended it with the storage
// alert; the start now waits, says why, and goes on once the lock is gone.
TEST_F(StartEdges, ADatabaseLockedByAnotherProgramIsWaitedForThenCopiesAreKept)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    stopProgram();
    // An exclusive lock: nobody else may read or write the database while it is held.
    m_holder.start(u"sqlite3"_s, { path(u"data/Mopsel/mopsel.sqlite3"_s) });
    ASSERT_TRUE(m_holder.waitForStarted(5000));
    m_holder.write("PRAGMA locking_mode=EXCLUSIVE;\nSELECT count(*) FROM items;\nSELECT 'held';\n");
    QByteArray answer;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (answer += m_holder.readAllStandardOutput()).contains("held"); }, 5000));

    m_log.clear();
    m_program.setProcessEnvironment(environment());
    m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
    ASSERT_TRUE(m_program.waitForStarted(5000));
    ASSERT_TRUE(waitForLog("mopsel.sqlite3 is locked by another program", 20000))
        << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownNotices().isEmpty(); }, 10000));
    EXPECT_FALSE(m_log.contains("launch finished"));

    m_holder.closeWriteChannel();
    ASSERT_TRUE(m_holder.waitForFinished(5000));
    ASSERT_TRUE(waitForLog("launch finished", 30000)) << m_log.constData();
    EXPECT_TRUE(m_log.contains("the database is free after")) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownNotices().isEmpty(); }, 10000));
    ASSERT_NO_FATAL_FAILURE(copy(u"kept after the wait"_s));
    stopProgram();
}

// The crash check notes its date two seconds after the launch, and a very first run
// that crashed before it was never offered at the next start.
TEST_F(StartEdges, ACrashBeforeTheFirstRunsCrashCheckIsOfferedAtTheNextStart)
{
    if (!CrashHandler::isAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes itself";
    EXPECT_FALSE(setting(u"lastCrashCheckDate"_s).isValid());
    ASSERT_NO_FATAL_FAILURE(launch());
    ::kill(pid_t(m_program.processId()), SIGSEGV);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    ASSERT_EQ(m_program.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(log().contains("crash check: no new crash report")) << m_log.constData();

    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(waitForLog("crash report detected: Mopsel-", 10000)) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownNotices().isEmpty(); }, 10000));
    stopProgram();
}

} // namespace
} // namespace mopsel
