// SPDX-License-Identifier: GPL-3.0-or-later
// Copies the database cannot take for a while (another program's lock, a full disk) wait in the
// order they came, within a bound in bytes, and are written once it takes writes again.
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "Core/Panel/CaptureBacklog.h"
#include "HistoryFixture.h"
#include "support/StoredTexts.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Past the bound the oldest copies go first, the log says how many each time, and what is left
// comes out oldest first.
TEST(CaptureBacklogBound, DropsTheOldestPastTheBoundAndKeepsTheOrder)
{
    int retries = 0;
    CaptureBacklog<QString> backlog([&] { ++retries; }, 100);
    LogCapture log;
    backlog.holdFront(u"first"_s, 40, CaptureWait::locked);
    backlog.append(u"second"_s, 40);
    EXPECT_EQ(backlog.size(), 2);
    EXPECT_TRUE(log.messages(QtWarningMsg).isEmpty());

    backlog.append(u"third"_s, 40);
    EXPECT_EQ(backlog.bytes(), 80);
    EXPECT_EQ(log.messagesWith(u"dropped"_s),
              QStringList { u"1 waiting copy dropped, the oldest: the copies waiting for the "
                            "database may hold 100 bytes"_s });
    // One large copy pushes out the two before it.
    backlog.append(u"fourth"_s, 90);
    backlog.append(u"fifth"_s, 10);
    EXPECT_EQ(backlog.size(), 2);
    ASSERT_EQ(log.messagesWith(u"dropped"_s).size(), 2);
    EXPECT_TRUE(log.messagesWith(u"dropped"_s).last().startsWith(u"2 waiting copies dropped"_s));

    // Still refused: the oldest goes back to the front, after a longer wait each time.
    EXPECT_FALSE(backlog.retryDue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return retries == 1; }, 10000));
    EXPECT_TRUE(backlog.retryDue());
    QString tried = backlog.takeFront();
    EXPECT_EQ(tried, u"fourth"_s);
    const int delay = backlog.retryDelayMs();
    backlog.holdFront(std::move(tried), 90, CaptureWait::locked);
    EXPECT_GT(backlog.retryDelayMs(), delay);
    EXPECT_FALSE(backlog.retryDue());

    // Written at last: the rest follow at once, and the wait ends with the last one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return retries == 2; }, 10000));
    QStringList written;
    written.append(backlog.takeFront());
    EXPECT_FALSE(backlog.noteWritten());
    EXPECT_EQ(backlog.cause(), CaptureWait::locked);
    EXPECT_TRUE(backlog.retryDue());
    written.append(backlog.takeFront());
    EXPECT_TRUE(backlog.noteWritten());
    EXPECT_EQ(backlog.cause(), CaptureWait::none);
    EXPECT_EQ(written, (QStringList { u"fourth"_s, u"fifth"_s }));
    EXPECT_EQ(backlog.retryDelayMs(), CaptureBacklog<QString>::firstRetryMs);
}

using CapturesDuringALock = HistoryFixture;

// Another connection holds the database's write lock: every copy made meanwhile waits, the
// model says why, and once the lock goes they are all in the history, in the order copied.
TEST_F(CapturesDuringALock, WaitAndAreWrittenInOrderOnceTheLockGoes)
{
    HistoryModel &history = makeModel();
    ASSERT_TRUE(history.add(CapturedContent::text(u"before the lock"_s), {}));
    QSignalSpy causes(&history, &HistoryModel::captureWaitChanged);
    QList<std::optional<HistoryModel::AddOutcome>> outcomes;
    const auto record
        = [&](const std::optional<HistoryModel::AddOutcome> &outcome) { outcomes.append(outcome); };

    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    const QStringList copies { u"one"_s, u"two"_s, u"three"_s };
    for (const QString &text : copies)
        history.addInBackground(CapturedContent::text(text), {}, record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.waitingCaptureCount() == 3; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(history.captureWait(), CaptureWait::locked);
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_TRUE(outcomes.isEmpty());
    // One line tells why, whatever the number of copies and tries.
    EXPECT_EQ(log.countAtLeast(QtWarningMsg), 1) << log.text().toStdString();
    EXPECT_TRUE(log.containsStart(u"captures wait: the database is locked by another program"_s));

    raw().exec(u"COMMIT;"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3; }, 30000))
        << log.text().toStdString();
    const QStringList newestFirst = storedContents(storage(), history.items());
    EXPECT_EQ(newestFirst, (QStringList { u"three"_s, u"two"_s, u"one"_s, u"before the lock"_s }));
    EXPECT_EQ(rowCount(), 4);
    EXPECT_EQ(history.waitingCaptureCount(), 0);
    EXPECT_EQ(history.captureWait(), CaptureWait::none);
    EXPECT_FALSE(history.databaseUnavailable());
    ASSERT_EQ(causes.size(), 2);
    EXPECT_EQ(causes.at(0).at(0).value<CaptureWait>(), CaptureWait::locked);
    EXPECT_EQ(causes.at(1).at(0).value<CaptureWait>(), CaptureWait::none);
}

// A copy of something already in the history moves that item to the top: during a lock it waits
// like any copy, and neither the list nor the row moves until it is written.
TEST_F(CapturesDuringALock, ADuplicateWaitsAndMovesToTheTopOnceTheLockGoes)
{
    HistoryModel &history = makeModel();
    const std::optional<HistoryModel::AddOutcome> older
        = history.add(CapturedContent::text(u"older"_s), {});
    ASSERT_TRUE(older);
    clock += 10;
    const std::optional<HistoryModel::AddOutcome> newer
        = history.add(CapturedContent::text(u"newer"_s), {});
    ASSERT_TRUE(newer);
    QList<std::optional<HistoryModel::AddOutcome>> outcomes;

    clock += 10;
    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    history.addInBackground(CapturedContent::text(u"older"_s), {},
                            [&](const std::optional<HistoryModel::AddOutcome> &outcome) {
                                outcomes.append(outcome);
                            });
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.waitingCaptureCount() == 1; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(history.captureWait(), CaptureWait::locked);
    EXPECT_EQ(history.items().first().id, newer->item.id);

    raw().exec(u"COMMIT;"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }, 30000))
        << log.text().toStdString();
    ASSERT_TRUE(outcomes.first());
    EXPECT_EQ(outcomes.first()->kind, HistoryModel::AddOutcome::Kind::deduped);
    EXPECT_EQ(history.items().first().id, older->item.id);
    EXPECT_EQ(history.items().first().createdAt, clock);
    EXPECT_EQ(column(older->item.id, "created_at").toDouble(), clock);
    EXPECT_EQ(rowCount(), 2);
    EXPECT_FALSE(history.databaseUnavailable());
}

// A paste moves its item to the top: during a lock the list moves at once, the row once the lock
// goes, and the move is not lost.
TEST_F(CapturesDuringALock, AMoveToTheTopAfterAPasteIsWrittenOnceTheLockGoes)
{
    HistoryModel &history = makeModel();
    const std::optional<HistoryModel::AddOutcome> older
        = history.add(CapturedContent::text(u"older"_s), {});
    ASSERT_TRUE(older);
    clock += 10;
    ASSERT_TRUE(history.add(CapturedContent::text(u"newer"_s), {}));
    const double before = column(older->item.id, "created_at").toDouble();

    clock += 10;
    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    history.bumpToTop(older->item);
    EXPECT_EQ(history.items().first().id, older->item.id);
    EXPECT_EQ(history.captureWait(), CaptureWait::locked);
    EXPECT_TRUE(log.containsStart(u"moves to the top wait: the database is locked"_s))
        << log.text().toStdString();

    raw().exec(u"COMMIT;"_s);
    EXPECT_EQ(column(older->item.id, "created_at").toDouble(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.captureWait() == CaptureWait::none; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(column(older->item.id, "created_at").toDouble(), clock);
    EXPECT_FALSE(history.databaseUnavailable());
}

} // namespace
} // namespace mopsel::test
