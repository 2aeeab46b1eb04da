// SPDX-License-Identifier: GPL-3.0-or-later
// Copies the database cannot take for a while (another program's lock, a full disk) wait in the
// order they came, within a bound in bytes, with the moves to the top made meanwhile, and are
// written once it takes writes again, with the times they were made; what still waits at quit is
// kept for the next start.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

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

// Regression: a copy that waited for the lock was stored with the time it was written, so
// copies made over minutes of a lock all read "now", and a paste made meanwhile ended below them.
// Each keeps the time it was made and its place among the moves made meanwhile, in the list and
// in the database alike.
TEST_F(CapturesDuringALock, EachWaitingCopyKeepsTheTimeItWasMade)
{
    HistoryModel &history = makeModel();
    const std::optional<HistoryModel::AddOutcome> before
        = history.add(CapturedContent::text(u"before the lock"_s), {});
    ASSERT_TRUE(before);
    const double start = clock;
    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    clock = start + 10;
    history.addInBackground(CapturedContent::text(u"one\n  二"_s), {}, {});
    clock = start + 20;
    history.bumpToTop(before->item);
    clock = start + 30;
    history.addInBackground(CapturedContent::text(u"two"_s), {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.waitingCaptureCount() == 2; }, 30000))
        << log.text().toStdString();

    clock = start + 100;
    raw().exec(u"COMMIT;"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return history.captureWait() == CaptureWait::none && history.pendingCaptureCount() == 0;
        },
        30000))
        << log.text().toStdString();
    const QStringList expected { u"two"_s, u"before the lock"_s, u"one\n  二"_s };
    EXPECT_EQ(storedContents(storage(), history.items()), expected);
    QList<double> times;
    for (const ClipboardItem &item : history.items())
        times.append(column(item.id, "created_at").toDouble());
    EXPECT_EQ(times, (QList<double> { start + 30, start + 20, start + 10 }));
    // The database reads back in the same order.
    m_model.reset();
    EXPECT_EQ(storedContents(storage(), makeModel().items()), expected);
}

// Regression (a race): a paste's move refused by the lock was written after the lock with its own
// time, over the later time that a copy of the same text had given the row meanwhile, and after a
// restart the card stood lower than it had been shown. A move never puts a row below a newer move
// of it.
TEST_F(CapturesDuringALock, AMoveWrittenLateNeverPutsARowBelowANewerMoveOfIt)
{
    HistoryModel &history = makeModel();
    const std::optional<HistoryModel::AddOutcome> pasted
        = history.add(CapturedContent::text(u"pasted, then copied again"_s), {});
    ASSERT_TRUE(pasted);
    clock += 10;
    ASSERT_TRUE(history.add(CapturedContent::text(u"other"_s), {}));

    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    clock += 10;
    history.bumpToTop(pasted->item);
    clock += 10;
    const double copiedAt = clock;
    history.addInBackground(CapturedContent::text(u"pasted, then copied again"_s), {}, {});
    raw().exec(u"COMMIT;"_s);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return history.captureWait() == CaptureWait::none && history.pendingCaptureCount() == 0
                && history.waitingCaptureCount() == 0;
        },
        30000))
        << log.text().toStdString();
    // Whichever was written last.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return column(pasted->item.id, "created_at").toDouble() == copiedAt; }, 5000))
        << column(pasted->item.id, "created_at").toDouble() << " " << log.text().toStdString();
    EXPECT_EQ(history.items().first().id, pasted->item.id);
    EXPECT_EQ(history.items().first().createdAt, copiedAt);
    m_model.reset();
    EXPECT_EQ(makeModel().items().first().id, pasted->item.id);
}

// Regression: past the bound of what waits the oldest copies were dropped with a log line only,
// while the banner kept saying that what is copied is saved. The model counts them for the
// banner until the wait ends.
TEST_F(CapturesDuringALock, CopiesDroppedPastTheBoundAreCountedUntilTheWaitEnds)
{
    HistoryModel &history = makeModel();
    // Three waiting copies of 600 bytes each (their UTF-16 text) fit, a fourth does not.
    history.setWaitingByteBound(2000);
    QSignalSpy changes(&history, &HistoryModel::captureWaitChanged);
    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    for (const QChar letter : { u'a', u'b', u'c', u'd' })
        history.addInBackground(CapturedContent::text(QString(300, letter)), {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.waitingCaptureCount() == 3; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(history.droppedCaptureCount(), 1);
    EXPECT_GE(changes.size(), 2);

    raw().exec(u"COMMIT;"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.captureWait() == CaptureWait::none; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(history.droppedCaptureCount(), 0);
    EXPECT_EQ(storedContents(storage(), history.items()),
              (QStringList { QString(300, u'd'), QString(300, u'c'), QString(300, u'b') }));
    EXPECT_TRUE(log.contains(u"1 of the copies made while the database refused them could not be "
                             "kept"_s));
}

// What waits at quit (copies, a drop, a paste's move) is tried once more, kept in a file beside
// the database, and written in order with its own times at the next start; the file goes once
// they are in.
TEST_F(CapturesDuringALock, WhatWaitsAtQuitIsKeptAndWrittenAtTheNextStart)
{
    HistoryModel &history = makeModel();
    const std::optional<HistoryModel::AddOutcome> pasted
        = history.add(CapturedContent::text(u"pasted during the lock"_s), {});
    ASSERT_TRUE(pasted);
    const QString file = m_dir.filePath(u"dropped file.txt"_s);
    const double start = clock;
    LogCapture log;
    raw().exec(u"BEGIN EXCLUSIVE;"_s);
    clock = start + 10;
    history.addInBackground(CapturedContent::text(u"copied\n第二行"_s), {}, {});
    clock = start + 20;
    EXPECT_TRUE(
        history.addOrWait(CapturedContent::fileURLs({ QUrl::fromLocalFile(file) }), {}, {}).waits);
    clock = start + 30;
    history.bumpToTop(pasted->item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.waitingCaptureCount() == 2; }, 30000))
        << log.text().toStdString();
    EXPECT_EQ(history.unwrittenCopyCount(), 2);

    const QStringList folders { storage().baseDir(), m_dir.filePath(u"cache"_s) };
    history.keepWaitingWritesAtQuit(folders, 50);
    EXPECT_TRUE(log.contains(u"at quit, 2 copies and 1 move to the top could not be written (the "
                             "database is locked by another program): kept in "_s
                             + storage().baseDir() + u"/waiting-writes"_s))
        << log.text().toStdString();
    m_model.reset();
    raw().exec(u"COMMIT;"_s);

    HistoryModel &next = makeModel();
    int done = 0;
    next.takeKeptWrites(folders, [&](const std::optional<HistoryModel::AddOutcome> &outcome) {
        done += outcome ? 1 : 0;
    });
    ASSERT_TRUE(log.waitFor(u"the writes kept at the last quit are written"_s, 30000))
        << log.text().toStdString();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(storedContents(storage(), next.items()),
              (QStringList { u"pasted during the lock"_s, file, u"copied\n第二行"_s }));
    QList<double> times;
    for (const ClipboardItem &item : next.items())
        times.append(column(item.id, "created_at").toDouble());
    EXPECT_EQ(times, (QList<double> { start + 30, start + 20, start + 10 }));
    EXPECT_FALSE(QFile::exists(storage().baseDir() + u"/waiting-writes"_s));
}

} // namespace
} // namespace mopsel::test
