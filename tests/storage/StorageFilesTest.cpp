// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "StorageFixture.h"

namespace mopsel {
namespace {

using test::permissionsOf;
using test::RawDatabase;

// Runs the storage against real files and a real SQLite database and checks that rows,
// attachments, trash and full-text index stay in step. The fixture opens a storage for each test
// and its helpers add rows with or without an owned file. Tests then delete, undo, clear or prune,
// and look at the result both through the storage and from outside, by reading files or using a
// second database connection. The last test manages its own storage, because it moves the database
// file away and opens it again.
class StorageFilesAndRetention : public test::StorageFixture
{
protected:
    // The base set-up has to run before open(); the tests use storage() straight away without
    // opening it themselves.
    void SetUp() override
    {
        test::StorageFixture::SetUp();
        open();
    }

    // A stored image item with a real attachment file.
    ClipboardItem addImage(const QByteArray &png, double createdAt = 1000.0)
    {
        ClipboardItem item;
        item.type = ItemType::image;
        // The file is written first because the path it returns becomes the row's content.
        item.content = storage().writeFile(png, u"png");
        item.preview = QStringLiteral("Image 1×1");
        // The hash is built from the bytes in hex, so "png-1" gives "image-706e672d31". Different
        // bytes give different hashes; a test that adds the same bytes twice would repeat one.
        item.hash = QStringLiteral("image-") + QString::fromLatin1(png.toHex());
        item.createdAt = createdAt;
        // The returned id completes the local item, which then mirrors the row and can be handed
        // to deleteItems or reinsert without being fetched.
        item.id = storage().insert({ .type = item.type,
                                     .content = item.content,
                                     .preview = item.preview,
                                     .hash = item.hash,
                                     .createdAt = item.createdAt,
                                     .appBundleID = std::nullopt,
                                     .appName = std::nullopt });
        return item;
    }

    // A stored item whose content names a file the storage does not own.
    ClipboardItem addImageAt(const QString &path)
    {
        ClipboardItem item;
        item.type = ItemType::image;
        item.content = path;
        item.preview = QStringLiteral("Image");
        // The path doubles as the hash, so items added for different paths also differ in their
        // hash.
        item.hash = path;
        item.createdAt = 1000.0;
        item.id = storage().insert({ .type = item.type,
                                     .content = path,
                                     .preview = item.preview,
                                     .hash = path,
                                     .createdAt = 1000.0,
                                     .appBundleID = std::nullopt,
                                     .appName = std::nullopt });
        return item;
    }

    // The trash keeps an attachment's file name, so only the last path component is needed to find
    // it there.
    QString trashPath(const ClipboardItem &item) const
    {
        return QDir(storage_const().trashDir()).filePath(QFileInfo(item.content).fileName());
    }
    // Gives trashPath, a const method, read-only access to the storage.
    const Storage &storage_const() const { return *m_storage; }

    static double daysAgo(int days)
    {
        // Times are seconds since the epoch with a fraction. Thirty-one days ago is now less 31 ×
        // 86400 = 2678400 seconds.
        return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - days * 86400.0;
    }
};

// A failed assertion here returns from this helper only; the calling test is marked as failed but
// runs on. Truncate drops whatever the file held before.
void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both read as empty bytes. Comparing with non-empty bytes
// therefore also proves that the file exists.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(StorageFilesAndRetention, WritesPrivateFilesUnderNewNames)
{
    const QString first = storage().writeFile("same bytes", u"png");
    const QString second = storage().writeFile("same bytes", u"rtf");
    // Equal bytes get two separate files, so deleting one item cannot take away the attachment of
    // another.
    EXPECT_NE(first, second);
    for (const QString &path : { first, second }) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), storage().filesDir());
        // Read and write for the owner, nothing for group and others.
        EXPECT_EQ(permissionsOf(path), 0600);
        EXPECT_EQ(readBytes(path), QByteArray("same bytes"));
        // A UUID in its upper-case form: 36 characters with hyphens.
        const QString base = QFileInfo(path).completeBaseName();
        EXPECT_EQ(base.size(), 36);
        EXPECT_EQ(base, base.toUpper());
    }
    // The extension is passed without its dot; writeFile puts the dot in.
    EXPECT_TRUE(first.endsWith(u".png"));
    EXPECT_TRUE(second.endsWith(u".rtf"));
}

TEST_F(StorageFilesAndRetention, DeleteMovesAttachmentsToTheTrashAndUndoBringsThemBack)
{
    Storage &s = storage();
    const ItemId text = addText(QStringLiteral("just text"));
    ClipboardItem image = addImage("png-1");
    // A file of the same name already in the trash is replaced.
    ASSERT_TRUE(QDir().mkpath(s.trashDir()));
    writeFileBytes(trashPath(image), "stale");

    // One call takes a row without a file and a row with one. The image's bytes must then be in
    // the trash in place of "stale".
    s.deleteItems({ *fetchById(text), image });
    EXPECT_FALSE(fetchById(text));
    EXPECT_FALSE(QFileInfo::exists(image.content));
    EXPECT_EQ(readBytes(trashPath(image)), QByteArray("png-1"));
    // Only the text row holds this word, so an empty answer shows that the delete reached the
    // full-text index too.
    EXPECT_TRUE(s.ftsMatchIDs({ QStringLiteral("just") }).isEmpty());

    // These fields are changed on the local item after its row is gone. The comparison with the
    // fetched row below can succeed only if reinsert writes them all instead of falling back to
    // defaults.
    image.title = QStringLiteral("Holiday");
    image.pinned = true;
    image.pinOrder = 3;
    image.sortOrder = -2;
    image.mediaMeta = QStringLiteral("{\"storeURL\":\"x\"}");
    s.reinsert(image);
    EXPECT_EQ(readBytes(image.content), QByteArray("png-1"));
    EXPECT_FALSE(QFileInfo::exists(trashPath(image)));
    EXPECT_EQ(fetchById(image.id), image);
    // The new title must be searchable at once, and the lower-case query finds "Holiday".
    EXPECT_EQ(s.ftsMatchIDs({ QStringLiteral("holiday") }), QSet<ItemId>({ image.id }));
}

TEST_F(StorageFilesAndRetention, ClosedForARestoreEveryCallFailsWithItsOwnKindAndNothingIsWritten)
{
    Storage &s = storage();
    const ItemId text = addText(QStringLiteral("kept"));
    const ClipboardItem image = addImage("png-1");
    // Fetched while the storage is open, since reads are refused as well once it is closed.
    const ClipboardItem textItem = *fetchById(text);
    // Lists both folders in one go, so a file that was added, removed or moved to the trash
    // changes the result.
    const auto folderNow = [&] {
        return QDir(s.filesDir()).entryList(QDir::Files) + QDir(s.trashDir()).entryList(QDir::Files);
    };
    const QStringList before = folderNow();
    s.close();

    // Reads, row writes and file operations are all covered. A new public call that touches the
    // database or the folders belongs in this list as well.
    const std::pair<const char *, std::function<void()>> calls[] = {
        { "fetchAll", [&] { s.fetchAll(10); } },
        { "insert", [&] { s.insert(Storage::NewItem {}); } },
        { "updateTitle", [&] { s.updateTitle(text, QStringLiteral("t")); } },
        { "writeFile", [&] { s.writeFile("bytes", u"png"); } },
        { "deleteItems", [&] { s.deleteItems({ image }); } },
        { "reinsert", [&] { s.reinsert(textItem); } },
        { "clearHistory", [&] { s.clearHistory({ textItem, image }); } },
        { "pruneOverflow", [&] { s.pruneOverflow(1); } },
        { "emptyTrash", [&] { s.emptyTrash(); } },
    };
    // Capture begins after close(), so only messages from the refused calls and what follows them
    // are examined.
    test::StorageLogCapture log;
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call();
            // Reached only when the call returned normally. ADD_FAILURE lets the loop go on, so
            // one run reports every call that fails to throw.
            ADD_FAILURE() << "no error";
        } catch (const StorageError &error) {
            EXPECT_TRUE(error.isClosedForRestore()) << error.toString().toStdString();
            EXPECT_EQ(error.message(), QStringLiteral("db is closed for restore"));
        }
    }
    // writeFile must refuse before it creates a file, and deleteItems before it moves one.
    EXPECT_EQ(folderNow(), before);
    for (const auto &entry : log.lines())
        EXPECT_NE(entry.type, QtCriticalMsg) << entry.message.toStdString();

    s.reopen();
    // The two rows from the start are still there, and the refused insert added no third.
    EXPECT_EQ(s.fetchAll(10).size(), 2);
}

TEST_F(StorageFilesAndRetention, UndoKeepsAFileInPlaceAndRestoresARowWithoutItsFile)
{
    Storage &s = storage();
    ClipboardItem inPlace = addImage("kept");
    // Deleting through a separate connection bypasses the storage, so the row goes while its file
    // stays in "files".
    RawDatabase(databasePath())
        .exec(QStringLiteral("DELETE FROM items WHERE id = %1").arg(inPlace.id.value));
    ASSERT_TRUE(QDir().mkpath(s.trashDir()));
    writeFileBytes(trashPath(inPlace), "other");
    // Both folders now hold a file of this name. The one in place wins, and the trash copy "other"
    // must not overwrite it.
    s.reinsert(inPlace);
    EXPECT_EQ(readBytes(inPlace.content), QByteArray("kept"));

    ClipboardItem lost = addImage("lost");
    s.deleteItems({ lost });
    s.emptyTrash();
    // Emptying removes the trash folder itself, not just its contents.
    EXPECT_FALSE(QFileInfo::exists(s.trashDir()));
    // The attachment is gone for good, yet the undo must not throw: the row comes back and names a
    // file that does not exist.
    s.reinsert(lost);
    EXPECT_FALSE(QFileInfo::exists(lost.content));
    EXPECT_TRUE(fetchById(lost.id));
}

TEST_F(StorageFilesAndRetention, ReinsertOverATakenIdFailsButTheFileIsBack)
{
    Storage &s = storage();
    ClipboardItem image = addImage("png");
    s.deleteItems({ image });
    // Another row takes the freed id behind the storage's back, so the insert inside reinsert
    // meets a primary key conflict.
    RawDatabase(databasePath())
        .exec(QStringLiteral("INSERT INTO items (id, type, hash, created_at, preview, content) "
                             "VALUES (%1, 'text', 'h', 1, 'p', 'c')")
                  .arg(image.id.value));
    try {
        s.reinsert(image);
        FAIL() << "expected a StorageError";
    } catch (const StorageError &error) {
        EXPECT_EQ(error.kind(), StorageError::Kind::Step);
        EXPECT_EQ(error.primaryCode(), 19); // SQLITE_CONSTRAINT
    }
    // The failed insert does not undo the file's return from the trash, so the bytes are in
    // "files" although the image's row is not.
    EXPECT_EQ(readBytes(image.content), QByteArray("png"));
}

// Rows name files by path; only files inside "files" may ever be moved or removed through them.
TEST_F(StorageFilesAndRetention, FilesOutsideTheAttachmentFolderAreNeverTouched)
{
    Storage &s = storage();
    const QDir base(baseDir());
    ASSERT_TRUE(base.mkpath(QStringLiteral("files-evil")));
    const QString outside = base.filePath(QStringLiteral("victim.png"));
    const QString sibling = base.filePath(QStringLiteral("files-evil/victim.png"));
    writeFileBytes(outside, "outside");
    writeFileBytes(sibling, "sibling");
    const QString link = QDir(s.filesDir()).filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(outside, link));

    // Three ways a stored path can lead out of "files": a parent step, a sibling folder whose name
    // starts the same, and a link placed inside the folder.
    const QList<ClipboardItem> items = {
        addImageAt(s.filesDir() + QStringLiteral("/../victim.png")),
        addImageAt(sibling),
        addImageAt(link),
    };
    s.deleteItems(items);
    // The rows themselves still go; only the file operation is skipped.
    EXPECT_TRUE(s.fetchAll(100).isEmpty());
    EXPECT_EQ(readBytes(outside), QByteArray("outside"));
    EXPECT_EQ(readBytes(sibling), QByteArray("sibling"));
    // isSymLink looks at the link and not at its target, so this shows that the link too was left
    // where it was.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const ClipboardItem old = addImageAt(s.filesDir() + QStringLiteral("/../victim.png"));
    // Forty days is past the limit of thirty, so the row takes the pruning path. That path removes
    // files for good instead of moving them to the trash, and it needs the same containment rule.
    s.touch(old.id, daysAgo(40));
    EXPECT_EQ(s.pruneExpired(30).deleted, QList<ItemId>({ old.id }));
    EXPECT_EQ(readBytes(outside), QByteArray("outside"));
}

TEST_F(StorageFilesAndRetention, ClearHistoryKeepsPinnedAndFiledItems)
{
    Storage &s = storage();
    const CategoryId category = s.insertCategory({ .name = QStringLiteral("C"),
                                                   .colorHex = QStringLiteral("#68B5F5"),
                                                   .sortOrder = 0 })
                                    .id;
    const ClipboardItem image = addImage("img", 10.0);
    const ItemId pinned = addText(QStringLiteral("pinned"), 20.0);
    const ItemId filed = addText(QStringLiteral("filed"), 30.0);
    const ItemId plain = addText(QStringLiteral("plain"), 40.0);
    s.updatePinned(pinned, true);
    s.updateCategory(filed, category);

    const Storage::PassResult result = s.clearHistory(s.fetchAll(100));
    // A filed row is marked as out of the history and kept, a pinned row appears in neither list,
    // and the rest are deleted. The deleted ids run newest first: plain at 40, then the image at
    // 10.
    EXPECT_EQ(result.marked, QList<ItemId>({ filed }));
    EXPECT_EQ(result.deleted, QList<ItemId>({ plain, image.id }));
    // Clearing puts attachments in the trash, where an undo can find them, unlike the pruning
    // passes.
    EXPECT_TRUE(QFileInfo::exists(trashPath(image)));
    EXPECT_TRUE(fetchById(pinned));
    EXPECT_FALSE(fetchById(filed)->inHistory);

    EXPECT_EQ(s.clearHistory({}), Storage::PassResult());
}

// The rows of a delete go in one statement, and the full-text index stays right: a few are taken
// out of it one by one, most by rebuilding it from the rows that stay, its delete trigger taken
// away for the delete and put back as it was. Either way the index finds what stays and nothing
// that went, passes its own check, and finds the rows an undo writes back; the texts the undo
// needs were read before anything went.
TEST_F(StorageFilesAndRetention, DeletesOfAFewAndOfMostRowsKeepTheFullTextIndexRight)
{
    Storage &s = storage();
    // A second connection to the same database sees what the storage has committed and can run the
    // index check independently.
    RawDatabase raw(databasePath());
    const QString trigger
        = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'items_fts_ad';");
    const QVariant triggerBefore = raw.scalar(trigger);
    // Without this, a missing trigger would give two invalid values below, and they would compare
    // as equal.
    ASSERT_TRUE(triggerBefore.isValid());
    struct Case
    {
        const char *name;
        qsizetype deleted;
    };
    // Three of ten rows should be the small share and nine of ten the large one, so that both ways
    // of updating the index run. If the switching point moves, check that these numbers still lie
    // on either side of it.
    const Case cases[] = { { "a few of many", 3 }, { "most of them", 9 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ItemId> ids;
        for (int i = 0; i < 10; ++i) {
            ids.append(addText(
                QStringLiteral("zebra note %1\n第二行 鯨魚 %1\n").arg(i).repeated(40), 1000.0 + i));
        }
        const QList<ClipboardItem> all = s.fetchAll(100);
        Storage::DeleteWrites writes;
        // Begins with all ten ids and loses each one chosen for deletion, so it ends as the exact
        // answer expected from the search: seven ids in the first case, one in the second.
        QSet<ItemId> staying(ids.cbegin(), ids.cend());
        for (const ClipboardItem &item : all) {
            if (writes.deleted.size() == c.deleted)
                break;
            writes.deleted.append(item);
            // Asks for the stored texts of this row; applyDeletes returns them keyed by id, one
            // entry for each deleted row here.
            writes.keepTexts.append(item.id);
            staying.remove(item.id);
        }

        const QHash<ItemId, Storage::StoredTexts> texts = s.applyDeletes(writes);
        EXPECT_EQ(texts.size(), c.deleted);
        EXPECT_EQ(s.ftsMatchIDs({ QStringLiteral("zebra") }), staying);
        // FTS5 takes its commands as inserts into the column named like the table. This one adds
        // no row, and the statement fails if the index is inconsistent.
        EXPECT_TRUE(raw.exec(
            QStringLiteral("INSERT INTO items_fts(items_fts) VALUES('integrity-check');")));
        EXPECT_EQ(raw.scalar(trigger), triggerBefore);

        Storage::RestoreWrites back;
        for (ClipboardItem item : std::as_const(writes.deleted)) {
            // The undo writes the texts that applyDeletes returned, converted from UTF-8, and not
            // those the listed item carried. All ten rows must then match "zebra" again.
            item.content = ItemText::fromUtf8(texts.value(item.id).content);
            item.preview = ItemText::fromUtf8(texts.value(item.id).preview);
            back.reinserted.append(item);
        }
        s.applyRestore(back);
        EXPECT_EQ(s.ftsMatchIDs({ QStringLiteral("zebra") }),
                  QSet<ItemId>(ids.cbegin(), ids.cend()));
        EXPECT_TRUE(raw.exec(
            QStringLiteral("INSERT INTO items_fts(items_fts) VALUES('integrity-check');")));
        // Empties the table so that the next case again works with ten rows; leftovers would shift
        // the share being deleted and add ids to the search result.
        s.applyDeletes({ .deleted = s.fetchAll(100) });
    }
}

TEST_F(StorageFilesAndRetention, PruneByAgeDeletesOldRowsAndTheirFilesForGood)
{
    Storage &s = storage();
    const CategoryId category = s.insertCategory({ .name = QStringLiteral("C"),
                                                   .colorHex = QStringLiteral("#68B5F5"),
                                                   .sortOrder = 0 })
                                    .id;
    // The ages lie a day on either side of the limit of 30, so the time the test takes to run
    // cannot change the outcome.
    const ClipboardItem old = addImage("old", daysAgo(31));
    const ClipboardItem oldFiled = addImage("filed", daysAgo(31));
    const ClipboardItem oldPinned = addImage("pinned", daysAgo(31));
    const ClipboardItem recent = addImage("recent", daysAgo(29));
    s.updateCategory(oldFiled.id, category);
    s.updatePinned(oldPinned.id, true);

    // A limit of zero days turns pruning by age off; it does not mean that everything has expired.
    EXPECT_EQ(s.pruneExpired(0), Storage::PassResult());
    const Storage::PassResult result = s.pruneExpired(30);
    // Of the three old rows, the filed one only leaves the history, the plain one is deleted, and
    // the pinned one is in neither list.
    EXPECT_EQ(result.marked, QList<ItemId>({ oldFiled.id }));
    EXPECT_EQ(result.deleted, QList<ItemId>({ old.id }));
    EXPECT_FALSE(QFileInfo::exists(old.content));
    // Pruned attachments skip the trash, so this pass cannot be undone from there.
    EXPECT_FALSE(QFileInfo::exists(trashPath(old)));
    for (const ClipboardItem &kept : { oldFiled, oldPinned, recent })
        EXPECT_TRUE(QFileInfo::exists(kept.content));
    EXPECT_FALSE(fetchById(oldFiled.id)->inHistory);
    EXPECT_TRUE(fetchById(oldPinned.id));
}

TEST_F(StorageFilesAndRetention, PruneByCountKeepsTheNewestWithTiesBrokenById)
{
    Storage &s = storage();
    const ItemId a = addText(QStringLiteral("a"), 10.0);
    const ItemId b = addText(QStringLiteral("b"), 20.0);
    const ItemId c = addText(QStringLiteral("c"), 20.0);
    const ItemId d = addText(QStringLiteral("d"), 30.0);
    const ItemId e = addText(QStringLiteral("e"), 40.0);
    const ItemId pinned = addText(QStringLiteral("pinned"), 1.0);
    s.updatePinned(pinned, true);

    // Zero means no limit on the count, not an empty history.
    EXPECT_EQ(s.pruneOverflow(0), Storage::PassResult());
    // Newest first, the unpinned rows are e (40), d (30), c (20), b (20) and a (10). A limit of
    // three keeps e, d and c. The pinned row is older than all of them but is neither counted nor
    // deleted.
    const Storage::PassResult result = s.pruneOverflow(3);
    // b and c share a time; b, the smaller id, counts as older.
    EXPECT_EQ(result.deleted, QList<ItemId>({ b, a }));
    EXPECT_TRUE(result.marked.isEmpty());
    for (ItemId kept : { c, d, e, pinned })
        EXPECT_TRUE(fetchById(kept));
}

TEST_F(StorageFilesAndRetention, PruneByCountCountsOnlyUnpinnedHistoryRows)
{
    // The count pass takes the history's size as the table's size less the rows outside it, so
    // every kind of row outside it must be subtracted exactly once: a miscount would delete
    // history rows the limit keeps, or keep rows past it.
    Storage &s = storage();
    QList<ItemId> history;
    // These times, 100 to 103, are later than those of all the rows below, so a row outside the
    // history that was wrongly taken in would be the first to be deleted.
    for (int i = 0; i < 4; ++i)
        history.append(addText(QStringLiteral("history %1").arg(i), 100.0 + i));
    const ItemId pinned = addText(QStringLiteral("pinned"), 1.0);
    s.updatePinned(pinned, true);
    const ItemId filedOut = addText(QStringLiteral("filed, out of history"), 2.0);
    s.markRemovedFromHistory(filedOut);
    const ItemId pinnedOut = addText(QStringLiteral("pinned, out of history"), 3.0);
    s.updatePinned(pinnedOut, true);
    // This row is outside the history for two reasons. The table holds nine rows, five of them
    // outside, which leaves four; subtracting this one twice would give three, and the "one over"
    // case would delete nothing.
    s.markRemovedFromHistory(pinnedOut);
    // Flags written by something else than this program: not 0 or 1, or not integers.
    const ItemId odd = addText(QStringLiteral("odd flags"), 4.0);
    const ItemId oddText = addText(QStringLiteral("odd text flag"), 5.0);
    {
        RawDatabase raw(databasePath());
        // Tests such as "pinned = 1" or "in_history = 0" would miss these values, so the
        // subtraction and the choice of rows to delete must agree on how they read them.
        raw.exec(QStringLiteral("UPDATE items SET in_history = 2, pinned = -1 WHERE id = %1;")
                     .arg(odd.value));
        raw.exec(QStringLiteral("UPDATE items SET pinned = 'yes' WHERE id = %1;")
                     .arg(oddText.value));
    }
    const QList<ItemId> outside = { pinned, filedOut, pinnedOut, odd, oddText };
    // Counts the row in SQL, so the answer does not depend on how the storage reads the odd flags.
    const auto rowExists = [&](ItemId id) {
        return RawDatabase(databasePath(), true)
                   .scalar(QStringLiteral("SELECT count(*) FROM items WHERE id = %1;")
                               .arg(id.value))
                   .toInt()
            == 1;
    };

    struct Case
    {
        const char *name;
        int maxItems;
        QList<ItemId> deleted; // newest first
    };
    // The cases run in order on the same rows and build on each other. Limits 5 and 4 delete
    // nothing, limit 3 removes the oldest of four, and limit 1 removes two of the remaining three,
    // leaving only the last.
    const Case cases[] = {
        { "limit above the history", 5, {} },
        { "limit equal to the history", 4, {} },
        { "one over", 3, { history.at(0) } },
        { "two more", 1, { history.at(2), history.at(1) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Storage::PassResult result = s.pruneOverflow(c.maxItems);
        EXPECT_EQ(result.deleted, c.deleted);
        EXPECT_TRUE(result.marked.isEmpty());
        for (ItemId kept : outside)
            EXPECT_TRUE(rowExists(kept)) << kept.value;
    }
    EXPECT_TRUE(rowExists(history.at(3)));
}


// A database file moved away while its connection is open leaves its write-ahead log at the old
// path, holding the rows not yet folded into the file. The new database made at that path, while
// the program runs or at its next start, must not read that log as its own: the log is set aside,
// and with the moved file it still gives every row back.
TEST(StorageMovedAway, ANewDatabaseAtTheOldPathSetsTheOldLogAsideWithItsRows)
{
    const QStringList folded { QStringLiteral("第一行\n第二行：剪貼簿"),
                               QStringLiteral("line one\n\tline two\n") };
    const QStringList onlyInTheLog { QStringLiteral("still in the log\nover two lines"),
                                     QStringLiteral("日誌裡的最後一筆 🐶") };
    // Both routes must give the same result: a running storage that notices the loss, and a new
    // storage that finds an old log beside no database.
    for (const bool restart : { false, true }) {
        SCOPED_TRACE(restart ? "at the next start" : "while the program runs");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString database = data + QStringLiteral("/mopsel.sqlite3");
        auto storage = std::make_unique<Storage>(data);
        const auto add = [&](const QString &text) {
            storage->insert({ .type = ItemType::text,
                              .content = text,
                              .preview = text.left(500),
                              .hash = QStringLiteral("hash-") + text,
                              .createdAt = 1000.0,
                              .appBundleID = std::nullopt,
                              .appName = std::nullopt });
        };
        for (const QString &text : folded)
            add(text);
        // Copies the log into the database file and cuts the log to zero length. From here on the
        // log holds only what is added next, which separates the two groups of rows.
        storage->exec("PRAGMA wal_checkpoint(TRUNCATE);");
        for (const QString &text : onlyInTheLog)
            add(text);
        // If the later rows had already been folded into the file, the rest of the test would
        // prove nothing.
        ASSERT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0);

        // The user moves the file away while the program runs.
        const QString moved = dir.filePath(QStringLiteral("elsewhere/mopsel.sqlite3"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        // Only the main file moves. The open connection keeps using it under its new name, while
        // the log stays behind at the old path.
        ASSERT_TRUE(QFile::rename(database, moved));

        test::StorageLogCapture log;
        if (restart) {
            // The old storage must be destroyed first. Assigning alone would build the new one
            // while the old still held its connection, which is not a restart.
            storage.reset();
            storage = std::make_unique<Storage>(data);
        } else {
            ASSERT_TRUE(storage->databaseFileVanished());
            storage->recreateVanishedDatabase();
        }
        // The new database starts empty; rows showing up here would mean that the old log had been
        // read into it.
        EXPECT_TRUE(storage->fetchAll(100).isEmpty());
        const QStringList setAside = QDir(data).entryList(
            { QStringLiteral("mopsel.sqlite3-wal.set-aside-*") }, QDir::Files);
        // An assertion that stops the test, because first() below needs an entry in the list.
        ASSERT_EQ(setAside.size(), 1) << QDir(data).entryList().join(u' ').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("set aside as ") + data + u'/' + setAside.first()))
            << log.text().toStdString();
        // Closes the new database before the files are copied and opened elsewhere.
        storage.reset();

        // The moved file with the set-aside log beside it: every row.
        const QString recovered = dir.filePath(QStringLiteral("recovered.sqlite3"));
        ASSERT_TRUE(QFile::copy(moved, recovered));
        // SQLite looks for a log under the database's full name plus "-wal", so the copy has to be
        // renamed to match the recovered file before that file is opened.
        ASSERT_TRUE(
            QFile::copy(data + u'/' + setAside.first(), recovered + QStringLiteral("-wal")));
        test::RawDatabase rows(recovered);
        QStringList contents;
        for (const QVariantList &row : rows.rows(QStringLiteral("SELECT content FROM items ORDER BY id")))
            contents.append(row.value(0).toString());
        // Ids follow the order of insertion, so the two folded rows come first and the two from
        // the log after them. A missing log would leave only the first two.
        EXPECT_EQ(contents, folded + onlyInTheLog);
    }
}

} // namespace
} // namespace mopsel
