// SPDX-License-Identifier: GPL-3.0-or-later
// Image edits: the in-place save, the split save, background removal and turning a file card
// into an image item.
#include "Core/Store/ImageEdits.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/ImageEditWorkers.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Storage errors are logged by the storage layer; item operations drop the failed statement and
// keep the in-memory change.
template<typename Write> void dropFailure(Write &&write)
{
    // Only StorageError is absorbed here; any other exception passes on to the caller.
    try {
        write();
    } catch (const StorageError &) {
    }
}

} // namespace

ImageEdits::ImageEdits(Storage &storage, Models models, ThumbnailProvider &thumbnails,
                       ContentMemos &memos, Intake intake, Recognize recognize, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_history(models.history)
    , m_boards(models.boards)
    , m_search(models.search)
    , m_selection(models.selection)
    , m_edit(models.edit)
    , m_ui(models.ui)
    , m_thumbnails(thumbnails)
    , m_memos(memos)
    , m_intake(std::move(intake))
    , m_recognize(std::move(recognize))
    , m_imageWrites(std::make_unique<ImageWriteQueue>())
    , m_imageEditWorkers(std::make_unique<ImageEditWorkers>())
{
    // Both kinds of save share one queue and one result handler, which tells them apart by the
    // job's kind. A job that fails in the writer is reported with `lockedOut` left false.
    m_imageWrites->setHandlers(
        [this](ItemId id) { return m_history.item(id).has_value(); },
        [this](const ImageWriteQueue::Job &job, const ImageWriteQueue::Outcome &outcome) {
            if (job.kind == ImageWriteQueue::Kind::inPlace)
                applyImageEdit(job, outcome);
            else
                applyImageEditSplit(job, outcome);
        },
        [this](const ImageWriteQueue::Job &job) { Q_EMIT editSaveFailed(job.id); });
}

ImageEdits::~ImageEdits() = default;

void ImageEdits::setServices(ImageOperations operations, ImageEditPrompts *prompts)
{
    m_imageEditWorkers->setServices(std::move(operations), prompts);
}

bool ImageEdits::mayOverwriteAttachment(const ClipboardItem &item, const char *operation) const
{
    // Asked before the ownership test, so that a save during a restore is skipped with a plain
    // note and not logged as a path outside the folder. Either way the caller reports a failed
    // save.
    if (m_storage.isClosedForRestore()) {
        // The files folder is moving; the restored data replaces this item anyway.
        qCInfo(lcEdit).noquote() << QLatin1String(operation) + u": skipped, db is closed for restore"_s;
        return false;
    }
    if (m_storage.ownsAttachment(item))
        return true;
    // A row whose path leads out of the attachment folder is never written through.
    qCWarning(lcEdit).noquote() << QLatin1String(operation)
            + u": refused, the attachment of item %1 lies outside the files folder"_s.arg(
                item.id.value);
    return false;
}

void ImageEdits::finishImageEdit(ItemId savedID)
{
    // A cut-out of another card that finishes while the editor is open must not throw away the
    // editor's unsaved work.
    const std::optional<ClipboardItem> &open = m_edit.imageEditingItem();
    // With item 7 in the editor and a save of item 9 finishing, the editor stays as it is. With no
    // editor open, the resets below still run.
    if (open && open->id != savedID)
        return;
    m_edit.setImageEditComposer({});
    m_edit.setImageEditDirty(false);
    m_edit.setImageEditingItem(std::nullopt);
}

void ImageEdits::saveImageEdit(const ClipboardItem &item, const QByteArray &pngData)
{
    enqueueImageEdit(item, pngData, {});
}

void ImageEdits::saveImageEdit(const ClipboardItem &item, const QImage &image)
{
    // applyImageEdit() and applyImageEditSplit() read only the job's `pngData`, so for an image
    // given here the bytes encoded on the writer must be in the job by the time its result is
    // applied.
    enqueueImageEdit(item, {}, image);
}

void ImageEdits::enqueueImageEdit(const ClipboardItem &item, const QByteArray &pngData,
                                  const QImage &image)
{
    // The caller's item may be an older copy. The stored one decides whether the save may go
    // ahead, and its path is the one written to.
    const std::optional<ClipboardItem> current = m_history.item(item.id);
    if (item.type != ItemType::image || !current || current->type != ItemType::image
        || !mayOverwriteAttachment(*current, "image edit")) {
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    // The file is overwritten before its row is written: while another program locks the
    // database, the save is refused before either, and the editor keeps the edit.
    if (HistoryModel::UserWrite(m_history, "image edit save", true).isRefused()) {
        // `lockedOut` is set only for this refusal, here and in the split save, so that the
        // receiver can tell a locked database from other failures.
        Q_EMIT editSaveFailed(item.id, true);
        return;
    }

    // Writing (with its flush to disk) and hashing a large image take longer than a frame, so
    // they run on the writer, one save after the other; the results are applied in that order.
    m_imageWrites->enqueue({ .kind = ImageWriteQueue::Kind::inPlace,
                             .id = current->id,
                             .path = current->content,
                             .pngData = pngData,
                             .image = image,
                             .view = ViewMode::history() });
}

bool ImageEdits::isWritingImages() const
{
    return !m_imageWrites->isEmpty();
}

void ImageEdits::finishImageWrites()
{
    m_imageWrites->finish();
}

void ImageEdits::applyImageEdit(const ImageWriteQueue::Job &job,
                                const ImageWriteQueue::Outcome &result)
{
    const ItemId id = job.id;
    // The new hash also marks running cut-outs as outdated: applyBackgroundRemoval() compares it
    // with the hash noted when the cut-out began. The model changes first, and keeps the change if
    // the row cannot be written.
    m_history.updateItem(id, [&](ClipboardItem &stored) { stored.hash = result.hash; });
    dropFailure([&] { m_storage.updateHash(id, result.hash); });
    // Without a new preview the item keeps its earlier one, in the model and in storage alike.
    if (result.preview) {
        m_history.updateItem(id, [&](ClipboardItem &stored) { stored.preview = *result.preview; });
        dropFailure([&] { m_storage.updatePreview(id, *result.preview); });
    }

    // An in-place save changes the pixels but not the path. Whatever is remembered under that path
    // describes the old image and would go on being shown if it were not dropped.
    m_thumbnails.evict(job.path);
    m_memos.forgetSmallImage(job.path);
    m_memos.forgetBarcodes(job.path);
    m_memos.forgetImageInfo(job.path);

    m_search.reindexBlob(id);
    m_recognize(id, job.pngData);
    finishImageEdit(id);
}

void ImageEdits::saveImageEditSplit(const ClipboardItem &item, const QByteArray &pngData)
{
    enqueueImageEditSplit(item, pngData, {});
}

void ImageEdits::saveImageEditSplit(const ClipboardItem &item, const QImage &image)
{
    enqueueImageEditSplit(item, {}, image);
}

// The current view is noted in the job at the time of the request, so switching views while the
// writer works does not change which list the new item enters. No attachment check is needed as
// for the in-place save: the split writes a new file and leaves the source's own alone.
void ImageEdits::enqueueImageEditSplit(const ClipboardItem &item, const QByteArray &pngData,
                                       const QImage &image)
{
    const std::optional<ClipboardItem> found = m_history.item(item.id);
    if (item.type != ItemType::image || !found) {
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    // The split takes the source out of the current list and relies on the history still holding
    // it. A source that is only pinned would lose its pin in the pinboard case and be left in no
    // list at all.
    if (!found->inHistory) {
        qCCritical(lcEdit).noquote()
            << u"saveImageEditSplit invariant violated: original not in history (id %1)"_s.arg(
                   found->id.value);
        Q_EMIT editSaveFailed(item.id);
        return;
    }
    if (HistoryModel::UserWrite(m_history, "image edit save", true).isRefused()) {
        Q_EMIT editSaveFailed(item.id, true);
        return;
    }

    // Hashing a large image takes longer than a frame: done on the writer, in turn with the
    // in-place saves.
    m_imageWrites->enqueue({ .kind = ImageWriteQueue::Kind::split,
                             .id = found->id,
                             .path = {},
                             .pngData = pngData,
                             .image = image,
                             .view = m_search.viewMode() });
}

// Stores the edited image as a new file and row, then swaps it for the source in the list of the
// job's view. Up to the insert a failure ends the save with nothing of the source changed; after
// it, storage failures are dropped and the model keeps the new state.
void ImageEdits::applyImageEditSplit(const ImageWriteQueue::Job &pending,
                                     const ImageWriteQueue::Outcome &facts)
{
    const std::optional<ClipboardItem> found = m_history.item(pending.id);
    // Deleted while the image was measured.
    if (!found) {
        Q_EMIT editSaveFailed(pending.id);
        return;
    }
    const ClipboardItem source = *found;
    // Tested again, because the item may have left the history between the request and the
    // writer's result.
    if (!source.inHistory) {
        qCCritical(lcEdit).noquote()
            << u"saveImageEditSplit invariant violated: original not in history (id %1)"_s.arg(
                   source.id.value);
        Q_EMIT editSaveFailed(pending.id);
        return;
    }
    const QByteArray &pngData = pending.pngData;
    const QList<ClipboardItem> &items = m_history.items();
    qsizetype sourceIndex = 0;
    // The slot is looked up before anything is changed, as the new item goes in at the source's
    // place: index 3 if the source is the fourth item.
    while (sourceIndex < items.size() && items[sourceIndex].id != source.id)
        ++sourceIndex;

    ClipboardItem copy;
    copy.type = ItemType::image;
    copy.hash = facts.hash;
    copy.preview = facts.preview.value_or(QString());
    // Taking over the source's time keeps the new item beside it in the time order; a fresh time
    // would move it to the top.
    copy.createdAt = source.createdAt;
    copy.app = source.app;
    try {
        // The file comes first because the row has to name it. If writing it fails, there is no
        // file to remove and the outer handler reports the failure.
        copy.content = m_storage.writeFile(pngData, u"png");
        try {
            copy.id = m_storage.insert({ .type = copy.type,
                                         .content = copy.content,
                                         .preview = copy.preview,
                                         .hash = copy.hash,
                                         .createdAt = copy.createdAt,
                                         .appBundleID = copy.appBundleID(),
                                         .appName = copy.appName() });
        } catch (const StorageError &) {
            // No row names the new file; it would only take up room.
            QFile::remove(copy.content);
            // Passed on to the outer handler, so that a failed write and a failed insert are
            // logged and reported in one place.
            throw;
        }
    } catch (const StorageError &) {
        qCCritical(lcEdit) << "image edit split failed (write/insert)";
        Q_EMIT editSaveFailed(pending.id);
        return;
    }

    const ItemId newID = copy.id;
    // The insert above carries no title, so it is written on its own. If that fails, the item
    // still shows the title until the data is loaded again.
    if (source.title) {
        copy.title = source.title;
        dropFailure([&] { m_storage.updateTitle(newID, source.title); });
    }

    // Each case gives the new item the source's place in one list and takes the source out of that
    // list only. For example, an item both pinned and in the history, saved from the pinboard,
    // yields a pinned copy outside the history, while the source loses its pin and stays in the
    // history with the old image.
    switch (pending.view.kind()) {
    case ViewMode::Kind::history:
        // The source's pin and category are left alone, so the pinboard or category that holds it
        // goes on showing the unedited image.
        m_history.updateItem(source.id, [](ClipboardItem &stored) { stored.inHistory = false; });
        dropFailure([&] { m_storage.markRemovedFromHistory(source.id); });
        break;
    case ViewMode::Kind::pinboard:
        copy.pinned = true;
        // The same pin order puts the copy where the source stood among the pinned items.
        copy.pinOrder = source.pinOrder;
        copy.inHistory = false;
        dropFailure([&] { m_storage.updatePinned(newID, true); });
        dropFailure([&] { m_storage.updatePinOrder(newID, source.pinOrder); });
        dropFailure([&] { m_storage.markRemovedFromHistory(newID); });
        m_history.updateItem(source.id, [](ClipboardItem &stored) { stored.pinned = false; });
        dropFailure([&] { m_storage.updatePinned(source.id, false); });
        break;
    case ViewMode::Kind::category:
        // Only the category and its sort order move over. A pin stays with the source, so the
        // pinboard keeps the unedited image.
        copy.categoryID = source.categoryID;
        copy.sortOrder = source.sortOrder;
        copy.inHistory = false;
        dropFailure([&] { m_storage.updateCategory(newID, source.categoryID); });
        dropFailure([&] { m_storage.updateSortOrder(newID, source.sortOrder); });
        dropFailure([&] { m_storage.markRemovedFromHistory(newID); });
        m_history.updateItem(source.id,
                             [](ClipboardItem &stored) { stored.categoryID = std::nullopt; });
        dropFailure([&] { m_storage.updateCategory(source.id, std::nullopt); });
        break;
    }

    // Inserted only now, when pin, category and history flags are complete, so that the model
    // never holds a half-placed copy. The selection follows, since it names the new item.
    m_history.insertItem(copy, sourceIndex);
    m_selection.setSelectedIDs({ newID });
    m_search.reindexBlob(newID);
    m_recognize(newID, pngData);
    // The editor was opened on the source, so the source's id is the one to pass; with the new id,
    // finishImageEdit() would take the open editor for another item's and leave it open.
    finishImageEdit(source.id);
}

void ImageEdits::removeBackgroundInPlace(const QList<ClipboardItem> &items)
{
    for (const ClipboardItem &item : items) {
        // The set also catches an item listed twice in `items`: the first pass adds its id and the
        // second skips it.
        if (item.type != ItemType::image || m_removingBackgroundIDs.contains(item.id))
            continue;
        m_removingBackgroundIDs.insert(item.id);
        m_ui.showToast(L10n::text({ .en = u"Removing background…", .zh = u"去背中…" }));

        // The content the cut-out is made from; a result for other content is not applied.
        const std::optional<ClipboardItem> current = m_history.item(item.id);
        // The stored item is preferred to the caller's possibly older copy, as an outdated hash
        // would get the finished result thrown away. For an item already deleted the caller's
        // values serve, and applyBackgroundRemoval() then finds no item and stops.
        const ContentHash expectedHash = current ? current->hash : item.hash;
        const QString path = current ? current->content : item.content;

        const ItemId id = item.id;
        m_imageEditWorkers->cutOut(
            path, [this, id, expectedHash](const std::optional<QByteArray> &pngData) {
                applyBackgroundRemoval(id, expectedHash, pngData);
            });
    }
}

void ImageEdits::applyBackgroundRemoval(ItemId id, const ContentHash &expectedHash,
                                        const std::optional<QByteArray> &pngData)
{
    // Cleared before any return below; otherwise an item whose cut-out failed would count as
    // running from then on and be skipped by each later request.
    m_removingBackgroundIDs.remove(id);
    // None stands for every way the worker can come back empty: no operations set, an unreadable
    // image, no subject found or a failed encoding.
    if (!pngData) {
        m_ui.showToast(L10n::text({ .en = u"No clear subject detected to cut out",
                                    .zh = u"偵測不到明顯主體，無法去背" }));
        return;
    }
    const std::optional<ClipboardItem> current = m_history.item(id);
    if (!current)
        return;
    // An image edited or replaced while the cut-out ran keeps the user's newer version.
    if (current->hash != expectedHash || m_imageWrites->contains(id)) {
        qCInfo(lcEdit).noquote()
            << u"background removal of item %1 dropped: the image changed meanwhile"_s.arg(
                   id.value);
        return;
    }

    // Without a history entry, or with neither pin nor category, there is no history version to
    // keep apart from a pinned or filed one, so the image is overwritten without a question. An
    // item in the history that is also pinned goes on to the question.
    if (!current->inHistory || (!current->categoryID && !current->pinned)) {
        saveImageEdit(*current, *pngData);
        return;
    }

    // Stays empty for an item without a category and for one whose category is not among the
    // boards.
    std::optional<QString> categoryName;
    if (current->categoryID) {
        for (const Category &category : m_boards.categories()) {
            if (category.id == *current->categoryID)
                categoryName = category.name;
        }
    }
    const SplitChoice choice
        = m_imageEditWorkers->askSplit(m_search.viewMode(), categoryName, current->pinned);
    if (choice == SplitChoice::cancel)
        return;
    // The question was modal: the item may have gone or changed while it was open.
    const std::optional<ClipboardItem> answered = m_history.item(id);
    if (!answered || answered->hash != expectedHash || m_imageWrites->contains(id))
        return;
    // "Everywhere" overwrites the shared attachment, so each list shows the cut-out; the other
    // answer changes the current view only. `answered` is in the history unless it left while the
    // question was open, and the split save tests that itself.
    if (choice == SplitChoice::everywhere)
        saveImageEdit(*answered, *pngData);
    else
        saveImageEditSplit(*answered, *pngData);
}

void ImageEdits::convertFileToImage(const QList<ClipboardItem> &items,
                                    const std::optional<ClipboardItem> &editing)
{
    for (const ClipboardItem &item : items) {
        if (item.type != ItemType::file || !item.imagePath())
            continue;
        // Only the card being edited opens its image afterwards; the others in the selection are
        // converted without touching the editor.
        convertFileToImage(item, editing && editing->id == item.id);
    }
}

void ImageEdits::convertFileToImage(const ClipboardItem &item, bool thenEdit)
{
    // Repeated from the list version, because this one can also be called directly.
    if (item.type != ItemType::file)
        return;
    const std::optional<QString> path = item.imagePath();
    if (!path)
        return;

    // The card is captured as a copy, since it may be deleted while the file is decoded; its title
    // and source app are still needed then.
    m_imageEditWorkers->decodeFile(
        *path, [this, item, thenEdit](const std::optional<QByteArray> &pngData) {
            applyFileConversion(item, thenEdit, pngData);
        });
}

void ImageEdits::applyFileConversion(const ClipboardItem &fileCard, bool thenEdit,
                                     const std::optional<QByteArray> &pngData)
{
    // Also the answer for a file that is no readable image or would exceed the decoder's memory
    // limit.
    if (!pngData) {
        m_ui.showToast(L10n::text({ .en = u"Couldn't read the image file (moved or deleted?)",
                                    .zh = u"讀不到圖片檔（可能已被移動或刪除）" }));
        return;
    }
    // The image item is credited to the app the file card came from.
    const SourceApp source { .appBundleID = fileCard.appBundleID(),
                             .appName = fileCard.appName() };
    // The answer may be an item that existed before, with the same image. The steps below
    // therefore test what it already has before giving it the card's title or place.
    const std::optional<ClipboardItem> added = m_intake(CapturedContent::image(*pngData), source);
    // The intake logged why it could not store the image; there is nothing to place or open.
    if (!added || added->type != ItemType::image) {
        if (!thenEdit)
            m_ui.showToast(
                L10n::text({ .en = u"Converted to image item", .zh = u"已轉成圖片項目" }));
        return;
    }
    const ItemId imageID = added->id;

    // The file card as it stands now (its title, pin order and sort order may have changed).
    const ClipboardItem card = m_history.item(fileCard.id).value_or(fileCard);
    // Read before the title is copied and before the image is placed, so the tests below see it as
    // the intake left it.
    const std::optional<ClipboardItem> image = m_history.item(imageID);
    // A reused image keeps a title of its own; the card's title only fills a gap.
    if (card.title && (!image || !image->title))
        m_history.updateTitle(imageID, card.title);

    const ViewMode view = m_search.viewMode();
    // The image is placed in the list the user is looking at now, which may differ from the one in
    // which the conversion was started. The file card itself is not changed in any case.
    switch (view.kind()) {
    case ViewMode::Kind::history:
        placeAboveInHistory(imageID, card.id);
        break;
    case ViewMode::Kind::pinboard:
        // An image that is already pinned keeps its pin order; moving it to the card's place would
        // undo the user's arrangement.
        if (image && !image->pinned) {
            m_history.updateItem(imageID, [&](ClipboardItem &stored) {
                stored.pinned = true;
                stored.pinOrder = card.pinOrder;
                stored.inHistory = false;
            });
            dropFailure([&] { m_storage.updatePinned(imageID, true); });
            dropFailure([&] { m_storage.updatePinOrder(imageID, card.pinOrder); });
            dropFailure([&] { m_storage.markRemovedFromHistory(imageID); });
        }
        break;
    case ViewMode::Kind::category:
        if (image && !image->categoryID) {
            // The category comes from the view and the sort order from the card, so the image
            // lands in the open category at the card's position.
            const std::optional<CategoryId> categoryID = view.categoryID();
            m_history.updateItem(imageID, [&](ClipboardItem &stored) {
                stored.categoryID = categoryID;
                stored.sortOrder = card.sortOrder;
                stored.inHistory = false;
            });
            dropFailure([&] { m_storage.updateCategory(imageID, categoryID); });
            dropFailure([&] { m_storage.updateSortOrder(imageID, card.sortOrder); });
            dropFailure([&] { m_storage.markRemovedFromHistory(imageID); });
        }
        break;
    }

    if (thenEdit) {
        m_selection.setSelectedIDs({ imageID });
        // Read again, because title, time or placement may have changed since the intake answered;
        // the intake's item serves only if the model no longer has it.
        m_edit.setImageEditingItem(m_history.item(imageID).value_or(*added));
    } else {
        m_ui.showToast(L10n::text({ .en = u"Converted to image item", .zh = u"已轉成圖片項目" }));
    }
}

// History order follows `createdAt`, newest first, so the image is moved by giving it a time
// between the card and the next newer item.
void ImageEdits::placeAboveInHistory(ItemId imageID, ItemId fileCardID)
{
    const QList<ClipboardItem> &items = m_history.items();
    qsizetype cardIndex = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == fileCardID) {
            cardIndex = i;
            break;
        }
    }
    // The card was deleted during the conversion; the image keeps the time the intake gave it.
    if (cardIndex < 0)
        return;

    const double t = items[cardIndex].createdAt;
    std::optional<double> u;
    // Looks upwards for the nearest newer neighbour and passes over the image itself. A fresh
    // image may stand directly above the card, and its own time would then be taken as the upper
    // bound.
    for (qsizetype i = cardIndex - 1; i >= 0; --i) {
        if (items[i].id != imageID) {
            u = items[i].createdAt;
            break;
        }
    }
    // With the card at 100 and its neighbour at 110 the image gets 105. With no neighbour and the
    // clock at 200 it gets 150. If the clock reads 99, the bound is 102 and the image gets 101:
    // the two added seconds keep it newer than the card even when the clock was set back.
    const double upper = u ? *u : std::max(t + 2.0, m_history.now());
    const double createdAt = t + (upper - t) * 0.5;
    m_history.updateItem(imageID, [&](ClipboardItem &stored) { stored.createdAt = createdAt; });
    dropFailure([&] { m_storage.touch(imageID, createdAt); });
    // Changing the time does not by itself move the item in the list. The sort comes last, after
    // the indexes found above have been used.
    m_history.sortByCreatedAt();
}

} // namespace mopsel
