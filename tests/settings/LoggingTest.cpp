// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Core/Support/DebugFileLog.h"
#include "Core/Support/Logging.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace mopsel;

namespace {

// `home` is handed to sanitize() directly, so these cases do not depend on the HOME of the
// machine.
struct SanitizeCase
{
    const char *name;
    QString home;
    QString input;
    QString expected;
};

// Captures what is written to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        // Output still buffered belongs to the old target and has to leave before descriptor 2 is
        // redirected.
        std::fflush(stderr);
        // This copy keeps the original standard error open, so that restore() can put it back.
        m_saved = ::dup(2);
        m_path = m_dir.filePath(u"stderr.txt"_s);
        // Once descriptor 2 has been made to refer to the file, this descriptor is surplus and is
        // closed; the file stays open through 2.
        const int fd
            = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // The descriptor is put back before the members are destroyed, and with them the temporary
    // folder that holds the file.
    ~StderrCapture() { restore(); }
    QString text()
    {
        // Reading ends the capture: whatever is written to standard error after this call goes to
        // the original target again.
        restore();
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

private:
    void restore()
    {
        // A negative value means already restored. This lets text() and then the destructor both
        // call restore() without closing the saved descriptor twice.
        if (m_saved < 0)
            return;
        // Must come before the switch back, or buffered text would end up on the real standard
        // error and be absent from the file.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryDir m_dir;
    QString m_path;
    int m_saved = -1;
};

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(LoggingSanitize, RewritesHomeFolder)
{
    // The home folder is replaced as plain text, with no look at where a path component ends, so
    // /home/annie/x becomes ~ie/x. Percent-encoded forms count too: %20 matches the space in "Ann
    // Lee". A home of "/" or an empty one leaves the text alone, since replacing "/" would hit
    // each separator in a path.
    const SanitizeCase cases[] = {
        { "plain path", u"/home/ann"_s, u"saved /home/ann/Desktop/a.png"_s,
          u"saved ~/Desktop/a.png"_s },
        { "every occurrence", u"/home/ann"_s, u"/home/ann/a and /home/ann/b"_s, u"~/a and ~/b"_s },
        { "file link", u"/home/ann"_s, u"file:///home/ann/Pictures/b.png"_s,
          u"file://~/Pictures/b.png"_s },
        { "percent-encoded link", u"/home/Ann Lee"_s, u"file:///home/Ann%20Lee/x.txt"_s,
          u"file://~/x.txt"_s },
        { "encoded non-ASCII link", u"/home/zoë"_s, u"file:///home/zo%C3%AB/x"_s, u"file://~/x"_s },
        { "prefix of another folder", u"/home/ann"_s, u"/home/annie/x"_s, u"~ie/x"_s },
        { "case-sensitive", u"/home/ann"_s, u"/HOME/ANN/x"_s, u"/HOME/ANN/x"_s },
        { "root home", u"/"_s, u"/etc/passwd"_s, u"/etc/passwd"_s },
        { "empty home", QString(), u"/home/ann/x"_s, u"/home/ann/x"_s },
        { "line breaks and non-ASCII", u"/home/ann"_s, u"a\n/home/ann/剪貼簿\tb"_s,
          u"a\n~/剪貼簿\tb"_s },
    };
    for (const SanitizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logging::sanitize(c.input, c.home), c.expected);
    }
}

TEST(LoggingSanitize, ReadsHomeOnEveryCall)
{
    test::EnvGuard home("HOME", "/tmp/somebody");
    // With no home argument the folder comes from the environment at the time of the call, so the
    // value set just above is already in force.
    EXPECT_EQ(Logging::sanitize(u"/tmp/somebody/x"_s), u"~/x"_s);
}

TEST(LoggingLevels, NamesAndJournalPriorities)
{
    EXPECT_EQ(Logging::levelName(Logging::Level::Warning), QLatin1String("WARN"));
    EXPECT_EQ(Logging::levelName(Logging::Level::Notice), QLatin1String("NOTICE"));
    // The journal has no separate warning level of ours: warnings go out as errors.
    EXPECT_EQ(Logging::journalPriority(Logging::Level::Warning),
              Logging::journalPriority(Logging::Level::Error));
    // The leading "mopsel." is cut off for display, while a library's category keeps its full
    // name.
    EXPECT_EQ(Logging::categoryName("mopsel.clipboard"), u"clipboard"_s);
    EXPECT_EQ(Logging::categoryName("qt.qpa.xcb"), u"qt.qpa.xcb"_s);
}

TEST(LoggingSink, EnvironmentForcesStandardError)
{
    test::EnvGuard sink("MOPSEL_LOG", "stderr");
    EXPECT_EQ(Logging::chooseSink(), Logging::Sink::StandardError);
}

TEST(LoggingHandler, SanitisesAndRoutesByLevelAndDebugMode)
{
    QTemporaryDir dir;
    // HOME points at the temporary folder, so the path in the warning below contains the home
    // folder and has to come out as ~/a.png.
    test::EnvGuard home("HOME", QFile::encodeName(dir.path()));
    DebugFileLog debugLog(dir.filePath(u"debug-logs"_s));
    // The log is a local object passed by pointer, so uninstall() has to run before the test
    // returns and destroys it.
    Logging::install(&debugLog, Logging::Sink::StandardError);

    QString quiet;
    {
        StderrCapture capture;
        qCDebug(lcStorage) << "debug line";
        qCInfo(lcStorage) << "info line";
        Logging::notice(lcApp, u"notice line"_s);
        // Without noquote() the stream would put quotation marks around the string, and the text
        // "WARN cannot read" looked for below would not occur.
        qCWarning(lcHotkey).noquote() << u"cannot read "_s + dir.path() + u"/a.png"_s;
        qCCritical(lcBackup) << "error line";
        quiet = capture.text();
    }
    // With debug mode off, the debug and info lines are dropped, while notices, warnings and
    // errors still reach standard error.
    EXPECT_FALSE(quiet.contains(u"debug line"_s));
    EXPECT_FALSE(quiet.contains(u"info line"_s));
    EXPECT_TRUE(quiet.contains(u"mopsel: [app] NOTICE notice line"_s)) << quiet.toStdString();
    EXPECT_TRUE(quiet.contains(u"[hotkey] WARN cannot read ~/a.png"_s)) << quiet.toStdString();
    EXPECT_TRUE(quiet.contains(u"[backup] ERROR error line"_s)) << quiet.toStdString();
    EXPECT_FALSE(quiet.contains(dir.path()));

    // The handler stays installed; switching the log on is enough to let debug and info lines
    // through, both to standard error and to the file.
    debugLog.setEnabled(true);
    QString loud;
    {
        StderrCapture capture;
        qCDebug(lcStorage) << "debug line";
        qCInfo(lcPaste) << "info line";
        loud = capture.text();
    }
    // The lines are flushed first and the handler is then removed, so the file is complete when it
    // is read below.
    debugLog.flush();
    Logging::uninstall();

    EXPECT_TRUE(loud.contains(u"[storage] DEBUG debug line"_s)) << loud.toStdString();
    EXPECT_TRUE(loud.contains(u"[paste] INFO info line"_s)) << loud.toStdString();

    const QStringList files = debugLog.currentLogFiles();
    // Stops the test when the list is empty, because first() needs at least one entry.
    ASSERT_EQ(files.size(), 1);
    const QString written = readFile(files.first());
    EXPECT_TRUE(written.contains(u"] DEBUG debug line\n"_s));
    EXPECT_TRUE(written.contains(u" [paste] INFO info line\n"_s));
    // Before debug mode, nothing reached the file.
    EXPECT_FALSE(written.contains(u"notice line"_s));
}

// Qt's and other libraries' messages are the program's "app" messages in the journal and the
// debug file, with the library's own category leading the text; the program's categories are
// left as they are.
TEST(LoggingHandler, LibraryMessagesAreFiledUnderAppWithTheirCategoryInTheText)
{
    QTemporaryDir dir;
    DebugFileLog debugLog(dir.filePath(u"debug-logs"_s));
    debugLog.setEnabled(true);
    Logging::install(&debugLog, Logging::Sink::StandardError);
    // Stands in for a category owned by a library. The name has no "mopsel." prefix, so the
    // handler must treat it as foreign.
    const QLoggingCategory xcb("qt.qpa.xcb");
    QString written;
    {
        StderrCapture capture;
        // qWarning() without a category logs under Qt's "default", which is why the expected text
        // starts with "default:".
        qWarning("PulseAudioService: pa_context_connect() failed");
        qCWarning(xcb) << "no screen";
        qCInfo(lcClipboard) << "own line";
        written = capture.text();
    }
    debugLog.flush();
    Logging::uninstall();

    // value(0) gives an empty string when there is no log file; readFile() then returns no text
    // and the checks fail without a crash.
    const QString file = readFile(debugLog.currentLogFiles().value(0));
    const struct
    {
        const char *where;
        QString text;
    } outputs[] = { { "standard error", written }, { "debug file", file } };
    // Both outputs must carry the same wording, so one set of checks runs over each.
    for (const auto &output : outputs) {
        SCOPED_TRACE(output.where);
        EXPECT_TRUE(output.text.contains(
            u"[app] WARN default: PulseAudioService: pa_context_connect() failed"_s))
            << output.text.toStdString();
        EXPECT_TRUE(output.text.contains(u"[app] WARN qt.qpa.xcb: no screen"_s))
            << output.text.toStdString();
        EXPECT_TRUE(output.text.contains(u"[clipboard] INFO own line"_s))
            << output.text.toStdString();
        EXPECT_FALSE(output.text.contains(u"[default]"_s));
        EXPECT_FALSE(output.text.contains(u"[qt."_s));
    }
    EXPECT_TRUE(Logging::isOwnCategory("mopsel.app"));
    EXPECT_FALSE(Logging::isOwnCategory("default"));
    // The dot belongs to the prefix: "mopselish" starts with the same letters but is not one of
    // the program's categories.
    EXPECT_FALSE(Logging::isOwnCategory("mopselish"));
    EXPECT_FALSE(Logging::isOwnCategory(nullptr));
}

// Regression: the handler read the file log through a plain pointer, so a Qt thread that
// logged while the program ended could use it after its owner had freed it. Run this under the
// address sanitizer to see the old fault; here it shows the log outlives its last user and no
// longer.
TEST(LoggingHandler, UninstallWhileAnotherThreadLogsKeepsTheLogAliveUntilItsLineIsWritten)
{
    QTemporaryDir dir;
    // Between rounds Qt's own handler prints the other thread's lines.
    const StderrCapture quiet;
    std::atomic<bool> stop { false };
    // This thread logs without a pause, so its messages fall at changing points of the install and
    // uninstall calls below. It must be joined before `stop` goes out of scope.
    std::thread logger([&stop] {
        while (!stop.load())
            qCInfo(lcStorage) << "from another thread";
    });
    // A weak pointer watches the log without keeping it alive, so it can tell whether some other
    // owner is left.
    std::weak_ptr<DebugFileLog> last;
    // Whether a message lands between install() and uninstall() is a matter of timing; 200 rounds
    // give it many chances.
    for (int round = 0; round < 200; ++round) {
        auto debugLog = std::make_shared<DebugFileLog>(dir.filePath(u"debug-logs"_s));
        // Taken before the move below, which leaves debugLog empty.
        last = debugLog;
        Logging::install(std::move(debugLog), Logging::Sink::StandardError);
        Logging::uninstall();
    }
    stop.store(true);
    logger.join();
    // Checked after the join, when the other thread can no longer hold the log. If it has not
    // expired by now, uninstall() or the handler kept a reference.
    EXPECT_TRUE(last.expired());
}
