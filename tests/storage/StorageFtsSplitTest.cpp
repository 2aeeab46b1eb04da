// SPDX-License-Identifier: GPL-3.0-or-later
// A full-text lookup over a long history is read as several rowid ranges at once, on connections
// of their own: the answer must be the one query's, row for row and in its order, whatever the
// ids look like and whatever is committed meanwhile, and a failure of any range fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include "Core/Storage/Connection.h"
#include "Core/Storage/RangeReaders.h"
#include "Core/Storage/Statement.h"
#include "StorageFixture.h"

namespace mopsel {
namespace {

using test::RawDatabase;

class StorageFtsSplit : public test::StorageFixture
{
protected:
    void SetUp() override
    {
        test::StorageFixture::SetUp();
        open();
    }

    // Every split the storage may choose, down to ranges of a single id.
    static std::vector<Storage::FtsSplit> splits()
    {
        return { { .maxRanges = 2, .minRowsPerRange = 1 },
                 { .maxRanges = 3, .minRowsPerRange = 1 },
                 { .maxRanges = 4, .minRowsPerRange = 1 },
                 { .maxRanges = 4, .minRowsPerRange = 700 } };
    }

    QList<ItemId> singleQuery(const QStringList &terms)
    {
        storage().setFtsSplit({ .maxRanges = 1, .minRowsPerRange = 1 });
        return storage().ftsMatchIDList(terms);
    }
};

TEST_F(StorageFtsSplit, SplitLookupsAnswerAsTheSingleQuery)
{
    Storage &s = storage();
    s.transaction([&] {
        for (int i = 0; i < 3000; ++i) {
            QString text = i % 2 ? QStringLiteral("weekly report %1 entry").arg(i)
                                 : QStringLiteral("grocery list %1 entry").arg(i);
            if (i % 97 == 0)
                text += QStringLiteral(" 剪貼簿管理");
            if (i % 401 == 0)
                text += QStringLiteral(" she said \"hi there\" a-b* OR c:d NEAR(x)");
            if (i == 5 || i == 2999)
                text += QStringLiteral(" zebraquartz");
            addText(text, 1000.0 + i);
        }
    });

    struct Case
    {
        const char *name;
        QStringList terms;
        qsizetype atLeast;
    };
    const Case cases[] = {
        { "a rare word", { QStringLiteral("zebraquartz") }, 1 },
        { "a word in half the rows", { QStringLiteral("report") }, 900 },
        { "a word in every row", { QStringLiteral("entry") }, 1800 },
        { "three Chinese characters", { QStringLiteral("剪贴簿") }, 20 },
        { "two terms", { QStringLiteral("report"), QStringLiteral("簿管理") }, 5 },
        { "a quote typed as it is", { QStringLiteral("\"hi") }, 5 },
        { "operators typed as they are", { QStringLiteral("a-b*"), QStringLiteral("c:d") }, 5 },
        { "a parenthesis", { QStringLiteral("near(x") }, 5 },
        { "no match", { QStringLiteral("xylophone") }, 0 },
    };
    const auto checkEveryCase = [&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QList<ItemId> expected = singleQuery(c.terms);
            EXPECT_GE(expected.size(), c.atLeast);
            for (const Storage::FtsSplit &split : splits()) {
                SCOPED_TRACE(split.maxRanges);
                s.setFtsSplit(split);
                EXPECT_EQ(s.ftsMatchIDList(c.terms), expected);
            }
        }
    };
    // Gaps: a block and every third row of another stretch.
    RawDatabase raw(databasePath());
    ASSERT_TRUE(raw.exec(QStringLiteral("DELETE FROM items WHERE id BETWEEN 800 AND 1400;"
                                        "DELETE FROM items WHERE id > 2000 AND id % 3 = 0;")));
    {
        SCOPED_TRACE("with gaps");
        checkEveryCase();
    }
    // The newest rows far beyond the others: the ranges are mostly empty.
    ASSERT_TRUE(
        raw.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = 900000 WHERE name = 'items';")));
    addText(QStringLiteral("weekly report far away entry 剪貼簿管理"), 5000.0);
    addText(QStringLiteral("zebraquartz far away entry"), 5001.0);
    {
        SCOPED_TRACE("with far ids");
        checkEveryCase();
    }
}

// A capture committed on the capture worker's connection while the lookups run: every row in
// before a lookup began is in its answer, the answer stays in rowid order, and of the rows that
// arrive meanwhile it holds the oldest ones only, as one query would.
TEST_F(StorageFtsSplit, RowsCommittedDuringTheLookupAreNotLost)
{
    Storage &s = storage();
    s.transaction([&] {
        for (int i = 0; i < 2000; ++i)
            addText(QStringLiteral("note %1").arg(i), 1000.0 + i);
    });
    s.setFtsSplit({ .maxRanges = 4, .minRowsPerRange = 100 });

    std::atomic<qint64> newestCommitted { 0 };
    std::atomic<bool> stop { false };
    auto inserter = std::make_unique<Storage::Inserter>(s.databasePath());
    const quint64 openCount = s.openCount();
    std::thread capture([&] {
        for (int i = 0; !stop.load(); ++i) {
            const QString text = QStringLiteral("needle %1").arg(i);
            const Storage::NewItem item { .type = ItemType::text,
                                          .content = text,
                                          .preview = text,
                                          .hash = text,
                                          .createdAt = 5000.0 + i,
                                          .appBundleID = std::nullopt,
                                          .appName = std::nullopt };
            newestCommitted = inserter->insert(item, Storage::searchBlobOf(item), openCount).value;
        }
        inserter.reset();
    });
    const auto ascending = [](ItemId a, ItemId b) { return a.value < b.value; };
    qsizetype seen = 0;
    for (int run = 0; run < 40; ++run) {
        const qint64 before = newestCommitted.load();
        const QList<ItemId> ids = s.ftsMatchIDList({ QStringLiteral("needle") });
        EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend(), ascending));
        if (before > 0) {
            EXPECT_TRUE(!ids.isEmpty() && ids.last().value >= before) << before;
        }
        // The captures' ids follow each other, so the rows seen are one unbroken run.
        if (!ids.isEmpty()) {
            EXPECT_EQ(ids.last().value - ids.first().value + 1, ids.size());
        }
        seen = ids.size();
    }
    stop = true;
    capture.join();
    EXPECT_GT(seen, 0);
}

namespace {

// The threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Polls `done` for up to five seconds.
template<typename Done> bool eventually(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace

// Between searches the readers close their connections and end; the next split lookup starts
// them again and answers as before.
TEST_F(StorageFtsSplit, IdleReadersCloseTheirConnectionsAndTheNextLookupOpensThemAgain)
{
    Storage &s = storage();
    s.transaction([&] {
        for (int i = 0; i < 2000; ++i)
            addText(QStringLiteral("memo %1 %2").arg(i).arg(i % 3 ? u"plain" : u"marked"),
                    1000.0 + i);
    });
    const QList<ItemId> expected = singleQuery({ QStringLiteral("marked") });
    ASSERT_GT(expected.size(), 600);
    const int before = threadCount();

    s.setFtsSplit(
        { .maxRanges = 4, .minRowsPerRange = 1, .readersIdleEnd = std::chrono::milliseconds(100) });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(s.ftsMatchIDList({ QStringLiteral("marked") }), expected);
        EXPECT_TRUE(eventually([&] { return threadCount() <= before; }))
            << threadCount() << " threads, " << before << " before";
    }
}

// The readers themselves: one that ended when idle is started again by the next run and takes
// pieces on a connection opened again.
TEST_F(StorageFtsSplit, ReadersThatEndedWhenIdleTakePiecesAgain)
{
    const QByteArray path = QFile::encodeName(databasePath());
    sqlite::Connection own(path, SQLITE_OPEN_READWRITE, QStringLiteral("no db"));
    const int before = threadCount();
    sqlite::RangeReaders readers(path, 3, std::chrono::milliseconds(50));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> onReaders { 0 };
        std::vector<sqlite::RangeReaders::Piece> pieces;
        for (int i = 0; i < 8; ++i) {
            pieces.push_back([&](sqlite::Connection &db) {
                if (&db == &own) {
                    // Slow enough that the readers take pieces too.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return;
                }
                ++onReaders;
                sqlite::StatementUse use(db.cached("SELECT count(*) FROM items;"));
                ASSERT_TRUE(use.step());
            });
        }
        readers.run(std::move(pieces), own);
        EXPECT_GT(onReaders.load(), 0);
        EXPECT_TRUE(eventually([&] { return threadCount() == before; }))
            << threadCount() << " threads, " << before << " before";
    }
}

// A range fails (a page of the index is gone): the lookup fails, it does not answer with the
// other ranges' rows.
TEST_F(StorageFtsSplit, AFailingRangeFailsTheLookup)
{
    Storage &s = storage();
    RawDatabase raw(databasePath());
    // Small index pages, so that the list of rows of one trigram spans many of them.
    ASSERT_TRUE(
        raw.exec(QStringLiteral("INSERT INTO items_fts(items_fts, rank) VALUES('pgsz', 256);")));
    s.transaction([&] {
        for (int i = 0; i < 4000; ++i)
            addText(QStringLiteral("zzz"), 1000.0 + i);
    });
    ASSERT_TRUE(raw.exec(QStringLiteral("INSERT INTO items_fts(items_fts) VALUES('optimize');")));
    // "zzz" sorts after every other trigram of the rows ("zzz\n\n\nzzz"), so its list of rows
    // fills the last leaves of the one segment: the leaf a twelfth from the end holds rows of
    // the middle of the history, which the first quarter's range never reads.
    const QList<QVariantList> leaves = raw.rows(
        QStringLiteral("SELECT id FROM items_fts_data WHERE id > 10 AND ((id >> 31) & 63) = 0 "
                       "AND ((id >> 36) & 1) = 0 ORDER BY id;"));
    ASSERT_GT(leaves.size(), 60);
    const qint64 doomed = leaves.at(leaves.size() - leaves.size() / 12).first().toLongLong();
    ASSERT_TRUE(raw.exec(QStringLiteral("DELETE FROM items_fts_data WHERE id = %1;").arg(doomed)));
    const QString quarter = QStringLiteral(
        "SELECT count(*) FROM items_fts WHERE items_fts MATCH '\"zzz\"' AND rowid <= 1000;");
    ASSERT_EQ(raw.scalar(quarter).toLongLong(), 1000);

    test::StorageLogCapture log;
    s.setFtsSplit({ .maxRanges = 4, .minRowsPerRange = 1 });
    EXPECT_THROW(s.ftsMatchIDList({ QStringLiteral("zzz") }), StorageError);
    const QList<test::StorageLogCapture::Entry> entries = log.entries();
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [](const auto &entry) {
        return entry.type == QtCriticalMsg && entry.message.startsWith(u"ftsMatchIDs(terms:)");
    }));
    // The same page fails the single query too; the storage stays usable afterwards.
    s.setFtsSplit({ .maxRanges = 1, .minRowsPerRange = 1 });
    EXPECT_THROW(s.ftsMatchIDList({ QStringLiteral("zzz") }), StorageError);
    s.setFtsSplit({ .maxRanges = 4, .minRowsPerRange = 1 });
    EXPECT_EQ(s.ftsMatchIDList({ QStringLiteral("nothing here") }), QList<ItemId>());
}

// A piece that fails on a reader's own connection (a write refused by a read-only one) fails the
// run once every piece has ended, as a failure of the caller's piece would.
TEST_F(StorageFtsSplit, AFailureOnAReadersConnectionFailsTheRun)
{
    const QByteArray path = QFile::encodeName(databasePath());
    sqlite::Connection own(path, SQLITE_OPEN_READWRITE, QStringLiteral("no db"));
    sqlite::RangeReaders readers(path, 3, std::chrono::seconds(30));
    ASSERT_EQ(readers.size(), 3);
    std::atomic<int> onReaders { 0 };
    std::atomic<int> ended { 0 };
    std::vector<sqlite::RangeReaders::Piece> pieces;
    for (int i = 0; i < 8; ++i) {
        pieces.push_back([&](sqlite::Connection &db) {
            ++ended;
            if (&db == &own) {
                // Slow enough that the readers take pieces too.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return;
            }
            ++onReaders;
            db.exec("INSERT INTO categories (name, color) VALUES ('x', '#000000');");
        });
    }
    test::StorageLogCapture log;
    EXPECT_THROW(readers.run(std::move(pieces), own), StorageError);
    EXPECT_EQ(ended.load(), 8);
    EXPECT_GT(onReaders.load(), 0);
    // Not logged on the readers' threads: the caller logs what it rethrows.
    EXPECT_TRUE(log.entries().isEmpty());
}

} // namespace
} // namespace mopsel
