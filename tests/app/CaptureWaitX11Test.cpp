// SPDX-License-Identifier: GPL-3.0-or-later
// The built program while another program holds the database's write lock: what the user copies
// meanwhile on the real clipboard waits, and is in the history once the lock goes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class CaptureWaitRun : public test::ProgramRun
{
protected:
    QList<QProcess *> extraProcesses() override { return { &m_locker }; }

    QString databasePath() const { return path(u"data/Mopsel/mopsel.sqlite3"_s); }

    // Whether a writer other than the locker is refused at once.
    bool writeLocked() const
    {
        QProcess probe;
        probe.start(u"sqlite3"_s, { databasePath(), u"BEGIN IMMEDIATE; ROLLBACK;"_s });
        return probe.waitForFinished(10000) && probe.exitCode() != 0;
    }

    // The sqlite3 command holds an exclusive transaction until its input ends.
    void lockDatabase()
    {
        m_locker.start(u"sqlite3"_s, { databasePath() });
        ASSERT_TRUE(m_locker.waitForStarted(5000));
        m_locker.write("BEGIN EXCLUSIVE;\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return writeLocked(); }, 10000));
    }

    void unlockDatabase()
    {
        m_locker.write("COMMIT;\n");
        m_locker.closeWriteChannel();
        ASSERT_TRUE(m_locker.waitForFinished(10000));
        EXPECT_EQ(m_locker.exitCode(), 0) << m_locker.readAllStandardError().constData();
    }

    QProcess m_locker;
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

} // namespace
} // namespace mopsel
