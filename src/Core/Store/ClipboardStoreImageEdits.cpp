// SPDX-License-Identifier: GPL-3.0-or-later
// Image edits: the in-place save, the split save, background removal and turning a file card
// into an image item.
#include "Core/Store/ClipboardStore.h"

#include <algorithm>

#include <QBuffer>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QSaveFile>
#include <QtConcurrent>

#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Decoding a file card's image stops here (about 48 megapixels at four bytes a pixel).
constexpr int conversionAllocationLimitMB = 192;

// Whether the bytes read as an image with a size, judged by their header.
bool readsAsImage(const QByteArray &bytes)
{
    // QBuffer takes a pointer to a mutable array, hence the local copy. It shares its data with
    // the argument, so no bytes are duplicated.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asking for the size does not decode the pixels, so this stays cheap for large images. A
    // format whose header yields no size counts as unreadable.
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && !size.isEmpty();
}

std::optional<QByteArray> encodedPNG(const QImage &image)
{
    // A failed decode in fileAsPNG arrives here as a null image and leaves as an empty result, so
    // the callers have one failure value to check.
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

// Worker: the attachment loaded, its subjects cut out and the result encoded.
std::optional<QByteArray> cutOut(const ImageOperations &operations, const QString &path)
{
    // Either operation may be unset. That gives the same empty result as a failed load, and
    // applyBackgroundRemoval answers both with its toast.
    if (!operations.loadFullImage || !operations.backgroundRemoved)
        return std::nullopt;
    const std::optional<QImage> image = operations.loadFullImage(path);
    if (!image)
        return std::nullopt;
    const std::optional<QImage> cut = operations.backgroundRemoved(*image);
    if (!cut)
        return std::nullopt;
    return encodedPNG(*cut);
}

// Worker: a file card's image as PNG, orientation applied.
std::optional<QByteArray> fileAsPNG(const QString &path)
{
    QImageReader reader(path);
    // PNG bytes are written from the pixels as they stand, so the rotation noted in a photo's
    // metadata has to be applied while reading. Without it such a photo would come out sideways.
    reader.setAutoTransform(true);
    // A larger image is refused by read(), which then returns a null image. At four bytes a pixel,
    // 8000 x 6000 needs about 183 MB and passes, while 9000 x 6000 needs about 206 MB and ends in
    // the same toast as an unreadable file.
    reader.setAllocationLimit(conversionAllocationLimitMB);
    const QImage image = reader.read();
    return encodedPNG(image);
}

// Wraps the bytes in the same kind of content that applyFileConversion hands to add(), so in-place
// saves and splits hash the image in one way.
QString contentHash(const QByteArray &pngData)
{
    return ContentHasher::hash(CapturedContent::image(pngData));
}

// Storage errors are logged by the storage layer; item operations drop the failed statement and
// keep the in-memory change.
template<typename Write> void dropFailure(Write &&write)
{
    // Only StorageError is swallowed; any other exception still reaches the caller. Each statement
    // gets its own call, so one that fails does not keep the following ones from running.
    try {
        write();
    } catch (const StorageError &) {
    }
}

} // namespace

// Worker: the edited image written over its attachment. The old image stays whole until the new
// one has been written completely beside it. Unbuffered, so that a short write (a full disk) is
// seen: a buffered flush that wrote only part of the data still lets the commit succeed.
ClipboardStore::AttachmentWrite ClipboardStore::writeAttachment(const QString &path,
                                                                const QByteArray &pngData)
{
    AttachmentWrite result;
    QSaveFile file(path);
    // The order of the chain matters: commit() is reached only after every byte was accepted. If
    // an earlier step fails, the QSaveFile goes out of scope uncommitted, which discards the new
    // data and leaves the old file in place.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.write(pngData) == pngData.size() && file.commit();
    if (!written) {
        result.error = file.errorString();
        return result;
    }
    // Done after the commit, because only then does the path name the new file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    result.written = true;
    result.hash = contentHash(pngData);
    // The preview stays empty for bytes that do not read as an image, and applyImageEdit then
    // keeps the item's old preview. The hash is set either way, since the file has changed.
    if (readsAsImage(pngData))
        result.preview = ItemPreview::image(pngData);
    return result;
}

// The prompts are kept as a plain pointer and are not deleted here, so they must outlive their use
// by this store. They may be null: a cut-out that would need the split question is then dropped.
// Each cut-out takes its own copy of the operations when it starts, so a later call affects only
// new ones.
void ClipboardStore::setImageEditServices(ImageOperations operations, ImageEditPrompts *prompts)
{
    m_imageOperations = std::move(operations);
    m_imageEditPrompts = prompts;
}

// Asked before an in-place save is queued. A split needs no such check, because it writes a new
// file through the storage. The operation name serves only the log line.
bool ClipboardStore::mayOverwriteAttachment(const ClipboardItem &item, const char *operation) const
{
    if (m_storage.ownsAttachment(item))
        return true;
    // A row whose path leads out of the attachment folder is never written through.
    qCWarning(lcEdit).noquote() << QLatin1String(operation)
            + u": refused, the attachment of item %1 lies outside the files folder"_s.arg(
                item.id.value);
    return false;
}

void ClipboardStore::finishImageEdit(ItemId savedID)
{
    // A cut-out of another card that finishes while the editor is open must not throw away the
    // editor's unsaved work.
    const std::optional<ClipboardItem> &open = m_edit->imageEditingItem();
    // With no item open the resets below still run; only an editor showing a different item is
    // left alone.
    if (open && open->id != savedID)
        return;
    m_edit->setImageEditComposer({});
    m_edit->setImageEditDirty(false);
    m_edit->setImageEditingItem(std::nullopt);
}

// One edited image on its way to its attachment file.
// One edited image on its way: written over its attachment (in place) or measured for the new
// item that a split save adds.
struct ClipboardStore::PendingImageWrite
{
    enum class Kind {
        inPlace,
        split,
    };
    // Saves are in place unless saveImageEditSplit says otherwise; saveImageEdit relies on this
    // default.
    Kind kind = Kind::inPlace;
    // For a split this is the original, not the new item, which has no id until its row is
    // inserted.
    ItemId id;
    // Set for in-place saves only. A split gets its path from writeFile() when it is applied.
    QString path;
    QByteArray pngData;
    // The view the split was asked in.
    ViewMode view = ViewMode::history();
    QFuture<AttachmentWrite> future;
};

// Only checks and queues. The hash, preview and caches change, and the editor closes, in
// applyImageEdit once the file has been written.
void ClipboardStore::saveImageEdit(const ClipboardItem &item, const QByteArray &pngData)
{
    if (item.type != ItemType::image)
        return;
    // The caller's item may be out of date, so the type and the path to overwrite are taken from
    // the stored item.
    const std::optional<ClipboardItem> current = m_history->item(item.id);
    if (!current || current->type != ItemType::image)
        return;
    if (!mayOverwriteAttachment(*current, "image edit"))
        return;

    // Writing (with its flush to disk) and hashing a large image take longer than a frame, so
    // they run on the writer, one save after the other; the results are applied in that order.
    auto pending = std::make_shared<PendingImageWrite>();
    pending->id = current->id;
    pending->path = current->content;
    pending->pngData = pngData;
    // The worker function is static and gets its own copies of the path and the bytes, so it
    // touches no state of the store off the main thread.
    pending->future
        = QtConcurrent::run(&m_imageWorkers.writer(), &writeAttachment, pending->path, pngData);
    queueImageWrite(pending);
}

// Joins the queue in the order asked. The watcher does not apply its own result; it only prompts
// applyFinishedImageWrites to work through the queue from the front.
void ClipboardStore::queueImageWrite(const std::shared_ptr<PendingImageWrite> &pending)
{
    m_pendingImageWrites.append(pending);
    auto *watcher = new QFutureWatcher<AttachmentWrite>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        applyFinishedImageWrites();
    });
    // Set after connecting, so that a write which has already finished is still reported.
    watcher->setFuture(pending->future);
}

// An entry stays queued until its result is applied, so this also covers a file that is already on
// disk while the item still carries the old hash. A split waiting on the same original counts too.
bool ClipboardStore::isWritingImage(ItemId id) const
{
    return std::any_of(m_pendingImageWrites.cbegin(), m_pendingImageWrites.cend(),
                       [id](const auto &pending) { return pending->id == id; });
}

// Blocks until the writer is idle, then applies the results at once instead of waiting for the
// event loop. The watchers' signals arrive later and find those entries gone.
void ClipboardStore::finishImageWrites()
{
    m_imageWorkers.writer().waitForDone();
    applyFinishedImageWrites();
}

void ClipboardStore::applyFinishedImageWrites()
{
    // Stops at the first unfinished write, so a result never overtakes an earlier one. One signal
    // may apply several results, and the signals after it may then find nothing to do.
    while (!m_pendingImageWrites.isEmpty() && m_pendingImageWrites.first()->future.isFinished()) {
        // Taken off the queue before it is applied, so a call made from within the apply step
        // cannot handle it a second time, and isWritingImage no longer reports it.
        const std::shared_ptr<PendingImageWrite> pending = m_pendingImageWrites.takeFirst();
        const AttachmentWrite result = pending->future.result();
        if (pending->kind == PendingImageWrite::Kind::inPlace)
            applyImageEdit(*pending, result);
        else
            applyImageEditSplit(*pending, result);
    }
}

void ClipboardStore::applyImageEdit(const PendingImageWrite &pending, const AttachmentWrite &result)
{
    // Nothing in memory or storage has changed yet, and the editor is not closed, so the user's
    // work is still there to save again.
    if (!result.written) {
        qCCritical(lcEdit).noquote()
            << u"image edit write failed (original intact): "_s + result.error;
        return;
    }
    const ItemId id = pending.id;
    // Deleted while the image was written: its row and cards are gone.
    if (!m_history->item(id))
        return;

    // The hash has to follow the file: applyBackgroundRemoval compares it to tell whether the
    // image changed while a cut-out ran.
    m_history->updateItem(id, [&](ClipboardItem &stored) { stored.hash = result.hash; });
    dropFailure([&] { m_storage.updateHash(id, result.hash); });
    if (result.preview) {
        m_history->updateItem(id, [&](ClipboardItem &stored) { stored.preview = *result.preview; });
        dropFailure([&] { m_storage.updatePreview(id, *result.preview); });
    }

    // The path is the same but the pixels are new, so whatever was cached under this path would go
    // on showing or describing the old image.
    m_thumbnails.evict(pending.path);
    m_memos.forgetSmallImage(pending.path);
    m_memos.forgetBarcodes(pending.path);
    m_memos.forgetImageInfo(pending.path);

    m_search->reindexBlob(id);
    // Reads the text from the bytes still in memory, which spares loading the file again.
    runOCR(id, OCRSource::fromData(pending.pngData));
    finishImageEdit(id);
}

// Keeps the original's image and puts the edit into a new item. The original must be in history,
// because the split divides one item between history and a board: one of the two keeps the history
// place, the other the board place.
void ClipboardStore::saveImageEditSplit(const ClipboardItem &item, const QByteArray &pngData)
{
    if (item.type != ItemType::image)
        return;
    const std::optional<ClipboardItem> found = m_history->item(item.id);
    if (!found)
        return;
    if (!found->inHistory) {
        qCCritical(lcEdit).noquote()
            << u"saveImageEditSplit invariant violated: original not in history (id %1)"_s.arg(
                   found->id.value);
        return;
    }

    // Hashing a large image takes longer than a frame: done on the writer, in turn with the
    // in-place saves.
    auto pending = std::make_shared<PendingImageWrite>();
    pending->kind = PendingImageWrite::Kind::split;
    pending->id = found->id;
    pending->pngData = pngData;
    // Remembered now, because the user may switch tabs before the result is applied, and the view
    // decides which of the two items goes where.
    pending->view = m_search->viewMode();
    pending->future = QtConcurrent::run(&m_imageWorkers.writer(), &measureImage, pngData);
    queueImageWrite(pending);
}

// Writes no file. It fills the same result type as writeAttachment so that both kinds of save can
// share one queue; the attachment itself is created in applyImageEditSplit.
ClipboardStore::AttachmentWrite ClipboardStore::measureImage(const QByteArray &pngData)
{
    return { .written = true,
             .error = {},
             .hash = contentHash(pngData),
             .preview = ItemPreview::image(pngData) };
}

void ClipboardStore::applyImageEditSplit(const PendingImageWrite &pending,
                                         const AttachmentWrite &facts)
{
    const std::optional<ClipboardItem> found = m_history->item(pending.id);
    // Deleted while the image was measured.
    if (!found)
        return;
    const ClipboardItem source = *found;
    // Checked again, since the item may have left history while the split waited its turn.
    if (!source.inHistory) {
        qCCritical(lcEdit).noquote()
            << u"saveImageEditSplit invariant violated: original not in history (id %1)"_s.arg(
                   source.id.value);
        return;
    }
    const QByteArray &pngData = pending.pngData;
    const QList<ClipboardItem> &items = m_history->items();
    // Finds the original's position, which the new item is inserted at. If the original is not in
    // the list, the index ends at the list's size.
    qsizetype sourceIndex = 0;
    while (sourceIndex < items.size() && items[sourceIndex].id != source.id)
        ++sourceIndex;

    ClipboardItem copy;
    copy.type = ItemType::image;
    copy.hash = facts.hash;
    copy.preview = facts.preview.value_or(QString());
    // The new item takes the original's time, so that it belongs beside it by date rather than at
    // the top as a new copy.
    copy.createdAt = source.createdAt;
    copy.appBundleID = source.appBundleID;
    copy.appName = source.appName;
    try {
        // The file comes first because the row needs its path. The item reaches the in-memory list
        // only after both steps have succeeded.
        copy.content = m_storage.writeFile(pngData, u"png");
        try {
            copy.id = m_storage.insert({ .type = copy.type,
                                         .content = copy.content,
                                         .preview = copy.preview,
                                         .hash = copy.hash,
                                         .createdAt = copy.createdAt,
                                         .appBundleID = copy.appBundleID,
                                         .appName = copy.appName });
        } catch (const StorageError &) {
            // No row names the new file; it would only take up room.
            QFile::remove(copy.content);
            // Passed on to the outer handler, so a failed file write and a failed insert end in
            // the same log line and return.
            throw;
        }
    } catch (const StorageError &) {
        qCCritical(lcEdit) << "image edit split failed (write/insert)";
        return;
    }

    const ItemId newID = copy.id;
    if (source.title) {
        copy.title = source.title;
        dropFailure([&] { m_storage.updateTitle(newID, source.title); });
    }

    // The edit goes to the view it was asked in, and the original stays in the other places. Take
    // an image in history that is also pinned with pin order 4. Split from history, the new item
    // stands in history and the original remains only pinned. Split from the pinboard, the new
    // item is pinned with order 4 outside history, and the original is unpinned but stays in
    // history.
    switch (pending.view.kind()) {
    case ViewMode::Kind::history:
        m_history->updateItem(source.id, [](ClipboardItem &stored) { stored.inHistory = false; });
        dropFailure([&] { m_storage.markRemovedFromHistory(source.id); });
        break;
    case ViewMode::Kind::pinboard:
        copy.pinned = true;
        copy.pinOrder = source.pinOrder;
        copy.inHistory = false;
        dropFailure([&] { m_storage.updatePinned(newID, true); });
        dropFailure([&] { m_storage.updatePinOrder(newID, source.pinOrder); });
        dropFailure([&] { m_storage.markRemovedFromHistory(newID); });
        m_history->updateItem(source.id, [](ClipboardItem &stored) { stored.pinned = false; });
        dropFailure([&] { m_storage.updatePinned(source.id, false); });
        break;
    case ViewMode::Kind::category:
        // Works like the pinboard case with category and sort order. A pin on the original is not
        // touched here.
        copy.categoryID = source.categoryID;
        copy.sortOrder = source.sortOrder;
        copy.inHistory = false;
        dropFailure([&] { m_storage.updateCategory(newID, source.categoryID); });
        dropFailure([&] { m_storage.updateSortOrder(newID, source.sortOrder); });
        dropFailure([&] { m_storage.markRemovedFromHistory(newID); });
        m_history->updateItem(source.id,
                              [](ClipboardItem &stored) { stored.categoryID = std::nullopt; });
        dropFailure([&] { m_storage.updateCategory(source.id, std::nullopt); });
        break;
    }

    // Inserted after the switch, so the list receives the item with its final pin, category and
    // history flags. Selecting it comes next, once its id is in the list.
    m_history->insertItem(copy, sourceIndex);
    m_selection->setSelectedIDs({ newID });
    m_search->reindexBlob(newID);
    runOCR(newID, OCRSource::fromData(pngData));
    // The editor was opened on the original, so that is the id to compare with, not the new one.
    finishImageEdit(source.id);
}

void ClipboardStore::removeBackgroundInPlace(const QList<ClipboardItem> &items)
{
    for (const ClipboardItem &item : items) {
        // The set holds the ids of cut-outs under way. It stops a repeated request, or the same
        // image listed twice, from starting a second one.
        if (item.type != ItemType::image || m_removingBackgroundIDs.contains(item.id))
            continue;
        m_removingBackgroundIDs.insert(item.id);
        m_ui->showToast(L10n::text({ .en = u"Removing background…", .zh = u"去背中…" }));

        // The content the cut-out is made from; a result for other content is not applied.
        const std::optional<ClipboardItem> current = m_history->item(item.id);
        const QString expectedHash = current ? current->hash : item.hash;
        const QString path = current ? current->content : item.content;

        auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
        const ItemId id = item.id;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, expectedHash] {
            watcher->deleteLater();
            const QFuture<std::optional<QByteArray>> done = watcher->future();
            // A worker that ended without a result, for instance through an exception, counts as a
            // failed cut-out.
            applyBackgroundRemoval(id, expectedHash,
                                   done.resultCount() > 0 ? done.result()
                                                          : std::optional<QByteArray>());
        });
        watcher->setFuture(
            QtConcurrent::run(&m_imageWorkers.pool(), &cutOut, m_imageOperations, path));
    }
}

void ClipboardStore::applyBackgroundRemoval(ItemId id, const QString &expectedHash,
                                            const std::optional<QByteArray> &pngData)
{
    // Cleared before any of the returns below; otherwise this image could not be cut out again.
    m_removingBackgroundIDs.remove(id);
    if (!pngData) {
        m_ui->showToast(L10n::text({ .en = u"No clear subject detected to cut out",
                                     .zh = u"偵測不到明顯主體，無法去背" }));
        return;
    }
    const std::optional<ClipboardItem> current = m_history->item(id);
    if (!current)
        return;
    // An image edited or replaced while the cut-out ran keeps the user's newer version.
    if (current->hash != expectedHash || isWritingImage(id)) {
        qCInfo(lcEdit).noquote()
            << u"background removal of item %1 dropped: the image changed meanwhile"_s.arg(
                   id.value);
        return;
    }

    // No question is needed unless the item stands in history and on a board at once. An image
    // only in history, or only pinned, is simply overwritten. Past this point the item is in
    // history, as saveImageEditSplit requires.
    if (!current->inHistory || (!current->categoryID && !current->pinned)) {
        saveImageEdit(*current, *pngData);
        return;
    }

    std::optional<QString> categoryName;
    if (current->categoryID) {
        for (const Category &category : m_boards->categories()) {
            if (category.id == *current->categoryID)
                categoryName = category.name;
        }
    }
    // Without prompts the answer is cancel: the cut-out is dropped and the image stays as it was.
    const SplitChoice choice = m_imageEditPrompts
        ? m_imageEditPrompts->askSplit(m_search->viewMode(), categoryName, current->pinned)
        : SplitChoice::cancel;
    if (choice == SplitChoice::cancel)
        return;
    // The question was modal: the item may have gone or changed while it was open.
    const std::optional<ClipboardItem> answered = m_history->item(id);
    if (!answered || answered->hash != expectedHash || isWritingImage(id))
        return;
    // Overwriting the one attachment changes the image in history and on the boards alike, since
    // they show the same item.
    if (choice == SplitChoice::everywhere)
        saveImageEdit(*answered, *pngData);
    else
        saveImageEditSplit(*answered, *pngData);
}

void ClipboardStore::convertFileToImage(const QList<ClipboardItem> &items,
                                        const std::optional<ClipboardItem> &editing)
{
    for (const ClipboardItem &item : items) {
        if (item.type != ItemType::file || !item.imagePath())
            continue;
        // Only the card that matches the one being edited goes on to the editor; the others end
        // with a toast.
        convertFileToImage(item, editing && editing->id == item.id);
    }
}

void ClipboardStore::convertFileToImage(const ClipboardItem &item, bool thenEdit)
{
    if (item.type != ItemType::file)
        return;
    const std::optional<QString> path = item.imagePath();
    if (!path)
        return;

    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    // The card is captured by value, so the conversion can still be completed from this copy if
    // the card is deleted meanwhile.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, item, thenEdit] {
        watcher->deleteLater();
        const QFuture<std::optional<QByteArray>> done = watcher->future();
        applyFileConversion(item, thenEdit,
                            done.resultCount() > 0 ? done.result() : std::optional<QByteArray>());
    });
    watcher->setFuture(QtConcurrent::run(&m_imageWorkers.pool(), &fileAsPNG, *path));
}

// Adds the image as an item of its own and leaves the file card in place. The image then takes
// over the card's title and a spot beside it in the current view.
void ClipboardStore::applyFileConversion(const ClipboardItem &fileCard, bool thenEdit,
                                         const std::optional<QByteArray> &pngData)
{
    if (!pngData) {
        m_ui->showToast(L10n::text({ .en = u"Couldn't read the image file (moved or deleted?)",
                                     .zh = u"讀不到圖片檔（可能已被移動或刪除）" }));
        return;
    }
    const SourceApp source { .appBundleID = fileCard.appBundleID, .appName = fileCard.appName };
    const std::optional<ClipboardItem> added
        = add(CapturedContent::image(*pngData), source, { .userInitiated = true });
    // The intake logged why it could not store the image; there is nothing to place or open.
    if (!added || added->type != ItemType::image) {
        if (!thenEdit)
            m_ui->showToast(
                L10n::text({ .en = u"Converted to image item", .zh = u"已轉成圖片項目" }));
        return;
    }
    const ItemId imageID = added->id;

    // The file card as it stands now (its title, pin order and sort order may have changed).
    const ClipboardItem card = m_history->item(fileCard.id).value_or(fileCard);
    // Read back because the item may already have a title, pin or category of its own; the checks
    // below leave those as they are.
    const std::optional<ClipboardItem> image = m_history->item(imageID);
    if (card.title && (!image || !image->title))
        m_history->updateTitle(imageID, card.title);

    // The view shown when the conversion ends decides the place, whereas a split uses the view in
    // which it was asked.
    const ViewMode view = m_search->viewMode();
    switch (view.kind()) {
    case ViewMode::Kind::history:
        placeAboveInHistory(imageID, card.id);
        break;
    case ViewMode::Kind::pinboard:
        if (image && !image->pinned) {
            m_history->updateItem(imageID, [&](ClipboardItem &stored) {
                stored.pinned = true;
                // Sharing the card's pin order puts the image next to the card on the pinboard.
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
            // The category is the one on view, while the sort order comes from the card.
            const std::optional<CategoryId> categoryID = view.categoryID();
            m_history->updateItem(imageID, [&](ClipboardItem &stored) {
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
        m_selection->setSelectedIDs({ imageID });
        // Fetched again so that the editor gets the title and placement set above, which the item
        // returned by add() does not carry.
        m_edit->setImageEditingItem(m_history->item(imageID).value_or(*added));
    } else {
        m_ui->showToast(L10n::text({ .en = u"Converted to image item", .zh = u"已轉成圖片項目" }));
    }
}

// Moves the image by giving it a time halfway between the file card and the next newer item. With
// the card at 100 and that item at 110, the image gets 105.
void ClipboardStore::placeAboveInHistory(ItemId imageID, ItemId fileCardID)
{
    const QList<ClipboardItem> &items = m_history->items();
    qsizetype cardIndex = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == fileCardID) {
            cardIndex = i;
            break;
        }
    }
    // The card may have been deleted during the conversion; the image then keeps the time it was
    // added with.
    if (cardIndex < 0)
        return;

    const double t = items[cardIndex].createdAt;
    std::optional<double> u;
    for (qsizetype i = cardIndex - 1; i >= 0; --i) {
        // The list runs from newest to oldest, so newer items lie at lower indexes. The image
        // itself is skipped, or it would be measured against its own time.
        if (items[i].id != imageID) {
            u = items[i].createdAt;
            break;
        }
    }
    // With nothing newer than the card, the upper end is the present, but at least two above the
    // card's time, so the midpoint lies above it even if the clock is behind. For a card at 100
    // and now at 101, the upper end is 102 and the image gets 101.
    const double upper = u ? *u : std::max(t + 2.0, m_history->now());
    const double createdAt = t + (upper - t) * 0.5;
    m_history->updateItem(imageID, [&](ClipboardItem &stored) { stored.createdAt = createdAt; });
    dropFailure([&] { m_storage.touch(imageID, createdAt); });
    // Changing the time does not move the item within the list, so it is sorted again.
    m_history->sortByCreatedAt();
}

} // namespace mopsel
