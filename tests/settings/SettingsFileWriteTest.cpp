// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file is written off the GUI thread: what a reader of the file sees, when, and in
// which order; what the end of the run leaves in it; a file that cannot be written.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Core/Settings/AppSettings.h"
#include "settings/SettingsFixture.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;
using namespace mopsel;
using mopsel::test::SettingsFile;

namespace {

// The file as a fresh reader in another process would parse it (QSettings objects of one
// process share what is set on any of them, so the test parses the bytes itself).
QString storedValue(const QByteArray &ini, const QByteArray &key)
{
    for (const QByteArray &line : ini.split('\n')) {
        if (line.startsWith(QByteArray(key + '=')))
            return QString::fromUtf8(line.mid(key.size() + 1));
    }
    return {};
}

ino_t inode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

TEST(SettingsFileWrite, ABurstReachesTheFileInOneWriteWithItsLastValues)
{
    SettingsFile file;
    AppSettings settings(file.open());
    settings.setSoundEffects(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file.contents().contains("soundEffects=false"); }));
    // That write has replaced the file; should its end not have reached this thread yet, the
    // burst below waits for it and is written whole after it.
    const ino_t before = inode(file.path());

    // One turn of the event loop: many values of one key, a hot key's two keys, and a key
    // another part keeps in the store.
    const HotkeyCombo combo { .keyCode = 9, .modifiers = 4 };
    for (qint64 limit = 100; limit <= 5000; limit += 100) {
        settings.setMaxHistoryItems(limit);
        if (limit == 100)
            QThread::msleep(50); // a slow turn: still nothing may reach the file before its end
    }
    settings.setPanelHotkey(combo);
    settings.store().setValue(u"editorWindowSize.text"_s, u"640x480"_s);

    // Read at once (another reader of the file would write it from this thread: it comes last).
    EXPECT_EQ(settings.maxHistoryItems(), 5000);
    EXPECT_EQ(settings.store().value(u"maxHistoryItems"_s).toInt(), 5000);

    // Watch the file from here on: whatever it holds first after the burst holds all of it.
    QByteArray first;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (inode(file.path()) == before)
                return false;
            first = file.contents();
            return true;
        },
        10000));
    EXPECT_EQ(storedValue(first, "maxHistoryItems"), u"5000"_s) << first.toStdString();
    EXPECT_TRUE(first.contains("[panelHotkey]\nkeyCode=9\nmodifiers=4\n")) << first.toStdString();
    EXPECT_EQ(storedValue(first, "editorWindowSize.text"), u"640x480"_s);
    EXPECT_EQ(storedValue(first, "soundEffects"), u"false"_s);
    EXPECT_EQ(QSettings(file.path(), QSettings::IniFormat).value(u"maxHistoryItems"_s).toInt(),
              5000);
}

TEST(SettingsFileWrite, WritesOfManyTurnsKeepTheirOrderAndTheLastOneWins)
{
    SettingsFile file;
    {
        AppSettings settings(file.open());
        for (qint64 days = 1; days <= 40; ++days) {
            settings.setRetentionDays(days);
            settings.setAutoBackupKeep(days);
            // Let the file thread start now and then, so that writes overtake running ones.
            if (days % 3 == 0)
                QCoreApplication::processEvents();
            if (days % 7 == 0)
                QTest::qWait(1);
        }
        settings.setAutoBackupKeep(3);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return storedValue(file.contents(), "autoBackupKeep") == u"3"_s; }, 10000));
        EXPECT_EQ(storedValue(file.contents(), "retentionDays"), u"40"_s);
        // Nothing later overwrites the file with an older state: the writes go one after
        // another, so once a later one has landed, any older one would have come before it.
        settings.setSoundEffects(false);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return storedValue(file.contents(), "soundEffects") == u"false"_s; }, 10000));
        EXPECT_EQ(storedValue(file.contents(), "autoBackupKeep"), u"3"_s);
        EXPECT_EQ(storedValue(file.contents(), "retentionDays"), u"40"_s);
    }
    EXPECT_EQ(storedValue(file.contents(), "retentionDays"), u"40"_s);
}

TEST(SettingsFileWrite, TheEndOfTheRunWaitsForTheLastWrite)
{
    struct Case
    {
        const char *name;
        int turnsBeforeTheEnd;
    };
    // Ended before the write was even started, while it runs, and after it.
    for (const Case c : { Case { "no turn", 0 }, Case { "one turn", 1 }, Case { "settled", 50 } }) {
        SCOPED_TRACE(c.name);
        SettingsFile file;
        {
            AppSettings settings(file.open());
            settings.setAutoBackupFolder(u"/media/backups"_s);
            settings.setCardStyle(CardStyle::index);
            for (int i = 0; i < c.turnsBeforeTheEnd; ++i)
                QCoreApplication::processEvents();
            settings.setCardStyle(CardStyle::classic);
            settings.store().setValue(u"overlayFrame.preview"_s, u"1,2,3,4"_s);
        }
        const QByteArray ini = file.contents();
        EXPECT_EQ(storedValue(ini, "autoBackupFolder"), u"/media/backups"_s) << ini.toStdString();
        EXPECT_EQ(storedValue(ini, "cardStyle"), u"classic"_s);
        EXPECT_EQ(storedValue(ini, "overlayFrame.preview"), u"\"1,2,3,4\""_s);
        // The file was replaced whole: no temporary or half-written file left beside it.
        EXPECT_EQ(QDir(file.folder()).entryList(QDir::Files), QStringList { u"Mopsel.conf"_s });
    }
}

TEST(SettingsFileWrite, AFileThatCannotBeWrittenKeepsTheValuesAndReportsTheFailure)
{
    // A file where the settings folder should be (a read-only folder does not stop root).
    SettingsFile blocked;
    QFile blocker(blocked.folder() + u"/Mopsel"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = blocked.folder() + u"/Mopsel/Mopsel.conf"_s;

    test::LogCapture warnings;
    AppSettings settings(std::make_unique<QSettings>(path, QSettings::IniFormat));
    EXPECT_EQ(settings.store().status(), QSettings::NoError);
    settings.setMaxHistoryItems(250);
    EXPECT_EQ(settings.maxHistoryItems(), 250);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.store().status() == QSettings::AccessError; },
                                10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.messages(QtWarningMsg).isEmpty(); }, 10000));
    EXPECT_TRUE(
        warnings.messages(QtWarningMsg).first().contains(u"settings could not be written"_s))
        << warnings.messages(QtWarningMsg).first().toStdString();
    // The value stays in effect for the run, in the settings and in their store.
    EXPECT_EQ(settings.maxHistoryItems(), 250);
    EXPECT_EQ(settings.store().value(u"maxHistoryItems"_s).toInt(), 250);
    EXPECT_FALSE(QFile::exists(path));
}

namespace {

bool isLink(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isFifo(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

// Users who keep their configuration in a repository link the file there: a save writes the
// repository's file and leaves the link as it is.
TEST(SettingsFileWrite, SavesThroughALinkToARegularFileAndKeepsTheLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(u"repository/Mopsel.conf"_s);
    const QString link = dir.filePath(u"config/Mopsel.conf"_s);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"repository"_s)));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"config"_s)));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nsoundEffects=true\n");
    }
    ASSERT_TRUE(QFile::link(target, link));
    {
        AppSettings settings(AppSettings::openStore(link));
        EXPECT_TRUE(settings.soundEffects());
        settings.setSoundEffects(false);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("soundEffects=false");
        }));
    }
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
}

// A FIFO in place of the settings file blocked the start for good (its reading
// never returned), and the save renamed its temporary file over whatever a link led to, a
// device included. Neither the file nor what it leads to is opened or replaced: the run starts
// from the defaults, kept in a private file, and says so.
TEST(SettingsFileWrite, AFifoOrSocketInPlaceOfTheFileIsNeverOpenedNorReplaced)
{
    struct Case
    {
        const char *name;
        // Makes the odd file in `dir`; returns the settings path to open.
        std::function<QString(const QTemporaryDir &)> make;
        // What must still be at its place afterwards.
        std::function<bool(const QString &path)> intact;
        const char *found;
    };
    QLocalServer server;
    const Case cases[] = {
        { "fifo",
          [](const QTemporaryDir &dir) {
              const QString path = dir.filePath(u"Mopsel.conf"_s);
              return makeFifo(path) ? path : QString();
          },
          [](const QString &path) { return isFifo(path) && !isLink(path); }, "is a FIFO" },
        { "link to a fifo",
          [](const QTemporaryDir &dir) {
              const QString path = dir.filePath(u"Mopsel.conf"_s);
              const QString fifo = dir.filePath(u"elsewhere"_s);
              return makeFifo(fifo) && QFile::link(fifo, path) ? path : QString();
          },
          [](const QString &path) { return isLink(path) && isFifo(path); }, "is a link to a FIFO" },
        { "fifo as its lock",
          [](const QTemporaryDir &dir) {
              const QString path = dir.filePath(u"Mopsel.conf"_s);
              return makeFifo(path + u".lock"_s) ? path : QString();
          },
          [](const QString &path) { return isFifo(path + u".lock"_s) && !QFile::exists(path); },
          "is a FIFO" },
        { "socket",
          [&server](const QTemporaryDir &dir) {
              const QString path = dir.filePath(u"Mopsel.conf"_s);
              return server.listen(path) ? path : QString();
          },
          [](const QString &path) {
              struct stat info
              {
              };
              return ::lstat(QFile::encodeName(path).constData(), &info) == 0
                  && S_ISSOCK(info.st_mode);
          },
          "is a socket" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = c.make(dir);
        ASSERT_FALSE(path.isEmpty());
        test::LogCapture log;
        QString standIn;
        {
            AppSettings settings(AppSettings::openStore(path));
            standIn = settings.store().fileName();
            EXPECT_NE(standIn, path);
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.found) + u", not a regular file"_s))
                << qPrintable(log.text());
            EXPECT_TRUE(
                log.contains(u"this run starts from the default settings, kept in "_s + standIn))
                << qPrintable(log.text());
            EXPECT_TRUE(settings.soundEffects());
            settings.setSoundEffects(false);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QFile file(standIn);
                return file.open(QIODevice::ReadOnly)
                    && file.readAll().contains("soundEffects=false");
            }));
            EXPECT_FALSE(settings.soundEffects());
        }
        EXPECT_TRUE(c.intact(path));
        // The stand-in goes with the run.
        EXPECT_FALSE(QFile::exists(standIn));
        server.close();
    }
}
