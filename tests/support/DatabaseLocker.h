// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTest>

namespace mopsel::test {

// Another program holding the database: the sqlite3 command keeps an exclusive transaction open
// until its input ends.
class DatabaseLocker
{
public:
    // Whether a writer other than the locker is refused at once.
    static bool writeLocked(const QString &databasePath)
    {
        QProcess probe;
        probe.start(QStringLiteral("sqlite3"),
                    { databasePath, QStringLiteral("BEGIN IMMEDIATE; ROLLBACK;") });
        return probe.waitForFinished(10000) && probe.exitCode() != 0;
    }

    void lock(const QString &databasePath)
    {
        m_process.start(QStringLiteral("sqlite3"), { databasePath });
        ASSERT_TRUE(m_process.waitForStarted(5000));
        m_process.write("BEGIN EXCLUSIVE;\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return writeLocked(databasePath); }, 10000));
    }

    void unlock()
    {
        m_process.write("COMMIT;\n");
        m_process.closeWriteChannel();
        ASSERT_TRUE(m_process.waitForFinished(10000));
        EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().constData();
    }

    // For the run's list of processes to end when a test stops half-way.
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

} // namespace mopsel::test
