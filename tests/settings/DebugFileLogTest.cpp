// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "Core/Support/DebugFileLog.h"

using namespace Qt::StringLiterals;
using namespace mopsel;

namespace {

// The date is fixed at 2026-12-13, so a test picks just the time of day, and QDateTime takes it as
// local time. An hour of 14 here belongs to the file mopsel-debug-2026121314.log.
QDateTime at(int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(2026, 12, 13), QTime(hour, minute, second, ms));
}

// A clock that tests move by hand; read from the caller's thread only.
struct ManualClock
{
    QDateTime now = at(14, 0, 0, 0);
    // The returned function holds a pointer to this clock and reads `now` at the moment of the
    // call, so assigning `now` affects later calls at once. The clock must outlive the log that
    // uses it, which is why tests declare it first.
    DebugFileLog::Clock function()
    {
        return [this] { return now; };
    }
};

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Text that ends in a line break splits into one empty entry too many: "a\nb\n" gives "a", "b"
    // and "". Dropping that entry makes the list size equal the number of lines, and an empty file
    // gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

unsigned modeOf(const QString &path)
{
    struct stat info
    {
    };
    // A missing path gives 0, which matches none of the expected modes, so the comparison fails
    // instead of the helper.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits that st_mode also carries; without it a folder could not
    // compare equal to 0700.
    return info.st_mode & 07777;
}

void touch(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x\n");
    // Buffered bytes must reach the file before its time is set. Written afterwards, when the file
    // closes, they would move the modification time to the present.
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(DebugFileLogFormat, LineAndFileName)
{
    const QDateTime moment = at(14, 5, 9, 123);
    EXPECT_EQ(DebugFileLog::formatLine(moment, u"debug"_s, u"NOTICE"_s,
                                       u"debug mode enabled (file logging on)"_s),
              QByteArray(
                  "2026-12-13 14:05:09.123 [debug] NOTICE debug mode enabled (file logging on)\n"));
    // Minutes, seconds and milliseconds are left out of the name, so 14:05:09.123 becomes
    // 2026121314 and the lines of one hour share a file.
    EXPECT_EQ(DebugFileLog::fileNameFor(moment), u"mopsel-debug-2026121314.log"_s);
    // Written as it comes: line breaks and non-ASCII text stay.
    EXPECT_EQ(DebugFileLog::formatLine(moment, u"ui"_s, u"WARN"_s, u"a\nb 剪貼簿"_s),
              QString(u"2026-12-13 14:05:09.123 [ui] WARN a\nb 剪貼簿\n"_s).toUtf8());
}

TEST(DebugFileLogSwitch, WritesSwitchLinesOnlyOnChange)
{
    QTemporaryDir dir;
    ManualClock clock;
    // Neither Mopsel nor debug-logs exists yet, so the log has to create two levels, and the modes
    // of both are checked below.
    const QString folder = dir.filePath(u"Mopsel/debug-logs"_s);
    DebugFileLog log(folder, clock.function());

    log.append(u"app"_s, u"INFO"_s, u"dropped while off"_s);
    // The log starts switched off, so this call changes nothing and must not write a "disabled"
    // line.
    log.setEnabled(false);
    log.setEnabled(true);
    log.setEnabled(true);
    log.append(u"app"_s, u"INFO"_s, u"kept"_s);
    log.setEnabled(false);
    log.setEnabled(false);
    log.append(u"app"_s, u"INFO"_s, u"dropped again"_s);
    // Files are read after flush(), so the result does not depend on when append() gets its lines
    // to disk.
    log.flush();

    const QStringList lines = readLines(folder + u"/mopsel-debug-2026121314.log"_s);
    // Eight calls leave three lines: the two switches that changed the state and the one message
    // logged between them.
    EXPECT_EQ(lines,
              QStringList({
                  u"2026-12-13 14:00:00.000 [debug] NOTICE debug mode enabled (file logging on)"_s,
                  u"2026-12-13 14:00:00.000 [app] INFO kept"_s,
                  u"2026-12-13 14:00:00.000 [debug] NOTICE debug mode disabled"_s,
              }));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(u"Mopsel"_s)), 0700u);
    EXPECT_EQ(modeOf(folder + u"/mopsel-debug-2026121314.log"_s), 0600u);
}

TEST(DebugFileLogWrite, RollsOverAtTheHourByTheMomentOfLogging)
{
    QTemporaryDir dir;
    ManualClock clock;
    DebugFileLog log(dir.path(), clock.function());
    // Set before the log is switched on, so the switch line also falls in hour 14 and that file
    // ends up with two lines.
    clock.now = at(14, 59, 59, 999);
    log.setEnabled(true);
    log.append(u"clipboard"_s, u"DEBUG"_s, u"last of 14"_s);
    // The clock moves on before flush(), so the earlier line reaches the right file only if its
    // time was taken when append() was called, not when it was written.
    clock.now = at(15, 0, 0, 200);
    log.append(u"clipboard"_s, u"DEBUG"_s, u"first of 15"_s);
    log.flush();

    const QStringList fourteen = readLines(dir.filePath(u"mopsel-debug-2026121314.log"_s));
    ASSERT_EQ(fourteen.size(), 2);
    EXPECT_EQ(fourteen.at(1), u"2026-12-13 14:59:59.999 [clipboard] DEBUG last of 14"_s);
    EXPECT_EQ(readLines(dir.filePath(u"mopsel-debug-2026121315.log"_s)),
              QStringList { u"2026-12-13 15:00:00.200 [clipboard] DEBUG first of 15"_s });
}

TEST(DebugFileLogWrite, ContinuesTheFileOfTheSameHourAfterRelaunch)
{
    QTemporaryDir dir;
    ManualClock clock;
    for (const char *message : { "first run", "second run" }) {
        // The log is built and destroyed inside the loop, so the second pass opens the same folder
        // with a new object, as a new launch would.
        DebugFileLog log(dir.path(), clock.function());
        log.setEnabled(true);
        log.append(u"app"_s, u"INFO"_s, QString::fromLatin1(message));
        log.flush();
    }
    const QStringList lines = readLines(dir.filePath(u"mopsel-debug-2026121314.log"_s));
    // Two runs of two lines, a switch line and a message each. The messages sit at 1 and 3, which
    // shows that the second run appended and did not truncate.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(1).endsWith(u"first run"_s));
    EXPECT_TRUE(lines.at(3).endsWith(u"second run"_s));
}

// A FIFO in place of the hour's file blocked the writer (and with it every thread
// that logs) opening it. It is not written to, and the next hour's file is.
TEST(DebugFileLogWrite, AFifoInPlaceOfTheHoursFileIsLeftAlone)
{
    QTemporaryDir dir;
    ManualClock clock;
    const QString fifo = dir.filePath(u"mopsel-debug-2026121314.log"_s);
    // Nobody reads from this FIFO, and a plain open for writing would wait for a reader, so a
    // writer that blocks makes this test hang instead of fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DebugFileLog log(dir.path(), clock.function());
    log.setEnabled(true);
    log.append(u"app"_s, u"INFO"_s, u"not written"_s);
    clock.now = at(15, 0, 0, 0);
    log.append(u"app"_s, u"INFO"_s, u"written"_s);
    log.flush();
    struct stat info {};
    // lstat() looks at the entry itself, which shows that the FIFO was neither removed nor
    // replaced by a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    const QStringList lines = readLines(dir.filePath(u"mopsel-debug-2026121315.log"_s));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(u"written"_s));
}

TEST(DebugFileLogCleanup, DeletesLogFilesOlderThanOneDayByFileTime)
{
    QTemporaryDir dir;
    ManualClock clock;
    // One day before the clock's 14:00 is 14:00 on 2026-12-12. A file of exactly that time stays,
    // and one a millisecond older goes.
    const QDateTime cutOff = clock.now.addSecs(-86400);
    touch(dir.filePath(u"mopsel-debug-exactly.log"_s), cutOff);
    touch(dir.filePath(u"mopsel-debug-older.log"_s), cutOff.addMSecs(-1));
    // The name has no date in it but still ends in .log, so this file is deleted; capitals.LOG and
    // notes.txt are just as old and stay.
    touch(dir.filePath(u"mopsel-relaunch.log"_s), cutOff.addDays(-3));
    touch(dir.filePath(u"capitals.LOG"_s), cutOff.addDays(-3));
    touch(dir.filePath(u"notes.txt"_s), cutOff.addDays(-3));
    touch(dir.filePath(u"fresh.log"_s), clock.now);

    // Debug mode stays off: the launch pass still ages files out.
    DebugFileLog log(dir.path(), clock.function());
    log.cleanupOnLaunch();
    log.flush();

    QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left,
              QStringList({ u"capitals.LOG"_s, u"fresh.log"_s, u"mopsel-debug-exactly.log"_s,
                            u"notes.txt"_s }));
    // Nothing was written while off.
    EXPECT_FALSE(QFile::exists(dir.filePath(u"mopsel-debug-2026121314.log"_s)));
}

TEST(DebugFileLogFiles, ListsLogFilesNewestFirst)
{
    QTemporaryDir dir;
    ManualClock clock;
    DebugFileLog missing(dir.filePath(u"missing"_s), clock.function());
    EXPECT_TRUE(missing.currentLogFiles().isEmpty());

    touch(dir.filePath(u"b.log"_s), clock.now.addSecs(-60));
    touch(dir.filePath(u"a.log"_s), clock.now);
    touch(dir.filePath(u"c.log"_s), clock.now.addSecs(-3600));
    // As new as a.log yet absent from the expected list, because the suffix is matched by case.
    touch(dir.filePath(u"d.LOG"_s), clock.now);
    DebugFileLog log(dir.path(), clock.function());
    EXPECT_EQ(log.currentLogFiles(),
              QStringList({ dir.filePath(u"a.log"_s), dir.filePath(u"b.log"_s),
                            dir.filePath(u"c.log"_s) }));
}

TEST(DebugFileLogWrite, KeepsLinesIntactWhenManyThreadsLog)
{
    QTemporaryDir dir;
    // No clock is passed here, so the lines carry times the test does not control and may fall
    // into two hours; the check below therefore reads each file listed.
    DebugFileLog log(dir.path());
    log.setEnabled(true);
    constexpr int threads = 8;
    constexpr int perThread = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is copied because the loop changes it while the worker runs. `log` can be a
        // reference because the workers are joined before it goes away.
        workers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i)
                log.append(u"storage"_s, u"DEBUG"_s,
                           u"thread %1 line %2 "_s.arg(t).arg(i) + QString(40, u'x'));
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    log.flush();

    const QRegularExpression line(
        uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[storage\] DEBUG thread (\d+) line (\d+) x{40}$)"_s);
    QSet<QString> seen;
    int count = 0;
    for (const QString &path : log.currentLogFiles()) {
        for (const QString &text : readLines(path)) {
            // The switch line has a different shape and is not part of the count.
            if (text.contains(u"[debug]"_s))
                continue;
            const QRegularExpressionMatch match = line.match(text);
            // The pattern is anchored at both ends and wants exactly 40 x, so two lines run
            // together or one cut short do not match.
            ASSERT_TRUE(match.hasMatch()) << text.toStdString();
            seen.insert(match.captured(1) + u'/' + match.captured(2));
            ++count;
        }
    }
    // 8 threads times 400 lines is 3200. The total alone could hide one lost line behind one
    // written twice, so the distinct thread/line pairs must also number 3200.
    EXPECT_EQ(count, threads * perThread);
    EXPECT_EQ(seen.size(), threads * perThread);
}
