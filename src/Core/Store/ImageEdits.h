// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Store/ImageStoreServices.h"
#include "Core/Store/ImageWriteQueue.h"

namespace mopsel {

class BoardsModel;
class ContentMemos;
class EditFlow;
class ImageEditWorkers;
class PanelUIState;
class SearchModel;
class SelectionModel;
class Storage;
class ThumbnailProvider;

// Image edits: the in-place save, the split save, background removal and turning a file card
// into an image item. It owns the workers of the pixel work (with the editor's prompts) and the
// writer of edited images.
//
// Owned by the clipboard store, which hands it the storage, the models, the caches of the content
// services that follow a changed image, and two hooks into its intake; every reference outlives
// it. GUI thread only. Its workers and writer go first when it goes, each waiting for its running
// tasks and dropping their results.
class ImageEdits final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageEdits)

public:
    // The store's intake of a capture the user asked for; answers the stored item.
    using Intake = std::function<std::optional<ClipboardItem>(const CapturedContent &content,
                                                              const SourceApp &source)>;
    // Text recognition of a saved image from its PNG bytes.
    using Recognize = std::function<void(ItemId id, const QByteArray &pngData)>;

    struct Models
    {
        HistoryModel &history;
        BoardsModel &boards;
        SearchModel &search;
        SelectionModel &selection;
        EditFlow &edit;
        PanelUIState &ui;
    };

    ImageEdits(Storage &storage, Models models, ThumbnailProvider &thumbnails, ContentMemos &memos,
               Intake intake, Recognize recognize, QObject *parent = nullptr);
    ~ImageEdits() override;

    // The image service's pixel work and the editor's split question (see ImageStoreServices.h);
    // the prompts must outlive this object.
    void setServices(ImageOperations operations, ImageEditPrompts *prompts);
    // The edited image written over the item's own attachment (atomically; refused for a path
    // outside the attachment folder), so it changes in every view; then hash, preview, caches,
    // search text and text recognition follow, and the image editor closes. A failed write
    // changes nothing and leaves the editor open.
    void saveImageEdit(const ClipboardItem &item, const QByteArray &pngData);
    // The same for an image still to be encoded: the PNG is made on the writer, never on the GUI
    // thread (a large image takes seconds); an image that cannot be encoded fails the save.
    void saveImageEdit(const ClipboardItem &item, const QImage &image);
    // The saves of edited images run on a writer; these tell whether one is under way and wait
    // for all of them and apply their results (at quit, before the store goes).
    bool isWritingImages() const;
    void finishImageWrites();
    // The writer of edited images (the deletion drops the saves of deleted items).
    ImageWriteQueue &writes() const { return *m_imageWrites; }
    // The edited image as a new item that takes the source item's place in the current view
    // only; other views keep the source item.
    void saveImageEditSplit(const ClipboardItem &item, const QByteArray &pngData);
    void saveImageEditSplit(const ClipboardItem &item, const QImage &image);
    // Cuts out the subjects of the image items on the workers, once per item at a time; each
    // result is saved in place or split as the item's lists require. A result for an image that
    // changed meanwhile is dropped.
    void removeBackgroundInPlace(const QList<ClipboardItem> &items);
    // Images whose background removal runs.
    const QSet<ItemId> &removingBackgroundIDs() const { return m_removingBackgroundIDs; }
    // Turns file cards naming one image file into image items (through the intake, so an
    // identical image is reused) placed where the card is; opens `editing`'s image in the editor.
    void convertFileToImage(const QList<ClipboardItem> &items,
                            const std::optional<ClipboardItem> &editing);
    void convertFileToImage(const ClipboardItem &item, bool thenEdit);

Q_SIGNALS:
    // A save that was declined or could not be completed: nothing of the item changed, and its
    // editor, if still open, keeps the edit. `lockedOut`: another program's lock refused it.
    void editSaveFailed(mopsel::ItemId id, bool lockedOut = false);

private:
    bool mayOverwriteAttachment(const ClipboardItem &item, const char *operation) const;
    // The results of the image writer, their files in place.
    void applyImageEdit(const ImageWriteQueue::Job &job, const ImageWriteQueue::Outcome &result);
    void applyImageEditSplit(const ImageWriteQueue::Job &pending,
                             const ImageWriteQueue::Outcome &facts);
    // Closes the image editor unless it shows another item than the one saved.
    void finishImageEdit(ItemId savedID);
    // Exactly one of the bytes and the image is given.
    void enqueueImageEdit(const ClipboardItem &item, const QByteArray &pngData,
                          const QImage &image);
    void enqueueImageEditSplit(const ClipboardItem &item, const QByteArray &pngData,
                               const QImage &image);
    void applyBackgroundRemoval(ItemId id, const ContentHash &expectedHash,
                                const std::optional<QByteArray> &pngData);
    void applyFileConversion(const ClipboardItem &fileCard, bool thenEdit,
                             const std::optional<QByteArray> &pngData);
    void placeAboveInHistory(ItemId imageID, ItemId fileCardID);

    Storage &m_storage;
    HistoryModel &m_history;
    BoardsModel &m_boards;
    SearchModel &m_search;
    SelectionModel &m_selection;
    EditFlow &m_edit;
    PanelUIState &m_ui;
    ThumbnailProvider &m_thumbnails;
    ContentMemos &m_memos;
    Intake m_intake;
    Recognize m_recognize;

    QSet<ItemId> m_removingBackgroundIDs;
    // Declared last, so that they go first.
    std::unique_ptr<ImageWriteQueue> m_imageWrites;
    std::unique_ptr<ImageEditWorkers> m_imageEditWorkers;
};

} // namespace mopsel
