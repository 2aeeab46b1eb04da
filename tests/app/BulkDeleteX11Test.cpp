// SPDX-License-Identifier: GPL-3.0-or-later
// The built program deleting a whole history on its bulk writer (MOPSEL_BULK_ROWS makes a delete
// of more than a few rows take that road, and an undo write batches of a few more), asked while
// another program holds the database's write lock, so that the delete is sure to be still
// waiting when the next keys come: the interface answers them meanwhile, a copy made meanwhile
// is kept, and once the lock goes the rows are deleted, then brought back by Ctrl+Z as they were
// stored.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "support/DatabaseLocker.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

constexpr int kRows = 60;

class BulkDeleteRun : public test::ProgramRun
{
protected:
    QList<QProcess *> extraProcesses() override { return { &m_locker.process() }; }

    QString databasePath() const { return path(u"data/Mopsel/mopsel.sqlite3"_s); }

    // Notes of several lines with Chinese in them, one in ten pinned, three filed in a category,
    // the oldest first, one second apart up to a minute ago.
    void seedHistory()
    {
        launch();
        stopProgram();
        const QString seed = uR"(
INSERT INTO categories (name, color, sort_order) VALUES ('Work', '#68B5F5', 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, preview, content, pinned,
                   pin_order, category_id, in_history, search_blob)
SELECT 'text', printf('%064d', i), strftime('%s', 'now') - 60 - %1 + i, 'org.example.Editor',
       'Editor', t, t, i % 10 = 0, -i, CASE WHEN i % 20 = 5 THEN 1 END, 1,
       lower(t) || char(10) || char(10) || 'editor' || char(10) || lower(t)
FROM (SELECT i, 'Note ' || i || char(10) || '會議記錄：第 ' || i || ' 行' || char(10)
                || substr('the quick brown fox jumps over the lazy dog ', 1 + i % 7) AS t FROM n);
)"_s.arg(kRows);
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
    }

    // The seeded rows as stored.
    QString seededRows() const
    {
        return sql(u"SELECT id, hex(content), hex(preview), created_at, pinned, pin_order, "
                   "category_id, in_history FROM items WHERE id <= %1 ORDER BY id;"_s.arg(kRows));
    }
    int seededInHistory() const
    {
        return sql(u"SELECT count(*) FROM items WHERE id <= %1 AND in_history = 1;"_s.arg(kRows))
            .toInt();
    }

    void lockDatabase() { m_locker.lock(databasePath()); }
    void unlockDatabase() { m_locker.unlock(); }

    test::DatabaseLocker m_locker;
};

TEST_F(BulkDeleteRun, AWholeHistoryDeleteWaitsForTheDatabaseWhileTheKeysAreAnswered)
{
    seedHistory();
    ASSERT_FALSE(HasFatalFailure());
    const QString stored = seededRows();
    QProcessEnvironment env = environment();
    env.insert(u"MOPSEL_BULK_ROWS"_s, u"8"_s);
    launch(env);
    openPanel();
    lockDatabase();
    ASSERT_FALSE(HasFatalFailure());

    const qsizetype deletedAt = log().size();
    keys({ u"ctrl+a"_s, u"Delete"_s });
    const QByteArray asked
        = "deleting " + QByteArray::number(kRows) + " item(s) on the bulk writer";
    ASSERT_TRUE(waitForLog(asked, 20000, deletedAt)) << log().constData();
    ASSERT_TRUE(waitForLog("panel notes bulk work: deleting " + QByteArray::number(kRows), 20000,
                           deletedAt))
        << log().constData();

    // While the delete waits for the database: the hot key hides the panel and shows it again,
    // typed text reaches the search (which finds the pinned and filed notes, all that is left),
    // and a copy waits in line.
    const qsizetype waitingAt = log().size();
    pressHotKey();
    ASSERT_TRUE(waitForLog("panel hidden", 20000, waitingAt)) << log().constData();
    openPanel();
    const qsizetype typedAt = log().size();
    typeText(u"note"_s);
    const QByteArray found = "search shows " + QByteArray::number(kRows / 10 + 3) + " card(s)";
    ASSERT_TRUE(waitForLog(found, 20000, typedAt)) << log().constData();
    putOnClipboard("copied while the delete waits");
    ASSERT_TRUE(waitForLog("captures wait: the database is locked by another program", 30000))
        << log().constData();
    EXPECT_EQ(seededInHistory(), kRows);

    unlockDatabase();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seededInHistory() == 0; }, 60000))
        << seededInHistory() << " rows left in the history\n"
        << log().constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return history().contains(u"copied while the delete waits"_s); }, 30000))
        << log().constData();
    EXPECT_EQ(sql(u"SELECT count(*) FROM items WHERE id <= %1;"_s.arg(kRows)).toInt(),
              kRows / 10 + 3);

    // Escape ends the search; Ctrl+Z brings every row back, batch by batch.
    const qsizetype undoneAt = log().size();
    keys({ u"Escape"_s, u"ctrl+z"_s });
    const QByteArray restored = QByteArray::number(kRows) + " item(s) restored by the bulk writer";
    ASSERT_TRUE(waitForLog(restored, 60000, undoneAt)) << log().constData();
    EXPECT_EQ(seededRows(), stored);
    EXPECT_TRUE(history().contains(u"copied while the delete waits"_s));
    EXPECT_FALSE(log().contains("delete(items:) failed"));

    // The full-text index kept the rows' entries through the delete: typed text finds every
    // note again, and the index matches the rows.
    const qsizetype searchedAt = log().size();
    typeText(u"note"_s);
    ASSERT_TRUE(waitForLog("search shows " + QByteArray::number(kRows) + " card(s)", 20000,
                           searchedAt))
        << log().constData();
    int exitCode = 0;
    const QString checked
        = sql(u"INSERT INTO items_fts(items_fts) VALUES('integrity-check');"_s, &exitCode);
    EXPECT_EQ(exitCode, 0) << checked.toStdString();
    EXPECT_EQ(sql(u"SELECT count(*) FROM fts_stale_rows;"_s).toInt(), 0);
}

} // namespace
} // namespace mopsel
