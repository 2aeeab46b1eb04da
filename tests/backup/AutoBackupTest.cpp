// SPDX-License-Identifier: GPL-3.0-or-later
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTest>

#include "BackupFixture.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// The backup category's lines while it lives, with its info lines on, as "error: …", "info: …".
class BackupLog
{
public:
    // Info lines of this category need the rule to get through. The rules belong to the whole
    // process, so the destructor clears them again, and two of these objects must not overlap.
    BackupLog() { QLoggingCategory::setFilterRules(u"mopsel.backup.info=true"_s); }
    ~BackupLog() { QLoggingCategory::setFilterRules({}); }
    // A copy would clear the rules when destroyed, while the first object still relied on them.
    BackupLog(const BackupLog &) = delete;
    BackupLog &operator=(const BackupLog &) = delete;

    // Builds the list anew from what has been captured so far, so it can be called repeatedly
    // during a test.
    QStringList lines() const
    {
        QStringList result;
        for (const test::LogCapture::Line &line : m_capture.lines()) {
            // Debug and warning lines both come out as "other", which makes an unexpected level
            // fail a comparison instead of going unnoticed.
            const char *level = line.type == QtCriticalMsg ? "error"
                : line.type == QtInfoMsg                   ? "info"
                                                           : "other";
            result.append(QString::fromLatin1(level) + u": " + line.message);
        }
        return result;
    }

private:
    test::LogCapture m_capture { "mopsel.backup" };
};

// Runs the automatic backup one check at a time under a fake wall clock. Each check compares the
// clock with the last backup time kept in the settings, writes a file named after the clock into
// the backup folder if one is due, and then removes surplus files. Tests steer it by writing the
// stored time, the folder and the number to keep before calling check(). Results are read from the
// folder, the failure count and the log.
class AutoBackup : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        insertText(u"a row"_s);
        // Switched on for all tests here; otherwise a check would end without doing anything.
        settings().setAutoBackupEnabled(true);
        // Reads the member at each call, so the clock shows whatever m_now holds when the service
        // asks.
        service().setWallClock([this] { return m_now; });
    }

    // One check, waited for to its end.
    void check()
    {
        // The callback has to come for each outcome, including skipped, not due and failed, or the
        // wait runs out after 60 seconds. Waiting through qWaitFor keeps the event loop running,
        // so the result of a running backup can arrive.
        bool finished = false;
        service().autoBackupIfDue([&] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    }

    // Writes the key directly, in seconds since 1970, to pretend that an earlier backup took place
    // at that time.
    void setLast(double seconds) { settings().store().setValue(u"lastAutoBackupAt"_s, seconds); }
    QString defaultFolder() const { return dataDir() + u"/backups"_s; }
    // Hidden entries are listed too, so a count of one also shows that no work folder with a
    // leading dot was left behind.
    QStringList backupsIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // Divides by 1000.0 and not 1000 to get the same kind of fractional seconds as the stored
    // value.
    double nowSeconds() const { return m_now.toMSecsSinceEpoch() / 1000.0; }

    // Local time. It appears in the file name, so 5 January 2025 at 09:07 gives
    // Mopsel-auto-20250105-0907.mopselbackup.
    QDateTime m_now = QDateTime(QDate(2025, 1, 5), QTime(9, 7));
};

// A backup is due once more than 84600 seconds, or 23.5 hours, have passed: exactly 84600 is not
// enough, 84601 is. A stored time in the future counts as due as well, or a clock once set wrong
// could hold backups back for as long as it was ahead.
TEST_F(AutoBackup, DueOnlyAfterTheIntervalOrWithAFutureTime)
{
    struct Case
    {
        const char *name;
        // Negative values put the last backup after now: -3600 stores a time one hour ahead.
        std::optional<double> lastAgo; // seconds before now; none: nothing stored
        bool due;
        bool futureLine;
    };
    const Case cases[] = {
        { "nothing stored", std::nullopt, true, false },
        { "exactly the interval", 84600.0, false, false },
        { "one second more", 84601.0, true, false },
        { "an hour in the future", -3600.0, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the files and the stored time of the previous case have to go, since either would
        // change what this one finds.
        QDir(defaultFolder()).removeRecursively();
        settings().store().remove(u"lastAutoBackupAt"_s);
        if (c.lastAgo)
            setLast(nowSeconds() - *c.lastAgo);
        BackupLog log;
        check();
        EXPECT_EQ(backupsIn(defaultFolder()).size(), c.due ? 1 : 0);
        EXPECT_EQ(log.lines().contains(
                      u"info: auto backup: last backup time lies in the future, backing up now"_s),
                  c.futureLine);
        if (c.due) {
            // Equal to the starting time because the fake clock does not move during the export.
            EXPECT_EQ(service().lastAutoBackupAt(), nowSeconds());
            EXPECT_TRUE(log.lines().contains(
                u"info: auto backup done: Mopsel-auto-20250105-0907.mopselbackup"_s));
        } else {
            // A check that is not due is silent, so regular checks do not fill the log.
            EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        }
    }
}

// The stored failure count must neither rise nor be reset, and not even the folder may be created.
TEST_F(AutoBackup, SettingOffDoesNothingWhateverTheKeysHold)
{
    settings().setAutoBackupEnabled(false);
    settings().store().setValue(u"autoBackupConsecutiveFailures"_s, 5);
    BackupLog log;
    check();
    EXPECT_FALSE(QFileInfo::exists(defaultFolder()));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(service().autoBackupConsecutiveFailures(), 5);
}

TEST_F(AutoBackup, SkipsWhileAnotherOperationRunsWithoutCounting)
{
    bool manualDone = false;
    // Only started, not waited for, so that the check below meets an operation still running.
    service().exportTo(root() + u"/manual.mopselbackup"_s,
                       [&](const BackupService::ExportResult &) { manualDone = true; });
    BackupLog log;
    check();
    EXPECT_EQ(log.lines(),
              QStringList { u"info: auto backup skipped: another backup operation in flight"_s });
    // Being skipped is no failure: the count stays at zero.
    EXPECT_EQ(service().autoBackupConsecutiveFailures(), 0);
    EXPECT_FALSE(QFileInfo::exists(defaultFolder()));
    // The manual export must be over before the next check, which would otherwise be skipped
    // again. The callback also writes to a local variable, so it has to run before the test ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manualDone; }, 60000));
    // The next check makes it.
    check();
    EXPECT_EQ(backupsIn(defaultFolder()).size(), 1);
}

TEST_F(AutoBackup, FailuresAreCountedUntilASuccess)
{
    // A folder cannot be created beneath a regular file, whatever rights the test runs with, so
    // each check fails reliably.
    writeFile(root() + u"/plain-file"_s, "x");
    settings().setAutoBackupFolder(root() + u"/plain-file/backups"_s);
    BackupLog log;
    // No time is stored for a failed backup, so the next check is due again at once and the count
    // climbs from 1 to 3.
    for (int n = 1; n <= 3; ++n) {
        check();
        EXPECT_EQ(service().autoBackupConsecutiveFailures(), n);
    }
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().last().startsWith(u"error: auto backup failed (consecutive: 3): "_s))
        << log.lines().last().toStdString();
    EXPECT_EQ(service().lastAutoBackupAt(), 0.0);

    // An empty setting means the default folder, which can be written, so the next check succeeds.
    settings().setAutoBackupFolder({});
    QDateTime exportEnds = m_now.addSecs(5);
    // The first call returns the starting time and later calls one five seconds on. That makes it
    // visible which reading of the clock is stored as the last backup time.
    service().setWallClock([&, calls = 0]() mutable { return calls++ == 0 ? m_now : exportEnds; });
    check();
    EXPECT_EQ(service().autoBackupConsecutiveFailures(), 0);
    // The time after the export, not the one the check began with.
    EXPECT_EQ(service().lastAutoBackupAt(), exportEnds.toMSecsSinceEpoch() / 1000.0);
    // Read back from the file with its types.
    QSettings file(root() + u"/Mopsel.conf"_s, QSettings::IniFormat);
    EXPECT_EQ(file.value(u"autoBackupConsecutiveFailures"_s).toLongLong(), 0);
}

// Only regular files with the automatic name pattern count for rotation, and they are ranked by
// name, not by file time. Manual backups, other files and folders are left alone.
TEST_F(AutoBackup, RotationKeepsTheNewestAutomaticFilesByName)
{
    struct Case
    {
        const char *name;
        qint64 keep;
        int existingAuto; // automatic files already there, oldest first
        QStringList removed;
    };
    // In the first case five files count: 0101, 0102, 0103, the new 0105-0907 and "zzz". The last
    // three by name stay, so 0101 and 0102 go. In the second, eight old files and the new one make
    // nine; a setting of 0 is treated as 7, and again the first two go.
    const Case cases[] = {
        { "keep 3 of five",
          3,
          3,
          { u"Mopsel-auto-20250101-0000.mopselbackup"_s,
            u"Mopsel-auto-20250102-0000.mopselbackup"_s } },
        { "keep 0 keeps 7",
          0,
          8,
          { u"Mopsel-auto-20250101-0000.mopselbackup"_s,
            u"Mopsel-auto-20250102-0000.mopselbackup"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = defaultFolder();
        QDir(folder).removeRecursively();
        // Without a stored time the check is due, so each case makes a backup and rotates.
        settings().store().remove(u"lastAutoBackupAt"_s);
        settings().setAutoBackupKeep(c.keep);
        // None of these counts: an extension in capitals, a manual backup without "auto", and an
        // unrelated file.
        QStringList others { u"Mopsel-auto-x.MOPSELBACKUP"_s,
                             u"Mopsel-20240101-0000.mopselbackup"_s, u"notes.txt"_s };
        // The number is padded to two digits, so 1 becomes 20250101 and sorting by name matches
        // the order of the dates.
        for (int i = 1; i <= c.existingAuto; ++i)
            writeFile(folder
                          + u"/Mopsel-auto-202501%1-0000.mopselbackup"_s.arg(i, 2, 10, QChar(u'0')),
                      "old");
        for (const QString &name : others)
            writeFile(folder + u'/' + name, "other");
        // A folder named like a backup, and a name that is no time stamp (it sorts last).
        QDir().mkpath(folder + u"/Mopsel-auto-00000000-0000.mopselbackup"_s);
        if (c.keep == 3)
            writeFile(folder + u"/Mopsel-auto-zzz.mopselbackup"_s, "odd");
        // Comparing the listing before and after shows exactly what was removed. Both are sorted
        // by name, so the list of missing names comes out in the order of c.removed.
        const QStringList before = backupsIn(folder);
        check();
        const QStringList after = backupsIn(folder);
        QStringList gone;
        for (const QString &name : before) {
            if (!after.contains(name))
                gone.append(name);
        }
        EXPECT_EQ(gone, c.removed);
        for (const QString &name : others)
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        // Its name sorts before all others, so it would be the first to go if folders were
        // counted.
        EXPECT_TRUE(QFileInfo(folder + u"/Mopsel-auto-00000000-0000.mopselbackup"_s).isDir());
        EXPECT_TRUE(after.contains(u"Mopsel-auto-20250105-0907.mopselbackup"_s));
    }
}

TEST_F(AutoBackup, TheFolderSetting)
{
    EXPECT_EQ(service().autoBackupFolder(), dataDir() + u"/backups"_s);
    // A leading "~" stands for the home folder, alone or before a slash. Anywhere else it is an
    // ordinary character, and a trailing blank is kept as part of the path, as the last case
    // shows.
    settings().setAutoBackupFolder(u"~/Backups"_s);
    EXPECT_EQ(service().autoBackupFolder(), QDir::homePath() + u"/Backups"_s);
    settings().setAutoBackupFolder(u"~"_s);
    EXPECT_EQ(service().autoBackupFolder(), QDir::homePath());
    settings().setAutoBackupFolder(u"/srv/x~/y "_s);
    EXPECT_EQ(service().autoBackupFolder(), u"/srv/x~/y "_s);
}

TEST_F(AutoBackup, ANewFolderIsPrivate)
{
    // Neither level exists yet, so both must be created private, not just the innermost one.
    settings().setAutoBackupFolder(root() + u"/new/deeper"_s);
    check();
    EXPECT_EQ(modeOf(root() + u"/new"_s), 0700u);
    EXPECT_EQ(modeOf(root() + u"/new/deeper"_s), 0700u);
    EXPECT_EQ(backupsIn(root() + u"/new/deeper"_s).size(), 1);
}

// Work folders of automatic backups cut short by a crash or a kill go at the next check and
// before each rotation; nothing that only looks like one is touched.
TEST_F(AutoBackup, LeftoverWorkFoldersOfOursGoAndNothingElse)
{
    const QString folder = defaultFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // In capitals, as in the work folders to be recognised; one of the kept folders below differs
    // from them only by its lower case.
    const QString uuid = u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"_s;
    // Makes a folder with the given files and sets its time back by a day. The files are written
    // first, because adding an entry to a folder would update its time again.
    const auto make = [&](const QString &name, const QStringList &files) {
        const QString path = folder + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString &file : files)
            writeFile(path + u'/' + file, "partial");
        // Left by an earlier run: older than any write now.
        struct timespec times[2] = {};
        // Taken from the system's clock and not m_now, since file times come from the system.
        times[0].tv_sec = ::time(nullptr) - 86400;
        times[1] = times[0];
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        return path;
    };
    const QString stale
        = make(u".Mopsel-auto-20250101-0000.mopselbackup.partial-"_s + uuid, { u"archive.zip"_s });
    // A temporary file beside the final archive name also counts as the writer's own, so a folder
    // holding only that one is removed too.
    const QString staleTemp = make(u".Mopsel-auto-20250102-0000.mopselbackup.partial-"_s + uuid,
                                   { u"archive.zip.Xa91bQ"_s });
    const QString empty = make(u".Mopsel-auto-20250103-0000.mopselbackup.partial-"_s + uuid, {});
    const QStringList kept {
        // Something of the user's inside.
        make(u".Mopsel-auto-20250104-0000.mopselbackup.partial-"_s + uuid, { u"notes.txt"_s }),
        // Not named as the writer names its folders.
        make(u".Mopsel-auto-20250105-0000.mopselbackup.partial-"_s + uuid.toLower(),
             { u"archive.zip"_s }),
        make(u".Holiday.mopselbackup.partial-"_s + uuid, { u"archive.zip"_s }),
        make(u"Mopsel-auto-20250106-0000.mopselbackup.partial-"_s + uuid, { u"archive.zip"_s }),
    };
    // A file and a link of such a name.
    const QString file = folder + u"/.Mopsel-auto-20250107-0000.mopselbackup.partial-"_s + uuid;
    writeFile(file, "x");
    const QString link = folder + u"/.Mopsel-auto-20250108-0000.mopselbackup.partial-"_s + uuid;
    // Points to a folder with a user's file in it. Following the link while cleaning up would
    // reach notes.txt, which is checked at the end.
    ASSERT_TRUE(QFile::link(kept.first(), link));

    // Not due: the leftovers go all the same.
    setLast(nowSeconds() - 60);
    check();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(QFileInfo::exists(staleTemp));
    EXPECT_FALSE(QFileInfo::exists(empty));
    for (const QString &path : kept)
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept.first() + u"/notes.txt"_s));

    // Due: a leftover made meanwhile goes before the rotation, beside the new backup.
    const QString later
        = make(u".Mopsel-auto-20250109-0000.mopselbackup.partial-"_s + uuid, { u"archive.zip"_s });
    // Time zero is 1970, far more than the interval ago, so this check does make a backup.
    setLast(0);
    check();
    EXPECT_FALSE(QFileInfo::exists(later));
    // The pattern ends with the extension and only files are listed, so the partial folders do not
    // match and just the new backup is counted.
    EXPECT_EQ(QDir(folder).entryList({ u"Mopsel-auto-*.mopselbackup"_s }, QDir::Files).size(), 1);
}

} // namespace
} // namespace mopsel::test
