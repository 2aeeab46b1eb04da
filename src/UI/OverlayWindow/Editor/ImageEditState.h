// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ViewMode.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/ImageEditing/MarkupAnnotation.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/OverlayWindow/Editor/ImageFilterPreviews.h"
#include "UI/OverlayWindow/Editor/ImageMarkupLayer.h"
#include "UI/OverlayWindow/Editor/ImagePixelJobs.h"
#include "UI/OverlayWindow/Editor/ImageResizeForm.h"

namespace mopsel {

class ClipboardStore;

// Everything the image editor is editing: the working image, crop mode, the popovers' flags and
// the save, composed with its parts: the markup layer (annotations, text, selection, tool), the
// resize form, the filter previews and the pixel jobs. The markup bar, the canvas (and the
// toolbar and popovers) read and write it and its parts and keep no editing state of their own;
// the editor's operations that span the parts are here, so that they behave the same whatever
// widget starts them.
//
// Positions (annotation points, the crop rectangle, the point of an open text entry) are
// fractions 0 to 1 of the working image's width and height, origin top-left; only the canvas
// turns them into pixels, so they survive any change of the window size.
//
// After every change of the pixels, the annotations or the typed text it publishes the edit to
// the store's edit flow (a composer that renders it, and whether anything is unsaved), so that
// the window's close button and quitting can still save it.
//
// One per open image editor, made by the editor's view; GUI thread only. Its pool's work gets
// values and returns values; results arrive through watchers that die with the state, so a late
// result of a closed editor is never applied.
class ImageEditState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageEditState)

public:
    // The editor's two questions; the editor's dialogs unless a test gives its own.
    struct Prompts
    {
        std::function<CloseChoice()> askClose;
        std::function<SplitChoice(const ViewMode &viewMode,
                                  const std::optional<QString> &categoryName, bool pinned)>
            askSplit;
    };

    using Operation = ImagePixelJobs::Operation;
    using Baker = ImagePixelJobs::Baker;
    using Filter = ImageEditService::Filter;

    // The store must outlive the state. Clears the composer and unsaved flag a previous editor
    // may have left in the edit flow, so another edit's image is never saved into this item.
    ImageEditState(const ClipboardItem &item, ClipboardStore &store, Prompts prompts = {},
                   QObject *parent = nullptr);
    ~ImageEditState() override;

    // Starts reading the item's file on the pool (the editor was shown).
    void startLoading();

    const ClipboardItem &item() const { return m_item; }

    // The parts.
    ImageMarkupLayer &markup() { return m_markup; }
    const ImageMarkupLayer &markup() const { return m_markup; }
    ImageResizeForm &resizeForm() { return m_resizeForm; }
    const ImageResizeForm &resizeForm() const { return m_resizeForm; }
    ImageFilterPreviews &filters() { return m_filters; }
    const ImageFilterPreviews &filters() const { return m_filters; }
    ImagePixelJobs &jobs() { return m_jobs; }
    const ImagePixelJobs &jobs() const { return m_jobs; }

    // --- the fields ------------------------------------------------------------------------

    const std::optional<QImage> &workingImage() const { return m_workingImage; }
    // True while the start-up load (or a reload) runs; the file could not be read once it is
    // false with no working image.
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return !m_loading && !m_workingImage; }

    bool cropMode() const { return m_cropMode; }
    void setCropMode(bool on);
    const QRectF &cropRect() const { return m_cropRect; }
    void setCropRect(const QRectF &rect);
    bool dirty() const { return m_dirty; }

    bool showFilters() const { return m_showFilters; }
    void setShowFilters(bool shown);
    bool showResize() const { return m_showResize; }
    void setShowResize(bool shown);
    // A rotation, flip or resize runs: the bars are disabled and the canvas takes no input.
    bool transforming() const { return m_jobs.transforming(); }
    void setTransforming(bool running);
    // A cut-out runs: only a second cut-out is refused. The annotations it bakes are drawn, but
    // cannot be selected, moved, restyled, deleted or undone until it ends.
    bool removingBackground() const { return m_jobs.removingBackground(); }
    // Pixel work still runs on the editor's threads, also work whose result nobody applies any
    // more (a filter preview of a closed popover, a replaced thumbnail job).
    bool hasRunningWork() const { return m_pool.activeThreadCount() > 0; }
    // A save bakes and writes the image: the editor takes no input until it closes or fails.
    bool isSaving() const { return m_saving; }
    // Nothing of the editor takes input: a transform or a save is under way.
    bool isInert() const { return m_jobs.transforming() || m_saving; }

    // The edit holds anything that saving would change.
    bool effectiveDirty() const;

    // --- the editor's operations -------------------------------------------------------------

    // Leaves the editor, asking first when anything is unsaved.
    void requestClose();
    // Commits the typed text, asks whether to split an item shown in several lists, then bakes
    // the markup on the pool and hands the image to the store, which closes the editor once it
    // wrote it. A failure at any step emits saveFailed() and keeps everything as it was.
    void save();

    // --- pixel operations ---------------------------------------------------------------------

    // Runs `operation` on the working image, with the annotations baked in, on the pool; one at a
    // time. The result replaces the image only while the image it was made from is still the
    // working image, and then the baked annotations leave the list.
    void applyTransform(Operation operation);
    // The same road for the cut-out of the foreground subject, which leaves the editor usable
    // while it runs; finding no subject says so in the panel's toast.
    void applyRemoveBackground();
    // Enters crop mode (baking the annotations first) or leaves it without cropping.
    void toggleCropMode();
    // Crops the working image to the crop rectangle and leaves crop mode, unless the rectangle
    // is too small: under a hundredth of a side leaves crop mode, under a pixel stays in it.
    void applyCrop();
    // Throws every edit away and reads the item's file again.
    void reset();

    // --- the resize popover ----------------------------------------------------------------------

    // Resizes to the form's size through the transform runner and closes the popover at once.
    void applyResize();

    // --- the filter popover ----------------------------------------------------------------------

    // Clears the previews and starts making the thumbnails (with the annotations drawn in) on the
    // pool; takes the base at once when there are no annotations.
    void prepareFilterThumbs();
    // Previews an effect of the unfiltered base on the whole image (baking the annotations into
    // the image first when the base is not yet taken).
    void applyFilter(Filter filter);
    // Back to the unfiltered base and its unsaved flag.
    void showOriginal();

Q_SIGNALS:
    // The working image was replaced (or the load ended).
    void imageChanged();
    // A transform or cut-out ended, applied or not.
    void operationFinished();
    // The annotations or the selection changed.
    void markupChanged();
    // The annotation being drawn changed (every pointer move of a drag).
    void draftChanged();
    // The tool, colour, width, crop mode, text entry, popovers or busy flags changed.
    void controlsChanged();
    // The filter popover's thumbnails, base or chosen effect changed.
    void filtersChanged();
    // A save could not be completed; nothing was written and the edit is as it was.
    void saveFailed(bool lockedOut);

private:
    // Esc: peels one layer (a popover, the text entry, crop mode, the selection, the tool), or
    // asks to close.
    void handleEscape();
    void syncToStore();
    // Bakes the annotations into the working image, here on the GUI thread.
    void flattenAnnotations();

    void startOperation(ImagePixelJobs::Kind kind, const Operation &operation);
    void onOperationFinished(ImagePixelJobs::Kind kind, const ImagePixelJobs::Result &result,
                             const ImagePixelJobs::Run &run);
    void onFilterPreview(const QImage &preview);
    void filtersClosed();
    std::optional<QSize> workingSize() const;
    void setWorkingImage(std::optional<QImage> image);
    void onLoaded();
    void onBaked();
    // Waits (bounded) for the bake of the running save and hands its result on at once.
    void finishBakeNow();
    void logStateWhenChanged();
    void onStoreSaveFailed(ItemId id, bool lockedOut);
    void finishSaving(bool failed, bool lockedOut = false);

    ClipboardItem m_item;
    ClipboardStore &m_store;
    Prompts m_prompts;

    std::optional<QImage> m_workingImage;
    // Counts every replacement of the working image: a task's result is applied only while the
    // image it was made from is still the working one.
    quint64 m_imageGeneration = 0;
    QString m_loggedState;
    bool m_loading = false;
    bool m_cropMode = false;
    QRectF m_cropRect;
    bool m_dirty = false;
    bool m_showFilters = false;
    bool m_showResize = false;
    bool m_saving = false;
    // The bake of the running save has been handed on (to the store, or found failed).
    bool m_bakeDelivered = false;
    // How long a quit or a new showing waits for the bake of a running save.
    static constexpr int bakeWaitMs = 30000;
    // Where the save goes once the image is baked.
    bool m_saveSplit = false;

    // Last, so that they go first: their destructors wait for the pool's running work.
    QThreadPool m_pool;
    QFutureWatcher<std::optional<QImage>> m_load;
    QFutureWatcher<std::optional<QImage>> m_bake;
    ImageMarkupLayer m_markup;
    ImageResizeForm m_resizeForm;
    ImageFilterPreviews m_filters;
    ImagePixelJobs m_jobs;
};

} // namespace mopsel
