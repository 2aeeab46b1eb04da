// SPDX-License-Identifier: GPL-3.0-or-later
// The built program while another program holds the database's write lock, or while its disk is
// full: what the user copies meanwhile on the real clipboard waits, and is in the history once the
// lock goes; a paste's move to the top waits with it and a rename is refused, without the
// interface waiting on the lock. What still waits when the program is ended is kept and written
// at the next start, in order and with the times the copies were made.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "support/DatabaseLocker.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Seconds since 1970, as the history stores its times.
double wallNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A picture that compresses badly, so it takes room of its own.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A row of the history as the sqlite3 command reads it.
struct Row
{
    QString type;
    // The text, for texts.
    QString text;
    double createdAt = 0;
};

// A copy made during the test and the wall times around it: the row must carry a time between.
struct Made
{
    QString text; // "image" for the picture
    double notBefore = 0;
    double notAfter = 0;
};

class WaitRun : public test::ProgramRun
{
protected:
    QString databasePath() const { return path(u"data/Mopsel/mopsel.sqlite3"_s); }

    // The history, newest first as the panel shows it, texts whole (line breaks too).
    QList<Row> rows() const
    {
        QList<Row> found;
        const QStringList lines = sql(u"SELECT type || '|' || printf('%.6f', created_at) || '|' || "
                                      "hex(CASE WHEN type = 'text' THEN content ELSE '' END) FROM "
                                      "items WHERE in_history = 1 ORDER BY created_at DESC, id "
                                      "DESC;"_s)
                                      .split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList parts = line.split(u'|');
            if (parts.size() != 3)
                continue;
            found.append({ parts.at(0),
                           QString::fromUtf8(QByteArray::fromHex(parts.at(2).toLatin1())),
                           parts.at(1).toDouble() });
        }
        return found;
    }

    static QStringList shown(const QList<Row> &rows)
    {
        QStringList texts;
        for (const Row &row : rows)
            texts.append(row.type == u"text" ? row.text : row.type);
        return texts;
    }

    // Each made copy (newest first, as `rows`) stands at the top of the rows in that order, with a
    // time between the moments around its making.
    static void expectMade(const QList<Row> &rows, const QList<Made> &made)
    {
        ASSERT_GE(rows.size(), made.size()) << shown(rows).join(u", "_s).toStdString();
        for (qsizetype i = 0; i < made.size(); ++i) {
            SCOPED_TRACE(made.at(i).text.toStdString());
            EXPECT_EQ(shown(rows).at(i), made.at(i).text);
            EXPECT_GE(rows.at(i).createdAt, made.at(i).notBefore - 0.001);
            EXPECT_LE(rows.at(i).createdAt, made.at(i).notAfter + 0.001);
        }
    }

    // Ends the program with SIGTERM, as a log-out does.
    void terminateProgram()
    {
        m_program.terminate();
        ASSERT_TRUE(m_program.waitForFinished(30000));
        m_log += m_program.readAllStandardError();
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    }
};

class CaptureWaitRun : public WaitRun
{
protected:
    QList<QProcess *> extraProcesses() override { return { &m_locker.process() }; }

    void lockDatabase() { m_locker.lock(databasePath()); }
    void unlockDatabase() { m_locker.unlock(); }

    test::DatabaseLocker m_locker;
};

TEST_F(CaptureWaitRun, CopiesMadeWhileAnotherProgramLocksTheDatabaseAreAllKept)
{
    launch();
    copy(u"before the lock"_s);
    lockDatabase();

    // Each copy is taken before the next replaces it on the clipboard: the first tells why it
    // waits, the others join it.
    putOnClipboard("first while locked");
    ASSERT_TRUE(waitForLog("captures wait: the database is locked by another program", 30000))
        << log().constData();
    putOnClipboard("second while locked");
    ASSERT_TRUE(waitForLogCount("a copy waits for the database", 1, 30000)) << log().constData();
    putOnClipboard("third while locked");
    ASSERT_TRUE(waitForLogCount("a copy waits for the database", 2, 30000)) << log().constData();
    EXPECT_EQ(history(), QStringList { u"before the lock"_s });

    unlockDatabase();
    const QStringList expected { u"third while locked"_s, u"second while locked"_s,
                                 u"first while locked"_s, u"before the lock"_s };
    EXPECT_TRUE(QTest::qWaitFor([&] { return history() == expected; }, 30000))
        << history().join(u", "_s).toStdString() << "\n"
        << log().constData();
    EXPECT_TRUE(waitForLog("the database takes writes again", 10000)) << log().constData();
    EXPECT_FALSE(log().contains("insert failed"));
    EXPECT_FALSE(log().contains("dropped"));
}

// Regression: a copy of something already in the history moved its item with a write on the
// GUI thread's connection, which stalled the panel on the lock and then failed. It waits in line
// like any copy, and moves the item up once the lock goes.
TEST_F(CaptureWaitRun, ACopyOfAnItemInTheHistoryWaitsAndThenMovesItUp)
{
    launch();
    copy(u"older"_s);
    copy(u"newer"_s);
    lockDatabase();

    putOnClipboard("older");
    ASSERT_TRUE(waitForLog("captures wait: the database is locked by another program", 30000))
        << log().constData();
    EXPECT_EQ(history(), (QStringList { u"newer"_s, u"older"_s }));

    unlockDatabase();
    const QStringList expected { u"older"_s, u"newer"_s };
    EXPECT_TRUE(QTest::qWaitFor([&] { return history() == expected; }, 30000))
        << history().join(u", "_s).toStdString() << "\n"
        << log().constData();
    EXPECT_TRUE(waitForLog("the database takes writes again", 10000)) << log().constData();
    EXPECT_FALSE(log().contains("touch(id:date:) failed"));
}

// Regression: a term signal while copies waited for the lock ended the program with all of them
// lost, and a waiting copy got the time it was written, not the time it was made. What waits at
// the signal (texts, a picture, a paste's move to the top) is kept and written at the next
// start, in the order made and with the times made.
TEST_F(CaptureWaitRun, WhatWaitsAtATermSignalIsWrittenAtTheNextStartWithItsTimes)
{
    launch();
    copy(u"before the lock"_s);
    copy(u"pasted during the lock"_s);
    copy(u"newest before the lock"_s);
    lockDatabase();

    QList<Made> made;
    const auto makeCopy = [&](const QString &name, const QByteArray &bytes, const QString &target,
                              const QByteArray &taken, qsizetype count) {
        Made copy { name, wallNow(), 0 };
        putOnClipboard(bytes, target);
        ASSERT_TRUE(waitForLogCount(taken, count, 30000)) << log().constData();
        copy.notAfter = wallNow();
        made.prepend(copy);
    };
    makeCopy(u"first while locked\n    an indented second line"_s,
             "first while locked\n    an indented second line", {},
             "captures wait: the database is locked by another program", 1);
    makeCopy(u"第二筆：鎖住時複製的中文"_s, u"第二筆：鎖住時複製的中文"_s.toUtf8(), {},
             "a copy waits for the database", 1);
    makeCopy(u"image"_s, noisePng(64), u"image/png"_s, "a copy waits for the database", 2);
    EXPECT_EQ(history(),
              (QStringList { u"newest before the lock"_s, u"pasted during the lock"_s,
                             u"before the lock"_s }));

    // The second card pasted: its move to the top (made before the other program reads the
    // clipboard) waits behind the copies, without holding the panel on the lock.
    openPanel();
    Made paste { u"pasted during the lock"_s, wallNow(), 0 };
    keys({ u"Right"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted() == QStringList { paste.text }; }, 10000))
        << log().constData();
    paste.notAfter = wallNow();
    made.prepend(paste);

    terminateProgram();
    EXPECT_TRUE(log().contains("at quit, 3 copies and 1 move to the top could not be written (the "
                               "database is locked by another program): kept in"))
        << log().constData();
    EXPECT_TRUE(QFile::exists(path(u"data/Mopsel/waiting-writes"_s)));

    unlockDatabase();
    launch();
    EXPECT_TRUE(waitForLog("the writes kept at the last quit are written", 30000))
        << log().constData();
    const QList<Row> after = rows();
    expectMade(after, made);
    EXPECT_EQ(shown(after).mid(made.size()),
              (QStringList { u"newest before the lock"_s, u"before the lock"_s }));
    EXPECT_FALSE(QFile::exists(path(u"data/Mopsel/waiting-writes"_s)));
    EXPECT_FALSE(log().contains("insert failed"));
}

// Regression: a rename during a lock waited out the lock on the interface's connection, showed the
// generic banner and kept the new title only until the next start. It is refused at once with a
// message that names the lock, nothing changes, and once the lock goes it is written.
TEST_F(CaptureWaitRun, ARenameDuringALockIsRefusedAndWrittenOnceItGoes)
{
    launch();
    copy(u"a card to name"_s);
    lockDatabase();

    openPanel();
    keys({ u"ctrl+r"_s });
    typeText(u"kept title"_s);
    keys({ u"Return"_s });
    ASSERT_TRUE(waitForLog("rename refused: the database is locked by another program", 10000))
        << log().constData();
    EXPECT_FALSE(log().contains("updateTitle(id:title:) failed")) << log().constData();
    keys({ u"Escape"_s });
    ASSERT_TRUE(waitForLog("panel hidden", 10000)) << log().constData();
    unlockDatabase();
    EXPECT_EQ(sql(u"SELECT ifnull(title, '-') FROM items;"_s), u"-"_s);

    openPanel();
    keys({ u"ctrl+r"_s });
    typeText(u"kept title"_s);
    keys({ u"Return"_s });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT ifnull(title, '-') FROM items;"_s) == u"kept title"; }, 10000))
        << log().constData();
}

// A count run by hand, not in the suite (another test covers the same road with a few copies):
// many copies made while another program holds the database, the program ended with SIGTERM
// while the lock still holds, and started again once it is gone. It prints how many of the
// copies are in the history, in the order made and each with its own time.
// Run it on an X display as scripts/run-tests.sh runs them, with the test binary's
// --gtest_also_run_disabled_tests --gtest_filter='*ManyCopiesThroughALock*'.
TEST_F(CaptureWaitRun, DISABLED_ManyCopiesThroughALockAndATermSignalAreCounted)
{
    constexpr int copies = 33;
    launch();
    copy(u"before the lock"_s);
    lockDatabase();

    // Each copy is taken (the program says it waits) before the next replaces it on the
    // clipboard: the first tells why it waits, the others join it.
    QList<Made> made;
    for (int n = 1; n <= copies; ++n) {
        const QString text = u"copy %1 during the lock\n    第 %1 筆，縮排的第二行"_s.arg(n);
        Made copy { text, wallNow(), 0 };
        putOnClipboard(text.toUtf8());
        ASSERT_FALSE(HasFatalFailure());
        const bool taken = n == 1
            ? waitForLog("captures wait: the database is locked by another program", 30000)
            : waitForLogCount("a copy waits for the database", n - 1, 30000);
        ASSERT_TRUE(taken) << log().constData();
        copy.notAfter = wallNow();
        made.prepend(copy);
    }
    QElapsedTimer quitting;
    quitting.start();
    terminateProgram();
    const qint64 quitMs = quitting.elapsed();
    unlockDatabase();
    launch();
    ASSERT_TRUE(waitForLog("the writes kept at the last quit are written", 60000))
        << log().constData();

    const QList<Row> after = rows();
    qsizetype inOrderWithTime = 0;
    for (qsizetype i = 0; i < made.size() && i < after.size(); ++i) {
        const bool same = shown(after).at(i) == made.at(i).text
            && after.at(i).createdAt >= made.at(i).notBefore - 0.001
            && after.at(i).createdAt <= made.at(i).notAfter + 0.001;
        if (!same)
            break;
        ++inOrderWithTime;
    }
    std::printf("copies made during the lock: %lld; after SIGTERM (the quit took %lld ms) and a "
                "restart, in the history in order with their own times: %lld\n",
                qlonglong(made.size()), qlonglong(quitMs), qlonglong(inOrderWithTime));
    EXPECT_EQ(inOrderWithTime, made.size()) << shown(after).join(u" | "_s).toStdString();
    EXPECT_EQ(shown(after).value(made.size()), u"before the lock"_s);
}

// The data folder on a small file system of its own that fills up, the cache folder elsewhere.
class FullDiskRun : public WaitRun
{
protected:
    void SetUp() override
    {
        WaitRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_data = path(u"data/Mopsel"_s);
        ASSERT_TRUE(QDir().mkpath(m_data));
        if (::mount("tmpfs", QFile::encodeName(m_data).constData(), "tmpfs", 0, "size=4m,mode=0700")
            != 0)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): "
                         << std::strerror(errno);
        m_mounted = true;
    }

    void TearDown() override
    {
        WaitRun::TearDown();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_data).constData(), MNT_DETACH);
    }

    QProcessEnvironment withCache() const
    {
        QProcessEnvironment env = environment();
        env.insert(u"XDG_CACHE_HOME"_s, path(u"cache"_s));
        return env;
    }

    void fillDisk()
    {
        QFile filler(m_data + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        while (filler.write("x", 1) == 1 && filler.flush()) { }
    }

    QString m_data;
    bool m_mounted = false;
};

// Regression: everything that waited for room on a full disk was lost when the program ended. It
// is kept in the cache folder (the data disk has no room for it) and written at the next start,
// once there is room again.
TEST_F(FullDiskRun, WhatWaitsForRoomAtATermSignalIsKeptInTheCacheFolder)
{
    launch(withCache());
    copy(u"stored before the disk filled"_s);
    fillDisk();

    QList<Made> made;
    const auto makeCopy = [&](const QString &name, const QByteArray &bytes, const QString &target,
                              const QByteArray &taken, qsizetype count) {
        Made copy { name, wallNow(), 0 };
        putOnClipboard(bytes, target);
        ASSERT_TRUE(waitForLogCount(taken, count, 30000)) << log().constData();
        copy.notAfter = wallNow();
        made.prepend(copy);
    };
    makeCopy(QString(256 * 1024, u'a'), QByteArray(256 * 1024, 'a'), {},
             "captures wait: the disk is full", 1);
    makeCopy(u"image"_s, noisePng(300), u"image/png"_s, "a copy waits for the database", 1);

    terminateProgram();
    const QString kept = path(u"cache/Mopsel/waiting-writes"_s);
    const QByteArray line = "at quit, 2 copies and 0 moves to the top could not be written (the "
                            "disk is full): kept in "
        + kept.toUtf8();
    EXPECT_TRUE(log().contains(line)) << log().constData();
    ASSERT_TRUE(QFile::exists(kept));

    ASSERT_TRUE(QFile::remove(m_data + u"/filler"_s));
    launch(withCache());
    EXPECT_TRUE(waitForLog("the writes kept at the last quit are written", 30000))
        << log().constData();
    const QList<Row> after = rows();
    expectMade(after, made);
    EXPECT_EQ(shown(after).mid(made.size()), QStringList { u"stored before the disk filled"_s });
    EXPECT_FALSE(QFile::exists(kept));
}

} // namespace
} // namespace mopsel
