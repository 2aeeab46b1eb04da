// SPDX-License-Identifier: GPL-3.0-or-later
// Saving edited images in place and as split copies, and background removal.
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "ImageStoreFixture.h"
#include "Services/ImageEditing/ImageEditService.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

std::optional<ClipboardItem> rowOf(const QList<ClipboardItem> &rows, ItemId id)
{
    for (const ClipboardItem &row : rows) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

class ImageEditsTest : public ImageStoreFixture
{
};

TEST_F(ImageEditsTest, InPlaceSaveReplacesTheFileKeepsItPrivateAndDropsEveryCache)
{
    makeImageStore();
    const ClipboardItem item = addImage(4, 3);
    store().edit().setImageEditingItem(item);
    store().edit().setImageEditDirty(true);
    const qsizetype recognitionsBefore = m_recognizer.requests.size();

    const QByteArray edited = png(8, 6);
    store().imageEdits().saveImageEdit(item, edited);
    ASSERT_TRUE(waitForImageWork());

    EXPECT_EQ(fileBytes(item.content), edited);
    struct stat status
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(item.content).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const ClipboardItem live = *liveItem(item.id);
    EXPECT_EQ(live.hash, sha256(edited));
    EXPECT_EQ(live.preview, u"Image 8×6");
    EXPECT_EQ(live.content, item.content);
    const ClipboardItem row = *rowOf(rowsFromDatabase(), item.id);
    EXPECT_EQ(row.hash, live.hash);
    EXPECT_EQ(row.preview, live.preview);

    EXPECT_EQ(m_thumbs.evicted, QStringList { item.content });
    EXPECT_EQ(m_memos.forgotten,
              (QStringList { u"small " + item.content, u"barcodes " + item.content,
                             u"info " + item.content }));
    ASSERT_EQ(m_recognizer.requests.size(), recognitionsBefore + 1);
    EXPECT_EQ(m_recognizer.requests.last().data, edited);
    EXPECT_FALSE(store().edit().imageEditingItem());
    EXPECT_FALSE(store().edit().imageEditDirty());
}

// Pending edits are committed when the panel shows again or the program quits: the edit flow's
// image save request must reach the store, or an unsaved image edit is lost.
TEST_F(ImageEditsTest, CommittingPendingEditsSavesTheDirtyImage)
{
    makeImageStore();
    const ClipboardItem item = addImage(4, 3);
    store().edit().setImageEditingItem(item);
    store().edit().setImageEditComposer([]() -> std::optional<QImage> {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    });
    store().edit().setImageEditDirty(true);

    store().edit().commitPendingEdits();
    ASSERT_TRUE(waitForImageWork());

    EXPECT_EQ(QImage::fromData(fileBytes(item.content)).size(), QSize(8, 6));
    EXPECT_EQ(liveItem(item.id)->preview, u"Image 8×6");
}

// The editor hands over its pixels with an alpha channel whatever the picture was. A picture no
// pixel of which can be seen through was written back as RGBA; it is written opaque, as it was
// captured, in place and as a split copy. A picture that can be seen through keeps its alpha.
TEST_F(ImageEditsTest, AnEditedPictureIsWrittenWithAnAlphaChannelOnlyWhenItIsSeenThrough)
{
    makeImageStore();
    struct Case
    {
        const char *name;
        bool split;
        bool seenThrough;
    };
    const Case cases[] = {
        { "opaque, in place", false, false },
        { "opaque, split off", true, false },
        { "one clear pixel, in place", false, true },
    };
    int width = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each its own picture: the same bytes would be the same item.
        const ClipboardItem item = addImage(++width, 3);
        QImage edited(width * 2, 6, QImage::Format_ARGB32_Premultiplied);
        edited.fill(QColor(200, 40, 40));
        if (c.seenThrough)
            edited.setPixelColor(0, 0, Qt::transparent);
        store().edit().setImageEditingItem(item);
        if (c.split)
            store().imageEdits().saveImageEditSplit(item, edited);
        else
            store().imageEdits().saveImageEdit(item, edited);
        ASSERT_TRUE(waitForImageWork());
        const ClipboardItem written
            = c.split ? store().history().items().first() : *liveItem(item.id);
        ASSERT_NE(c.split, written.id == item.id);
        const QImage stored = QImage::fromData(fileBytes(written.content));
        ASSERT_EQ(stored.size(), edited.size());
        EXPECT_EQ(stored.hasAlphaChannel(), c.seenThrough);
        EXPECT_EQ(stored.pixelColor(1, 1), QColor(200, 40, 40));
    }
}

// Regression: with a buffered write, a disk that filled up part-way cut the new file short and the
// save still reported success, leaving a truncated image in place of the old one.
TEST_F(ImageEditsTest, InPlaceSaveThatCannotWriteLeavesTheOldImageAndTheEditorOpen)
{
    makeImageStore();
    const ClipboardItem item = addImage(4, 3);
    const QByteArray original = fileBytes(item.content);
    store().edit().setImageEditingItem(item);
    const QString filesDir = m_storage->filesDir();
    const QStringList filesBefore = QDir(filesDir).entryList(QDir::Files | QDir::Hidden);

    {
        FileSizeLimit limit(64);
        store().imageEdits().saveImageEdit(item, png(300, 200));
        ASSERT_TRUE(waitForImageWork());
    }

    EXPECT_EQ(fileBytes(item.content), original);
    EXPECT_EQ(*liveItem(item.id), item);
    EXPECT_EQ(rowOf(rowsFromDatabase(), item.id)->hash, item.hash);
    EXPECT_TRUE(store().edit().imageEditingItem());
    // No temporary file is left beside the attachment.
    EXPECT_EQ(QDir(filesDir).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// At quit the store waits for the writer, so no edit is written without its row following it.
TEST_F(ImageEditsTest, FinishingImageWritesAppliesEverySaveInOrder)
{
    makeImageStore();
    const ClipboardItem item = addImage(4, 3);
    const QByteArray last = png(9, 2);
    store().imageEdits().saveImageEdit(item, png(8, 6));
    store().imageEdits().saveImageEdit(item, last);

    store().imageEdits().finishImageWrites();

    EXPECT_FALSE(store().imageEdits().isWritingImages());
    EXPECT_EQ(fileBytes(item.content), last);
    EXPECT_EQ(liveItem(item.id)->hash, sha256(last));
    EXPECT_EQ(rowOf(rowsFromDatabase(), item.id)->preview, u"Image 9×2");
}

// Regression: deleting an image while its save waited on the writer moved the attachment to
// the undo trash, and the queued write then created it again, a file no row named; after an undo
// the edited bytes stood under the old hash.
TEST_F(ImageEditsTest, DeleteDuringAQueuedSaveLeavesNoStrayFileAndUndoGivesBackThePreEditImage)
{
    makeImageStore();
    const ClipboardItem busy = addImage(2, 2);
    const ClipboardItem item = addImage(4, 3);
    const QByteArray original = fileBytes(item.content);
    // A large save ahead of ours keeps the serial writer busy while the delete runs.
    store().imageEdits().saveImageEdit(busy, QByteArray(64 * 1024 * 1024, 'x'));
    store().imageEdits().saveImageEdit(item, png(8, 6));

    store().deletion().deleteItems({ item });
    ASSERT_TRUE(waitForImageWork());

    QStringList named;
    for (const ClipboardItem &row : rowsFromDatabase())
        named.append(QFileInfo(row.content).fileName());
    named.sort();
    EXPECT_EQ(QDir(m_storage->filesDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              named);

    store().deletion().undoDelete();
    ASSERT_TRUE(liveItem(item.id));
    EXPECT_EQ(fileBytes(item.content), original);
    EXPECT_EQ(liveItem(item.id)->hash, item.hash);
    EXPECT_EQ(rowOf(rowsFromDatabase(), item.id)->hash, item.hash);
    EXPECT_EQ(rowOf(rowsFromDatabase(), item.id)->preview, item.preview);
}

TEST_F(ImageEditsTest, InPlaceSaveOfUndecodableDataKeepsThePreviewButWritesTheHash)
{
    makeImageStore();
    const ClipboardItem item = addImage(4, 3);
    const QByteArray garbage = QByteArrayLiteral("not an image at all");

    store().imageEdits().saveImageEdit(item, garbage);
    ASSERT_TRUE(waitForImageWork());

    EXPECT_EQ(fileBytes(item.content), garbage);
    EXPECT_EQ(liveItem(item.id)->hash, sha256(garbage));
    EXPECT_EQ(liveItem(item.id)->preview, item.preview);
    EXPECT_EQ(m_recognizer.requests.last().data, garbage);
}

TEST_F(ImageEditsTest, InPlaceSaveRefusesRowsWhosePathLeavesTheAttachmentFolder)
{
    const QString outside = writeFile(u"elsewhere/photo.png"_s, png(4, 3));
    const QString linkInside = m_storage->filesDir() + u"/link.png";
    ASSERT_TRUE(QFile::link(outside, linkInside));
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        { "absolute path elsewhere", outside },
        { "climbs out with ..", m_storage->filesDir() + u"/../../elsewhere/photo.png" },
        { "symbolic link inside pointing out", linkInside },
    };
    QList<ItemId> ids;
    for (const auto &c : cases) {
        ids.append(m_storage->insert({ .type = ItemType::image,
                                       .content = c.path,
                                       .preview = u"Image"_s,
                                       .hash = sha256(c.path.toUtf8()),
                                       .createdAt = 100.0,
                                       .appBundleID = {},
                                       .appName = {} }));
    }
    makeImageStore();
    const QByteArray original = fileBytes(outside);

    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ClipboardItem item = *liveItem(ids[i]);
        store().imageEdits().saveImageEdit(item, png(9, 9));
        EXPECT_FALSE(store().imageEdits().isWritingImages());
        EXPECT_EQ(fileBytes(outside), original);
        EXPECT_EQ(*liveItem(ids[i]), item);
    }
    EXPECT_TRUE(QFileInfo(linkInside).isSymLink());
}

struct SplitCase
{
    const char *name;
    enum { history, pinboard, category } view;
};

class ImageEditSplitTest : public ImageStoreFixture, public ::testing::WithParamInterface<SplitCase>
{
};

// The source image is in history, pinned (order 7) and filed (order 5), with a newer item above.
TEST_P(ImageEditSplitTest, NewItemTakesTheSourcesPlaceInTheCurrentViewOnly)
{
    makeImageStore();
    const ClipboardItem source = addImage(4, 3);
    addUser(CapturedContent::text(u"newer"_s));
    const Category work = m_storage->insertCategory({ u"Work"_s, u"#112233"_s, 0 });
    m_storage->updatePinned(source.id, true);
    m_storage->updatePinOrder(source.id, 7);
    m_storage->updateCategory(source.id, work.id);
    m_storage->updateSortOrder(source.id, 5);
    m_storage->updateTitle(source.id, u"Shot"_s);
    destroyStore();
    makeImageStore();

    const SplitCase c = GetParam();
    const ViewMode view = c.view == SplitCase::history ? ViewMode::history()
        : c.view == SplitCase::pinboard                ? ViewMode::pinboard()
                                                       : ViewMode::category(work.id);
    store().search().setViewMode(view);
    store().edit().setImageEditingItem(*liveItem(source.id));
    const QByteArray edited = png(8, 6);
    store().imageEdits().saveImageEditSplit(*liveItem(source.id), edited);
    ASSERT_TRUE(waitForImageWork());

    const QList<ClipboardItem> &items = store().history().items();
    ASSERT_EQ(items.size(), 3);
    const ClipboardItem copy = items[1];
    EXPECT_EQ(items[2].id, source.id);
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(fileBytes(copy.content), edited);
    EXPECT_TRUE(m_storage->ownsAttachment(copy));
    EXPECT_EQ(copy.hash, sha256(edited));
    EXPECT_EQ(copy.preview, u"Image 8×6");
    EXPECT_EQ(copy.createdAt, source.createdAt);
    EXPECT_EQ(copy.title, u"Shot"_s);
    EXPECT_EQ(fileBytes(source.content), fileBytes(items[2].content));
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { copy.id });
    EXPECT_EQ(m_recognizer.requests.last().data, edited);
    EXPECT_FALSE(store().edit().imageEditingItem());

    ClipboardItem expectedCopy = copy;
    ClipboardItem expectedSource = items[2];
    expectedCopy.pinned = c.view == SplitCase::pinboard;
    expectedCopy.pinOrder = c.view == SplitCase::pinboard ? 7 : 0;
    expectedCopy.categoryID = c.view == SplitCase::category ? std::optional(work.id) : std::nullopt;
    expectedCopy.sortOrder = c.view == SplitCase::category ? 5 : 0;
    expectedCopy.inHistory = c.view == SplitCase::history;
    expectedSource.inHistory = c.view != SplitCase::history;
    expectedSource.pinned = c.view != SplitCase::pinboard;
    expectedSource.pinOrder = 7;
    expectedSource.categoryID
        = c.view != SplitCase::category ? std::optional(work.id) : std::nullopt;
    expectedSource.sortOrder = 5;
    EXPECT_EQ(copy, expectedCopy);
    EXPECT_EQ(items[2], expectedSource);

    // The rows say the same (the search text is the database's own).
    const QList<ClipboardItem> rows = rowsFromDatabase();
    EXPECT_EQ(*rowOf(rows, copy.id), expectedCopy);
    EXPECT_EQ(*rowOf(rows, source.id), expectedSource);
}

INSTANTIATE_TEST_SUITE_P(Views, ImageEditSplitTest,
                         ::testing::Values(SplitCase { "history", SplitCase::history },
                                           SplitCase { "pinboard", SplitCase::pinboard },
                                           SplitCase { "category", SplitCase::category }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImageEditsTest, SplitOfAnItemOutOfHistoryChangesNothing)
{
    makeImageStore();
    const ClipboardItem source = addImage(4, 3);
    m_storage->updatePinned(source.id, true);
    m_storage->markRemovedFromHistory(source.id);
    destroyStore();
    makeImageStore();
    const QList<ClipboardItem> before = store().history().items();
    store().edit().setImageEditingItem(before.first());

    store().imageEdits().saveImageEditSplit(before.first(), png(8, 6));

    EXPECT_EQ(store().history().items(), before);
    EXPECT_EQ(rowsFromDatabase().size(), 1);
    EXPECT_TRUE(store().edit().imageEditingItem());
    EXPECT_EQ(QDir(m_storage->filesDir()).entryList(QDir::Files).size(), 1);
}

TEST_F(ImageEditsTest, BackgroundRemovalRunsOncePerItemAndSavesInPlace)
{
    makeImageStore();
    const ClipboardItem item = addImage(6, 6);

    store().imageEdits().removeBackgroundInPlace({ item, item });
    store().imageEdits().removeBackgroundInPlace({ item });
    EXPECT_EQ(store().imageEdits().removingBackgroundIDs(), QSet<ItemId> { item.id });
    EXPECT_EQ(store().ui().toastMessage(), u"Removing background…"_s);

    m_cutout->gate.release();
    ASSERT_TRUE(waitForImageWork());
    EXPECT_EQ(m_cutout->calls.load(), 1);
    const QImage saved = QImage::fromData(fileBytes(item.content));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(6, 6));
    EXPECT_EQ(qAlpha(saved.pixel(3, 3)), 0);
    EXPECT_EQ(liveItem(item.id)->hash, sha256(fileBytes(item.content)));
    EXPECT_TRUE(m_prompts.questions.isEmpty());
}

// Regression: a cut-out that finished while the editor held another card closed the editor and
// dropped its unsaved work.
TEST_F(ImageEditsTest, BackgroundRemovalLeavesTheEditorOfAnotherCardOpen)
{
    makeImageStore();
    const ClipboardItem cut = addImage(6, 6);
    const ClipboardItem edited = addImage(7, 7);
    store().edit().setImageEditingItem(edited);
    store().edit().setImageEditDirty(true);
    m_cutout->gate.release();

    store().imageEdits().removeBackgroundInPlace({ cut });
    ASSERT_TRUE(waitForImageWork());

    EXPECT_NE(liveItem(cut.id)->hash, cut.hash);
    ASSERT_TRUE(store().edit().imageEditingItem());
    EXPECT_EQ(store().edit().imageEditingItem()->id, edited.id);
    EXPECT_TRUE(store().edit().imageEditDirty());
}

// Regression: a cut-out that finished after the user saved a newer edit overwrote that edit.
TEST_F(ImageEditsTest, BackgroundRemovalDropsItsResultWhenTheImageChangedMeanwhile)
{
    makeImageStore();
    const ClipboardItem item = addImage(6, 6);
    store().imageEdits().removeBackgroundInPlace({ item });
    ASSERT_TRUE(waitUntil([&] { return m_cutout->calls.load() == 1; }));

    const QByteArray newer = png(7, 7);
    store().imageEdits().saveImageEdit(*liveItem(item.id), newer);
    m_cutout->gate.release();
    ASSERT_TRUE(waitForImageWork());

    EXPECT_EQ(fileBytes(item.content), newer);
    EXPECT_EQ(liveItem(item.id)->hash, sha256(newer));
}

TEST_F(ImageEditsTest, BackgroundRemovalWithoutASubjectSaysSoAndChangesNothing)
{
    makeImageStore();
    const ClipboardItem item = addImage(6, 6);
    m_cutout->findsSubject = false;
    m_cutout->gate.release();

    store().imageEdits().removeBackgroundInPlace({ item });
    ASSERT_TRUE(waitForImageWork());

    EXPECT_EQ(store().ui().toastMessage(), u"No clear subject detected to cut out"_s);
    EXPECT_EQ(*liveItem(item.id), item);
}

TEST_F(ImageEditsTest, BackgroundRemovalAsksWhereToApplyOnlyForItemsInSeveralLists)
{
    makeImageStore();
    const ClipboardItem pinnedOnly = addImage(5, 5);
    const ClipboardItem outOfHistory = addImage(6, 6);
    m_storage->updatePinned(pinnedOnly.id, true);
    m_storage->updatePinned(outOfHistory.id, true);
    m_storage->markRemovedFromHistory(outOfHistory.id);
    destroyStore();
    makeImageStore();
    m_prompts.answer = SplitChoice::onlyHere;
    m_cutout->gate.release(2);

    store().imageEdits().removeBackgroundInPlace(
        { *liveItem(pinnedOnly.id), *liveItem(outOfHistory.id) });
    ASSERT_TRUE(waitForImageWork());

    ASSERT_EQ(m_prompts.questions.size(), 1);
    EXPECT_EQ(m_prompts.questions[0].viewMode, ViewMode::history());
    EXPECT_EQ(m_prompts.questions[0].categoryName, std::nullopt);
    EXPECT_TRUE(m_prompts.questions[0].pinned);
    // Only here, in the history: a new image stands in its place and the original stays pinned.
    EXPECT_EQ(store().history().items().size(), 3);
    EXPECT_FALSE(liveItem(pinnedOnly.id)->inHistory);
    EXPECT_EQ(liveItem(pinnedOnly.id)->hash, pinnedOnly.hash);
    // Out of history: cut out in place without a question.
    EXPECT_NE(liveItem(outOfHistory.id)->hash, outOfHistory.hash);
}

// The real cut-out service end to end: a bright disc over a noisy background.
TEST_F(ImageEditsTest, BackgroundRemovalWithTheImageServiceKeepsTheSubject)
{
    QImage picture(160, 120, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27);
            const bool inDisc = (x - 80) * (x - 80) + (y - 60) * (y - 60) < 35 * 35;
            picture.setPixel(x, y,
                             inDisc ? qRgb(230, 40 + noise, 40)
                                    : qRgb(40 + noise, 110 + noise, 60 + noise));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    makeImageStore();
    store().imageEdits().setServices({ .loadFullImage = &ImageEditService::loadFullImage,
                                       .backgroundRemoved = &ImageEditService::backgroundRemoved },
                                     &m_prompts);
    const ClipboardItem item = addUser(CapturedContent::image(bytes));
    store().imageEdits().removeBackgroundInPlace({ item });
    ASSERT_TRUE(waitForImageWork());

    const QImage cut = QImage::fromData(fileBytes(item.content));
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.size(), picture.size());
    EXPECT_GT(qAlpha(cut.pixel(80, 60)), 200);
    EXPECT_EQ(qAlpha(cut.pixel(3, 3)), 0);
}

} // namespace
} // namespace mopsel::test
