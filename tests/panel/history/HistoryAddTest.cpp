// SPDX-License-Identifier: GPL-3.0-or-later
// Recording captures: de-duplication, new items with their attachments, the moves to the top.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/SearchText.h"
#include "HistoryFixture.h"
#include "support/StoredTexts.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class HistoryAdd : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
    }

    const SourceApp editor { u"org.kde.kate"_s, u"Kate"_s };
    const SourceApp browser { u"firefox"_s, u"Firefox"_s };
};

TEST_F(HistoryAdd, DuplicatesMoveToTheTopAndKeepTheirFirstSource)
{
    struct Case
    {
        const char *name;
        std::function<void(ClipboardItem &)> prepare; // the state of the existing item
        bool atTop;
    };
    const Case cases[] = {
        { "plain history item below the top", [](ClipboardItem &) {}, false },
        { "item already at the top", [](ClipboardItem &) {}, true },
        { "pinned item that left the history",
          [](ClipboardItem &item) {
              item.pinned = true;
              item.inHistory = false;
          },
          false },
        { "filed item that left the history",
          [](ClipboardItem &item) {
              item.categoryID = CategoryId { 4 };
              item.inHistory = false;
          },
          false },
    };
    qint64 nextId = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardItem existing = textItem(nextId, u"copied twice"_s, 500);
        existing.hash = ContentHasher::hash(CapturedContent::text(u"copied twice"_s));
        existing.setAppBundleID(editor.appBundleID);
        existing.setAppName(editor.appName);
        c.prepare(existing);
        seed(existing);
        seed(textItem(nextId + 1, u"other"_s, c.atTop ? 100 : 900));
        const qint64 rowsBefore = rowCount();
        HistoryModel &history = makeModel();
        QSignalSpy changed(&history, &HistoryModel::itemsChanged);
        clock = 2000;

        const auto outcome = history.add(CapturedContent::text(u"copied twice"_s), browser);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::deduped);
        EXPECT_EQ(history.items().first().id, existing.id);
        EXPECT_EQ(outcome->item, history.items().first());
        EXPECT_EQ(outcome->item.createdAt, 2000);
        EXPECT_TRUE(outcome->item.inHistory);
        EXPECT_EQ(outcome->item.appName(), u"Kate"_s);
        EXPECT_EQ(outcome->item.pinned, existing.pinned);
        EXPECT_EQ(outcome->item.categoryID, existing.categoryID);
        EXPECT_EQ(changed.count(), 2); // taken out, put back on top
        EXPECT_EQ(rowCount(), rowsBefore);
        EXPECT_EQ(column(existing.id, "created_at").toDouble(), 2000);
        EXPECT_EQ(column(existing.id, "in_history").toLongLong(), 1);
        EXPECT_EQ(column(existing.id, "app_name").toString(), u"Kate"_s);
        raw().exec(u"DELETE FROM items;"_s);
        nextId += 2;
    }
}

TEST_F(HistoryAdd, NewTextAndLinksKeepTheTextAndATrimmedPreview)
{
    HistoryModel &history = makeModel();
    clock = 1234.5;
    const auto outcome = history.add(CapturedContent::text(u"\n\n  hello  "_s), editor);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::inserted);
    const ClipboardItem &item = outcome->item;
    EXPECT_EQ(item, history.items().first());
    EXPECT_EQ(item.type, ItemType::text);
    // The list holds none of a plain text; the row holds it and its preview.
    EXPECT_TRUE(item.contentIsHead);
    EXPECT_TRUE(item.content.isEmpty());
    EXPECT_TRUE(item.preview.isEmpty());
    EXPECT_EQ(column(item.id, "content").toString(), u"\n\n  hello  "_s);
    EXPECT_EQ(column(item.id, "preview").toString(), u"hello"_s);
    EXPECT_EQ(item.createdAt, 1234.5);
    EXPECT_EQ(item.appBundleID(), u"org.kde.kate"_s);
    EXPECT_TRUE(item.inHistory);
    EXPECT_FALSE(item.pinned);
    EXPECT_EQ(column(item.id, "created_at").toDouble(), 1234.5);
    EXPECT_EQ(column(item.id, "search_blob").toString(), u"hello\n\nkate\n\n\n  hello  "_s);

    const QString longText = u"\n\n"_s + QString(600, u'x');
    const auto longItem = history.add(CapturedContent::text(longText), {});
    EXPECT_EQ(column(longItem->item.id, "content").toString(), longText);
    EXPECT_EQ(column(longItem->item.id, "preview").toString(), QString(500, u'x'));
    EXPECT_TRUE(longItem->item.contentIsHead);
    EXPECT_TRUE(longItem->item.content.isEmpty());
    EXPECT_TRUE(column(longItem->item.id, "app_name").isNull());

    // A link holds its address whole.
    const auto fileLink = history.add(CapturedContent::text(u"file:///home/me/notes.txt"_s), {});
    EXPECT_EQ(fileLink->item.type, ItemType::url);
    EXPECT_FALSE(fileLink->item.contentIsHead);
    EXPECT_EQ(fileLink->item.content, u"file:///home/me/notes.txt"_s);
    EXPECT_EQ(fileLink->item.preview, u"file:///home/me/notes.txt"_s);
}

TEST_F(HistoryAdd, CleanedLinksDeduplicateWithTheirCleanForm)
{
    HistoryModel &history = makeModel();
    const auto tracked
        = history.add(CapturedContent::text(u"  https://example.com/a?utm_source=x&id=7  "_s), {});
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->item.type, ItemType::url);
    EXPECT_EQ(tracked->item.content, u"https://example.com/a?id=7"_s);
    EXPECT_EQ(tracked->item.hash,
              ContentHasher::hash(CapturedContent::text(u"https://example.com/a?id=7"_s)));
    const auto clean = history.add(CapturedContent::text(u"https://example.com/a?id=7"_s), {});
    EXPECT_EQ(clean->kind, HistoryModel::AddOutcome::Kind::deduped);
    EXPECT_EQ(clean->item.id, tracked->item.id);

    // Without tracking parameters a link is stored exactly as captured.
    const auto spaced = history.add(CapturedContent::text(u" https://example.com/b "_s), {});
    EXPECT_EQ(spaced->item.content, u" https://example.com/b "_s);
    EXPECT_EQ(spaced->item.preview, u"https://example.com/b"_s);

    settings().setCleanTrackingParams(false);
    const auto uncleaned
        = history.add(CapturedContent::text(u"https://example.com/a?utm_source=x&id=7"_s), {});
    EXPECT_EQ(uncleaned->kind, HistoryModel::AddOutcome::Kind::inserted);
    EXPECT_EQ(uncleaned->item.content, u"https://example.com/a?utm_source=x&id=7"_s);
}

TEST_F(HistoryAdd, FilesAreStoredInFileManagerOrder)
{
    HistoryModel &history = makeModel();
    const QList<QUrl> urls
        = { QUrl::fromLocalFile(u"/tmp/x/b10.txt"_s), QUrl::fromLocalFile(u"/tmp/x/b9.txt"_s),
            QUrl::fromLocalFile(u"/tmp/x/A.txt"_s) };
    const auto first = history.add(CapturedContent::fileURLs(urls), {});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->item.type, ItemType::file);
    EXPECT_EQ(first->item.content, u"/tmp/x/A.txt\n/tmp/x/b9.txt\n/tmp/x/b10.txt"_s);
    EXPECT_EQ(first->item.preview, u"A.txt\nb9.txt\nb10.txt"_s);

    // Another capture order is another capture, stored the same way.
    const auto second
        = history.add(CapturedContent::fileURLs({ urls.at(2), urls.at(1), urls.at(0) }), {});
    EXPECT_EQ(second->kind, HistoryModel::AddOutcome::Kind::inserted);
    EXPECT_NE(second->item.id, first->item.id);
    EXPECT_EQ(second->item.content, first->item.content);
    EXPECT_EQ(second->item.preview, first->item.preview);
}

TEST_F(HistoryAdd, ImagesAndRichTextGetPrivateAttachments)
{
    HistoryModel &history = makeModel();
    const QByteArray png = pngBytes(19, 7);
    const auto image = history.add(CapturedContent::image(png), {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->item.type, ItemType::image);
    EXPECT_EQ(image->item.preview, u"Image 19×7"_s);
    EXPECT_EQ(QFileInfo(image->item.content).absolutePath(), storage().filesDir());
    EXPECT_TRUE(image->item.content.toString().endsWith(u".png"_s));
    QFile file(image->item.content);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    EXPECT_EQ(file.permissions() & 0x0077, QFileDevice::Permissions());

    const auto broken = history.add(CapturedContent::image("not a png"), {});
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->item.preview, u"Image"_s);

    const auto rtf = history.add(CapturedContent::rtf("{\\rtf1 Hello}", u"  Hello rich  "_s), {});
    EXPECT_EQ(rtf->item.type, ItemType::rtf);
    EXPECT_TRUE(rtf->item.content.toString().endsWith(u".rtf"_s));
    EXPECT_EQ(rtf->item.preview, u"Hello rich"_s);
}

TEST_F(HistoryAdd, AFailedAttachmentWriteRecordsNothing)
{
    HistoryModel &history = makeModel();
    // The attachments folder replaced by a plain file: no attachment can be written.
    QDir(storage().filesDir()).removeRecursively();
    QFile blocker(storage().filesDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;

    EXPECT_FALSE(history.add(CapturedContent::image(pngBytes(2, 2)), {}));
    EXPECT_FALSE(history.add(CapturedContent::rtf("{\\rtf1 x}", u"x"_s), {}));
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_EQ(rowCount(), 0);
    // Regression: a copy that could not be kept left only a log line; the panel's banner must
    // tell the user that copies are being lost.
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"image attachment write failed ("_s));
    EXPECT_TRUE(
        log.containsStart(u"rtf attachment write failed (9 bytes) — item not recorded: "_s));
}

TEST_F(HistoryAdd, ARunOfLostCapturesIsLoggedOnceAndEndsWithTheNextStoredOne)
{
    HistoryModel &history = makeModel();
    raw().refuse("INSERT");
    {
        LogCapture log;
        for (const QString &text : { u"one"_s, u"two"_s, u"three"_s })
            EXPECT_FALSE(history.add(CapturedContent::text(text), {}));
        EXPECT_TRUE(history.databaseUnavailable());
        // Neither the storage layer nor the model writes a line per lost copy.
        EXPECT_EQ(log.countAtLeast(QtWarningMsg), 1);
        EXPECT_TRUE(log.containsStart(u"insert failed: "_s));
    }
    raw().allow("INSERT");
    {
        LogCapture log;
        EXPECT_TRUE(history.add(CapturedContent::text(u"four"_s), {}));
        EXPECT_FALSE(history.databaseUnavailable());
        EXPECT_TRUE(log.containsStart(u"captures are stored again, after 3 failed"_s));
    }
    // A later failure starts a new run, logged again.
    raw().refuse("INSERT");
    LogCapture log;
    EXPECT_FALSE(history.add(CapturedContent::text(u"five"_s), {}));
    EXPECT_EQ(log.countAtLeast(QtWarningMsg), 1);
}

TEST_F(HistoryAdd, AFileListWithALineBreakInAPathIsRefusedWhole)
{
    HistoryModel &history = makeModel();
    LogCapture log;
    // Regression: stored one path per line, "x\n/R/victim/id_rsa" came back as two files, and
    // writing the item back offered a file the user never copied.
    const QUrl tricky = QUrl::fromEncoded("file:///R/dl/x%0A/R/victim/id_rsa", QUrl::StrictMode);
    EXPECT_FALSE(history.add(CapturedContent::fileURLs({ QUrl::fromLocalFile(u"/R/a.txt"_s), tricky }), {}));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"file list refused: a path holds a line break (2 file(s))"_s));

    // Regression: the refused list hashes as the two files "x" and "id_rsa" copied together do,
    // so it moved that earlier item to the top in its place, through either intake.
    const auto pair
        = history.add(CapturedContent::fileURLs({ QUrl::fromLocalFile(u"/R/dl/x"_s),
                                                  QUrl::fromLocalFile(u"/R/victim/id_rsa"_s) }),
                      {});
    ASSERT_TRUE(pair);
    ASSERT_TRUE(history.add(CapturedContent::text(u"newer"_s), {}));
    EXPECT_FALSE(history.add(CapturedContent::fileURLs({ tricky }), {}));
    std::optional<std::optional<HistoryModel::AddOutcome>> background;
    history.addInBackground(
        CapturedContent::fileURLs({ tricky }), {},
        [&](const std::optional<HistoryModel::AddOutcome> &outcome) { background = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return background.has_value(); }, 10000));
    EXPECT_FALSE(*background);
    EXPECT_EQ(storedContent(storage(), history.items().first()), u"newer"_s);
    EXPECT_EQ(rowCount(), 2);

    // Other unusual characters are carried whole, and read back as the same paths.
    const QStringList odd = { u"/R/tab\there"_s, u"/R/cr\rname"_s, u"/R/ spaced /x"_s };
    QList<QUrl> urls;
    for (const QString &path : odd)
        urls.append(QUrl::fromLocalFile(path));
    const auto added = history.add(CapturedContent::fileURLs(urls), {});
    ASSERT_TRUE(added);
    QStringList stored = added->item.localFilePaths();
    stored.sort();
    QStringList expected = odd;
    expected.sort();
    EXPECT_EQ(stored, expected);
}

TEST_F(HistoryAdd, AFailedInsertRemovesTheAttachmentAndRaisesTheFlagUntilTheNextInsert)
{
    HistoryModel &history = makeModel();
    QSignalSpy flag(&history, &HistoryModel::databaseUnavailableChanged);
    raw().refuse("INSERT");
    LogCapture log;

    // Regression: the attachment written before the insert stayed behind, so a broken database
    // filled the disk with one orphaned file per copied image.
    EXPECT_FALSE(history.add(CapturedContent::image(pngBytes(4, 4)), {}));
    EXPECT_TRUE(QDir(storage().filesDir()).isEmpty());
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"insert failed: "_s));

    raw().allow("INSERT");
    EXPECT_TRUE(history.add(CapturedContent::text(u"works again"_s), {}));
    EXPECT_FALSE(history.databaseUnavailable());
    EXPECT_EQ(flag.count(), 2);
}

TEST_F(HistoryAdd, BackgroundCapturesAreRecordedInOrderAsAddWouldRecordThem)
{
    HistoryModel &history = makeModel();
    ClipboardItem older = textItem(1, u"older"_s, 10);
    older.hash = ContentHasher::hash(CapturedContent::text(u"older"_s));
    seed(older);
    history.reloadItems();
    QList<std::optional<HistoryModel::AddOutcome>> outcomes;
    const auto record = [&](const std::optional<HistoryModel::AddOutcome> &outcome) {
        outcomes.append(outcome);
    };

    // A burst: each capture sees the ones before it, so the repeat of the first one, handed
    // over before that one is stored, still moves it up instead of storing it twice. Each takes
    // the time it was made.
    const QByteArray png = pngBytes(5, 3);
    // The first one comes with its UTF-8, as the clipboard's captures do; the repeat without.
    history.addInBackground(CapturedContent::text(u"first"_s, "first"), editor, record);
    clock += 0.001;
    history.addInBackground(CapturedContent::image(png), {}, record);
    clock += 0.001;
    history.addInBackground(CapturedContent::text(u"first"_s), {}, record);
    clock += 0.001;
    history.addInBackground(CapturedContent::text(u"older"_s), {}, record);
    EXPECT_EQ(history.pendingCaptureCount(), 4);
    EXPECT_TRUE(outcomes.isEmpty()) << "nothing is recorded on the caller's stack";
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.pendingCaptureCount() == 0; }, 10000));

    using Kind = HistoryModel::AddOutcome::Kind;
    ASSERT_EQ(outcomes.size(), 4);
    ASSERT_TRUE(outcomes[0] && outcomes[1] && outcomes[2] && outcomes[3]);
    EXPECT_EQ(outcomes[0]->kind, Kind::inserted);
    EXPECT_EQ(outcomes[0]->item.appName(), u"Kate"_s);
    EXPECT_EQ(outcomes[1]->kind, Kind::inserted);
    EXPECT_EQ(outcomes[2]->kind, Kind::deduped);
    EXPECT_EQ(outcomes[2]->item.id, outcomes[0]->item.id);
    EXPECT_EQ(outcomes[3]->kind, Kind::deduped);
    EXPECT_EQ(outcomes[3]->item.id, ItemId { 1 });
    EXPECT_EQ(idsOf(history.items()),
              (QList<qint64> { 1, outcomes[0]->item.id.value, outcomes[1]->item.id.value }));

    // The rows are what add() writes, search text included.
    const ClipboardItem image = outcomes[1]->item;
    EXPECT_EQ(image.type, ItemType::image);
    EXPECT_EQ(image.hash, ContentHasher::hash(CapturedContent::image(png)));
    QFile attachment(image.content);
    ASSERT_TRUE(attachment.open(QIODevice::ReadOnly));
    EXPECT_EQ(attachment.readAll(), png);
    EXPECT_EQ(storage().ftsMatchIDs({ u"first"_s }), QSet<ItemId>({ outcomes[0]->item.id }));
    EXPECT_EQ(column(outcomes[0]->item.id, "app_bundle_id"), QVariant(u"org.kde.kate"_s));
    EXPECT_EQ(column(outcomes[0]->item.id, "content"), QVariant(u"first"_s));

    // A refused insert records nothing, leaves no attachment behind and says so.
    raw().refuse("INSERT");
    LogCapture log;
    outcomes.clear();
    history.addInBackground(CapturedContent::image(pngBytes(4, 4)), {}, record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.pendingCaptureCount() == 0; }, 10000));
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0]);
    EXPECT_EQ(QDir(storage().filesDir()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"insert failed: "_s));
    EXPECT_EQ(history.items().size(), 3);
}

// A text longer than any link travels as its UTF-8 and is decoded only once its row is in: the
// row and the item must be what the decoded text gives, search text and preview included, through
// both intakes, and the two forms are one capture for de-duplication.
TEST_F(HistoryAdd, ATextKnownByItsUtf8AloneIsStoredAsItsDecodedForm)
{
    HistoryModel &history = makeModel();
    const auto repeated = [](const QString &piece, qsizetype units) {
        QString text;
        while (text.size() < units)
            text += piece;
        return text;
    };
    struct Case
    {
        const char *name;
        QString text;
    };
    const Case cases[] = {
        { "just above the limit", repeated(u"words and a line\n"_s, 200'000) },
        // Three bytes a unit: the search text's million units reach past the first 3 MB.
        { "Chinese", repeated(u"剪貼簿的歷史紀錄，"_s, 1'100'000) },
        { "pairs across every border", repeated(u"😀a"_s, 1'500'000) },
        // More white space in front than the start that gives the preview holds.
        { "white space in front", repeated(u" \n\u3000"_s, 3'000'000) + u"  the text  "_s },
        { "looks like a link", u"https://example.com/"_s + repeated(u"a"_s, 300'000) },
    };
    // The item holds none of the text; the row the whole.
    const auto holdsNone = [](const ClipboardItem &item) {
        return item.contentIsHead && item.content.isEmpty() && item.preview.isEmpty();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray utf8 = c.text.toUtf8();
        const CapturedContent undecoded = CapturedContent::fromUtf8(utf8);
        ASSERT_TRUE(undecoded.asText()->isUndecoded());
        EXPECT_EQ(undecoded, CapturedContent::text(c.text));
        const ContentHash hash = ContentHasher::hash(CapturedContent::text(c.text));
        EXPECT_EQ(ContentHasher::hash(undecoded), hash);

        std::optional<HistoryModel::AddOutcome> outcome;
        history.addInBackground(
            undecoded, editor,
            [&](const std::optional<HistoryModel::AddOutcome> &recorded) { outcome = recorded; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.pendingCaptureCount() == 0; }, 30000));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::inserted);
        const ClipboardItem &item = outcome->item;
        EXPECT_EQ(item.type, ItemType::text);
        EXPECT_TRUE(holdsNone(item));
        const QString preview = ItemPreview::text(c.text);
        EXPECT_EQ(item.hash, hash);
        EXPECT_EQ(column(item.id, "content").toString(), c.text);
        EXPECT_EQ(column(item.id, "preview").toString(), preview);
        ClipboardItem whole = item;
        whole.content = c.text;
        whole.preview = preview;
        const QString searchBlob = column(item.id, "search_blob").toString();
        EXPECT_EQ(searchBlob, SearchText::of(whole));

        // The same text, decoded or not, moves the item up instead of storing it again.
        EXPECT_EQ(history.add(CapturedContent::text(c.text))->kind,
                  HistoryModel::AddOutcome::Kind::deduped);
        history.deleteItems({ item }, HistoryModel::DeleteScope::history);
        // The direct intake stores what the background one does.
        const std::optional<HistoryModel::AddOutcome> direct = history.add(undecoded, editor);
        ASSERT_TRUE(direct);
        EXPECT_EQ(direct->kind, HistoryModel::AddOutcome::Kind::inserted);
        EXPECT_TRUE(holdsNone(direct->item));
        EXPECT_EQ(column(direct->item.id, "content").toString(), c.text);
        EXPECT_EQ(column(direct->item.id, "preview").toString(), preview);
        EXPECT_EQ(column(direct->item.id, "search_blob").toString(), searchBlob);
        history.deleteItems({ direct->item }, HistoryModel::DeleteScope::history);
    }
    // Up to the limit a text is decoded at once.
    EXPECT_FALSE(CapturedContent::fromUtf8(QByteArray(CapturedContent::undecodedMinBytes, 'a'))
                     .asText()
                     ->isUndecoded());
}

TEST_F(HistoryAdd, BackgroundCapturesGoToTheFileThatTheStorageOpenedAgain)
{
    HistoryModel &history = makeModel();
    const auto addAndWait = [&](const QString &text) {
        history.addInBackground(CapturedContent::text(text), {}, {});
        return QTest::qWaitFor([&] { return history.pendingCaptureCount() == 0; }, 10000);
    };
    ASSERT_TRUE(addAndWait(u"before the restore"_s));

    // A restore puts another file in the database's place and opens it; the worker's connection,
    // kept since the first capture, still points at the old one.
    storage().exec("PRAGMA wal_checkpoint(TRUNCATE);");
    const QString path = storage().databasePath();
    for (const QString &suffix : { u""_s, u"-wal"_s, u"-shm"_s })
        ASSERT_TRUE(QFile::rename(path + suffix, path + suffix + u".old"_s));
    ASSERT_TRUE(QFile::copy(path + u".old"_s, path));
    storage().reopen();

    ASSERT_TRUE(addAndWait(u"after the restore"_s));
    EXPECT_EQ(storage().ftsMatchIDs({ u"after the restore"_s }).size(), 1);
    EXPECT_EQ(storedContent(storage(), history.items().first()), u"after the restore"_s);
}

TEST_F(HistoryAdd, ANewCaptureCapsTheHistoryButADuplicateDoesNot)
{
    settings().setMaxHistoryItems(3);
    ClipboardItem oldest = textItem(1, u"oldest"_s, 100);
    oldest.hash = ContentHasher::hash(CapturedContent::text(u"oldest"_s));
    seed(oldest);
    ClipboardItem filed = textItem(2, u"two"_s, 200);
    filed.categoryID = CategoryId { 8 };
    seed(filed);
    ClipboardItem three = textItem(3, u"three"_s, 300);
    three.hash = ContentHasher::hash(CapturedContent::text(u"three"_s));
    seed(three);
    seed(textItem(5, u"five"_s, 250));
    ClipboardItem pinned = textItem(4, u"pinned"_s, 50);
    pinned.pinned = true;
    seed(pinned);
    HistoryModel &history = makeModel();
    QSignalSpy evicted(&history, &HistoryModel::evictSearchBlob);

    // Loading honoured the cap already: the oldest history item was not loaded.
    ASSERT_EQ(idsOf(history.items()), (QList<qint64> { 3, 5, 2, 4 }));
    clock = 400;
    EXPECT_EQ(history.add(CapturedContent::text(u"three"_s), {})->kind,
              HistoryModel::AddOutcome::Kind::deduped);
    EXPECT_EQ(history.items().size(), 4);

    // One past the cap: the oldest history item leaves; filed, it only leaves the history.
    clock = 500;
    const auto fresh = history.add(CapturedContent::text(u"four"_s), {});
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { fresh->item.id.value, 3, 5, 2, 4 }));
    EXPECT_FALSE(history.item(ItemId { 2 })->inHistory);
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 0);
    EXPECT_EQ(evicted.count(), 0);

    clock = 600;
    const auto next = history.add(CapturedContent::text(u"six"_s), {});
    EXPECT_EQ(idsOf(history.items()),
              (QList<qint64> { next->item.id.value, fresh->item.id.value, 3, 2, 4 }));
    EXPECT_FALSE(rowExists(ItemId { 5 }));
    ASSERT_EQ(evicted.count(), 1);
    EXPECT_EQ(evicted.first().first().value<ItemId>(), ItemId { 5 });
}

TEST_F(HistoryAdd, HashesGivenLaterStillDeduplicate)
{
    seed(textItem(1, u"draft"_s, 100));
    HistoryModel &history = makeModel();
    const auto hashOf
        = [](const QString &text) { return ContentHasher::hash(CapturedContent::text(text)); };
    // A saved edit gives the item and its row the identity of its new text; copying that text
    // finds it.
    history.updateItem(ItemId { 1 }, [&](ClipboardItem &item) { item.hash = hashOf(u"edited"_s); });
    storage().updateHash(ItemId { 1 }, hashOf(u"edited"_s));
    EXPECT_EQ(history.add(CapturedContent::text(u"edited"_s), {})->item.id, ItemId { 1 });

    ClipboardItem inserted = textItem(50, u"inserted"_s, 200);
    inserted.hash = hashOf(u"inserted"_s);
    storage().reinsert(inserted);
    history.insertItem(inserted, 0);
    EXPECT_EQ(history.add(CapturedContent::text(u"inserted"_s), {})->item.id, ItemId { 50 });

    history.deleteItems({ inserted }, HistoryModel::DeleteScope::history);
    EXPECT_EQ(history.add(CapturedContent::text(u"inserted"_s), {})->kind,
              HistoryModel::AddOutcome::Kind::inserted);
    const qint64 newId = history.items().first().id.value;
    history.deleteItems({ history.items().first() }, HistoryModel::DeleteScope::history);
    history.undoDelete();
    EXPECT_EQ(history.add(CapturedContent::text(u"inserted"_s), {})->item.id.value, newId);
}

// The duplicate check asks the database's hash index: through many adds, deletes, edits that
// change an item's identity and a reload, every copy of a text in the history still finds its
// card, and a text no longer there makes a new one.
TEST_F(HistoryAdd, EveryEarlierCopyIsFoundAfterAddsDeletesEditsAndAReload)
{
    const auto hashOf
        = [](const QString &text) { return ContentHasher::hash(CapturedContent::text(text)); };
    QHash<QString, qint64> cardOf;
    for (int i = 0; i < 600; ++i) {
        const QString text = u"seeded %1"_s.arg(i);
        ClipboardItem item = textItem(i + 1, text, 100 + i);
        item.hash = hashOf(text);
        seed(item);
        cardOf.insert(text, i + 1);
    }
    HistoryModel &history = makeModel();
    for (int i = 0; i < 900; ++i) {
        const QString text = u"captured %1"_s.arg(i);
        clock += 1;
        const auto outcome = history.add(CapturedContent::text(text), {});
        ASSERT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::inserted);
        cardOf.insert(text, outcome->item.id.value);
    }
    QStringList gone;
    QList<ClipboardItem> deleted;
    for (int i = 0; i < 900; i += 7) {
        const QString text = u"captured %1"_s.arg(i);
        deleted.append(*history.item(ItemId { cardOf.take(text) }));
        gone.append(text);
    }
    history.deleteItems(deleted, HistoryModel::DeleteScope::history);
    for (int i = 0; i < 600; i += 5) {
        const QString before = u"seeded %1"_s.arg(i);
        const QString after = u"edited %1"_s.arg(i);
        const ItemId id { cardOf.take(before) };
        history.updateContent(id, { after, after });
        // As a saved edit does: the item and its row get the new text's identity.
        history.updateItem(id, [&](ClipboardItem &item) { item.hash = hashOf(after); });
        storage().updateHash(id, hashOf(after));
        cardOf.insert(after, id.value);
        gone.append(before);
    }

    const auto everyCopyFindsItsCard = [&] {
        for (auto it = cardOf.cbegin(); it != cardOf.cend(); ++it) {
            clock += 1;
            const auto outcome = history.add(CapturedContent::text(it.key()), {});
            ASSERT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::deduped) << qPrintable(it.key());
            ASSERT_EQ(outcome->item.id.value, it.value()) << qPrintable(it.key());
        }
    };
    {
        SCOPED_TRACE("as the list was changed");
        everyCopyFindsItsCard();
    }
    history.reloadItems();
    {
        SCOPED_TRACE("after a reload");
        everyCopyFindsItsCard();
    }
    for (const QString &text : std::as_const(gone)) {
        clock += 1;
        EXPECT_EQ(history.add(CapturedContent::text(text), {})->kind,
                  HistoryModel::AddOutcome::Kind::inserted)
            << qPrintable(text);
    }
}

// A background capture is checked for a duplicate on the worker, against the database; the list
// may have changed on this thread before the answer arrives. The item the database named is
// moved up only while it still holds the content; otherwise another loaded item holding it is,
// and with none the capture is stored anew, never dropped.
TEST_F(HistoryAdd, ABackgroundDuplicateChangedMeanwhileIsFoundOrStoredAnew)
{
    const auto hashOf
        = [](const QString &text) { return ContentHasher::hash(CapturedContent::text(text)); };
    struct Case
    {
        const char *name;
        // Changes the list, as this thread may before the worker's answer comes back; the
        // database still says item 1 holds "copied".
        std::function<void(HistoryModel &)> meanwhile;
        // The item moved up; none: a new one.
        std::optional<qint64> movedUp;
    };
    const Case cases[] = {
        { "unchanged", [](HistoryModel &) {}, 1 },
        { "edited away, another item edited to it",
          [&](HistoryModel &history) {
              history.updateItem(ItemId { 1 },
                                 [&](ClipboardItem &item) { item.hash = hashOf(u"x"_s); });
              history.updateItem(ItemId { 2 },
                                 [&](ClipboardItem &item) { item.hash = hashOf(u"copied"_s); });
          },
          2 },
        { "edited away",
          [&](HistoryModel &history) {
              history.updateItem(ItemId { 1 },
                                 [&](ClipboardItem &item) { item.hash = hashOf(u"x"_s); });
          },
          std::nullopt },
        { "gone from the list", [](HistoryModel &history) { history.removeItem(ItemId { 1 }); },
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        raw().exec(u"DELETE FROM items;"_s);
        ClipboardItem copied = textItem(1, u"copied"_s, 100);
        copied.hash = hashOf(u"copied"_s);
        seed(copied);
        ClipboardItem other = textItem(2, u"other"_s, 200);
        other.hash = hashOf(u"other"_s);
        seed(other);
        HistoryModel &history = makeModel();
        c.meanwhile(history);
        const qint64 rowsBefore = rowCount();
        std::optional<HistoryModel::AddOutcome> outcome;
        clock = 1000;
        history.addInBackground(
            CapturedContent::text(u"copied"_s), {},
            [&](const std::optional<HistoryModel::AddOutcome> &done) { outcome = done; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.pendingCaptureCount() == 0; }, 10000));
        ASSERT_TRUE(outcome);
        if (c.movedUp) {
            EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::deduped);
            EXPECT_EQ(outcome->item.id.value, *c.movedUp);
            EXPECT_EQ(rowCount(), rowsBefore);
        } else {
            EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::inserted);
            EXPECT_EQ(outcome->item.hash, hashOf(u"copied"_s));
            EXPECT_EQ(storedContent(storage(), outcome->item), u"copied"_s);
            EXPECT_EQ(rowCount(), rowsBefore + 1);
        }
        EXPECT_EQ(history.items().first(), outcome->item);
        EXPECT_FALSE(history.databaseUnavailable());
    }
}

TEST_F(HistoryAdd, MovesToTheTopUseTheStoredItem)
{
    seed(textItem(1, u"a"_s, 100));
    ClipboardItem filed = textItem(2, u"b"_s, 200);
    filed.categoryID = CategoryId { 3 };
    filed.inHistory = false;
    seed(filed);
    HistoryModel &history = makeModel();

    ClipboardItem stale = textItem(1, u"stale copy"_s, 5);
    clock = 900;
    history.bumpToTop(stale);
    EXPECT_EQ(storedContent(storage(), history.items().first()), u"a"_s);
    EXPECT_EQ(history.items().first().createdAt, 900);

    clock = 950;
    history.restoreToHistoryTop(ItemId { 2 });
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 2, 1 }));
    EXPECT_TRUE(history.items().first().inHistory);
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 1);
    EXPECT_EQ(column(ItemId { 2 }, "created_at").toDouble(), 950);

    // Unknown ids run no statement: a refusing database is never asked.
    raw().refuse("UPDATE");
    history.bumpToTop(textItem(42, u"x"_s, 1));
    history.restoreToHistoryTop(ItemId { 42 });
    EXPECT_FALSE(history.databaseUnavailable());
    // Even an item already on top and in the history has both statements run.
    history.restoreToHistoryTop(ItemId { 2 });
    EXPECT_TRUE(history.databaseUnavailable());
}

} // namespace
} // namespace mopsel::test
