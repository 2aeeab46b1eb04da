// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ViewMode.h"
#include "Core/Store/ImageStoreServices.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/ImageEditing/MarkupAnnotation.h"
#include "UI/Dialogs/ImageEditDialogs.h"

namespace mopsel {

class ClipboardStore;

// Everything the image editor is editing: the working image, the markup annotations and the text
// being typed, the selection, the chosen tool, colour and width, crop mode, the popovers' flags
// and the flags of running pixel work. The markup bar, the canvas (and the toolbar and popovers)
// read and write it and keep no editing state of their own; the gestures and the bar's actions
// are operations here so that they behave the same whatever widget starts them.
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

    // A pixel operation the runner applies to the working image with its annotations baked in:
    // a rotation, flip, resize or the cut-out. Runs on a worker, so it must only use its image.
    using Operation = std::function<std::optional<QImage>(const QImage &image)>;
    // Draws annotations into a copy of an image; nothing when it cannot.
    using Baker
        = std::function<std::optional<QImage>(const QImage &, const QList<MarkupAnnotation> &)>;

    // What the markup bar's context area shows, by the first rule that holds.
    enum class ContextHint {
        textSize, // a text annotation is selected: A− / A+ and their hint
        placeText, // the text tool is chosen
        deleteSelected, // something is selected
        selectOrMove, // no tool, and annotations to select
        none,
    };

    // Text sizes the A− and A+ buttons keep a text annotation within.
    static constexpr qreal minFontScale = 0.4;
    static constexpr qreal maxFontScale = 4.0;
    static constexpr qreal fontScaleStep = 1.2;
    // A gesture moving less than this (logical pixels) is a click.
    static constexpr qreal clickThreshold = 3;
    // A text-tool click this soon after a focus loss committed a text opens no new entry.
    static constexpr qint64 focusCommitWindowMs = 300;

    // The store must outlive the state. Clears the composer and unsaved flag a previous editor
    // may have left in the edit flow, so another edit's image is never saved into this item.
    ImageEditState(const ClipboardItem &item, ClipboardStore &store, Prompts prompts = {},
                   QObject *parent = nullptr);
    ~ImageEditState() override;

    // Starts reading the item's file on the pool (the editor was shown).
    void startLoading();

    const ClipboardItem &item() const { return m_item; }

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

    const QList<MarkupAnnotation> &annotations() const { return m_annotations; }
    const std::optional<MarkupAnnotation> &draft() const { return m_draft; }
    std::optional<MarkupTool> activeTool() const { return m_activeTool; }
    int colorIndex() const { return m_colorIndex; }
    MarkupWidth markupWidth() const { return m_markupWidth; }
    const std::optional<QPointF> &textPlacement() const { return m_textPlacement; }
    const QString &textInput() const { return m_textInput; }
    // The field's text changed as the user typed: published at once.
    void setTextInput(const QString &text);
    const std::optional<QDateTime> &lastFocusCommitAt() const { return m_lastFocusCommitAt; }
    const std::optional<QUuid> &draggingID() const { return m_draggingID; }
    const std::optional<QUuid> &selectedAnnotationID() const { return m_selectedAnnotationID; }

    bool showFilters() const { return m_showFilters; }
    void setShowFilters(bool shown);
    bool showResize() const { return m_showResize; }
    void setShowResize(bool shown);
    // A rotation, flip or resize runs: the bars are disabled and the canvas takes no input.
    bool transforming() const { return m_transforming; }
    void setTransforming(bool running);
    // A cut-out runs: only a second cut-out is refused.
    bool removingBackground() const { return m_removingBackground; }
    // Pixel work still runs on the editor's threads, also work whose result nobody applies any
    // more (a filter preview of a closed popover, a replaced thumbnail job).
    bool hasRunningWork() const { return m_pool.activeThreadCount() > 0; }
    // Whether an annotation is being baked by the running cut-out: it is drawn, but cannot be
    // selected, moved, restyled, deleted or undone until the cut-out ends.
    bool isLocked(const QUuid &id) const { return m_locked.contains(id); }
    // A save bakes and writes the image: the editor takes no input until it closes or fails.
    bool isSaving() const { return m_saving; }
    // Nothing of the editor takes input: a transform or a save is under way.
    bool isInert() const { return m_transforming || m_saving; }

    // A text entry is open and its text is not blank (spaces and tabs; a line break is not).
    bool hasPendingText() const;
    // The edit holds anything that saving would change.
    bool effectiveDirty() const;
    // The annotation the open text would become (a new id each time); none without pending text.
    std::optional<MarkupAnnotation> pendingTextAnnotation() const;

    // --- the editor's operations -------------------------------------------------------------

    // Esc: peels one layer (a popover, the text entry, crop mode, the selection, the tool), or
    // asks to close.
    void handleEscape();
    void commitPendingText();
    void deleteSelectedAnnotation();
    // Leaves the editor, asking first when anything is unsaved.
    void requestClose();
    // Commits the typed text, asks whether to split an item shown in several lists, then bakes
    // the markup on the pool and hands the image to the store, which closes the editor once it
    // wrote it. A failure at any step emits saveFailed() and keeps everything as it was.
    void save();
    void syncToStore();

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
    // Bakes the annotations into the working image, here on the GUI thread.
    void flattenAnnotations();

    // --- the resize popover ----------------------------------------------------------------------

    // Each side of a resize lies within this many pixels.
    static constexpr qint64 maxResizeSide = 20000;
    // The value of a text that is an optional sign and ASCII digits only, within 64 bits; none
    // for anything else (spaces, units, a decimal point, the empty text).
    static std::optional<qint64> integerText(QStringView text);

    // The two fields as typed.
    const QString &resizeWidth() const { return m_resizeWidth; }
    const QString &resizeHeight() const { return m_resizeHeight; }
    // A field changed: the other one follows in the image's aspect ratio, and so on until a
    // field already holds what its counterpart asks for.
    void setResizeWidth(const QString &text);
    void setResizeHeight(const QString &text);
    // Fills both fields with the working image's size, without the ratio exchange.
    void prepareResize();
    // Writes the scaled width (the height follows).
    void fillResize(qreal scale);
    // The size Apply gives: both fields integers from 1 to maxResizeSide.
    std::optional<QSize> resizeTarget() const;
    // Resizes through the transform runner and closes the popover at once.
    void applyResize();

    // --- the filter popover ----------------------------------------------------------------------

    using Filter = ImageEditService::Filter;
    // The longer side of the filter popover's thumbnails.
    static constexpr int filterThumbSide = 72;
    // The size of the Original thumbnail (rounded) and of the effect thumbnails (truncated) of an
    // image: the longer side 72, never enlarged, each side at least 1.
    static QSizeF originalThumbSize(QSize image);
    static QSize effectThumbSize(QSize image);

    const QList<std::pair<Filter, QImage>> &filterThumbs() const { return m_filterThumbs; }
    const std::optional<QImage> &originalThumb() const { return m_originalThumb; }
    // The unfiltered image every preview is made from; none while no previewing is under way.
    const std::optional<QImage> &preFilterBase() const { return m_preFilterBase; }
    // The effect shown or being made; none for the unfiltered base.
    std::optional<Filter> activeFilter() const { return m_activeFilter; }
    // Clears the previews and starts making the thumbnails (with the annotations drawn in) on the
    // pool; takes the base at once when there are no annotations.
    void prepareFilterThumbs();
    // Previews an effect of the unfiltered base on the whole image (baking the annotations into
    // the image first when the base is not yet taken).
    void applyFilter(Filter filter);
    // Back to the unfiltered base and its unsaved flag.
    void showOriginal();

    // The cut-out's pixel work and the baking of the runner; the image services unless a test
    // gives its own.
    void setBackgroundRemover(Operation remover) { m_backgroundRemover = std::move(remover); }
    void setBaker(Baker baker) { m_baker = std::move(baker); }

    // --- the markup bar ------------------------------------------------------------------------

    // Turns the tool off when it is chosen, else chooses it (which ends crop mode).
    void chooseTool(MarkupTool tool);
    // Sets the colour (the width) for new annotations, and restyles the selected annotation.
    void chooseColor(int index);
    void chooseWidth(MarkupWidth width);
    // A− and A+ on the text annotation `id`.
    void scaleText(const QUuid &id, bool larger);
    // Removes the newest annotation (after committing the typed text).
    void undo();
    // Not while the newest annotation is locked by a running cut-out.
    bool canUndo() const
    {
        return !m_annotations.isEmpty() && !isInert() && !isLocked(m_annotations.constLast().id);
    }
    ContextHint contextHint() const;
    // The selected annotation when it is a text annotation.
    std::optional<QUuid> selectedTextAnnotation() const;

    // --- the canvas --------------------------------------------------------------------------

    // The rectangle the working image is shown in within an area of `area`: scaled to fit, never
    // above one logical pixel per image pixel, centred.
    static QRectF fittedRect(QSizeF area, QSize imageSize);
    // A point of the canvas in image fractions, clamped to 0…1.
    static QPointF normalized(QPointF point, const QRectF &fitted);

    // Whether presses on the canvas are gestures now.
    bool takesGestures() const;
    // The gesture's press and every move after it: start and current point in canvas
    // coordinates, with the fitted rectangle of that layout.
    void gestureChanged(QPointF start, QPointF current, const QRectF &fitted);
    void gestureEnded(QPointF start, QPointF end, const QRectF &fitted);
    // The inline field lost the focus to another part of the editor.
    void textFieldLostFocus();
    // A text entry at a point, as a text-tool click opens it (for the views' tests).
    void openTextEntry(QPointF point);

    // The clock the focus-commit window is measured on (tests move it).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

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
    // A field of the resize popover changed.
    void resizeFieldsChanged();
    // The filter popover's thumbnails, base or chosen effect changed.
    void filtersChanged();
    // A save could not be completed; nothing was written and the edit is as it was.
    void saveFailed();

private:
    // What a transform or cut-out task gives back.
    struct OperationResult
    {
        std::optional<QImage> image;
        // The annotations could not be drawn in: nothing was operated on.
        bool bakeFailed = false;
    };
    enum class OperationKind { transform, cutOut };

    static OperationResult runOperation(const QImage &start, const QList<MarkupAnnotation> &baked,
                                        const Baker &baker, const Operation &operation);
    void startOperation(OperationKind kind, const Operation &operation);
    void onOperationFinished(OperationKind kind);
    void syncResizeField(bool widthChanged, const QString &value);
    void filtersClosed();
    void onFilterThumbs();
    void onFilterPreview();
    void setWorkingImage(std::optional<QImage> image);
    void onLoaded();
    void onBaked();
    // Waits (bounded) for the bake of the running save and hands its result on at once.
    void finishBakeNow();
    void logStateWhenChanged();
    void onStoreSaveFailed(ItemId id);
    void finishSaving(bool failed);
    MarkupAnnotation *annotation(const QUuid &id);
    void restyleSelected(const std::function<void(MarkupAnnotation &)> &change);
    QDateTime now() const;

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
    QList<MarkupAnnotation> m_annotations;
    std::optional<MarkupAnnotation> m_draft;
    std::optional<MarkupTool> m_activeTool;
    int m_colorIndex = 0;
    MarkupWidth m_markupWidth = MarkupWidth::medium;
    std::optional<QPointF> m_textPlacement;
    QString m_textInput;
    std::optional<QDateTime> m_lastFocusCommitAt;
    std::optional<QUuid> m_draggingID;
    QList<QPointF> m_dragAnchors;
    std::optional<QUuid> m_selectedAnnotationID;
    bool m_showFilters = false;
    bool m_showResize = false;
    QString m_resizeWidth;
    QString m_resizeHeight;
    QList<std::pair<Filter, QImage>> m_filterThumbs;
    std::optional<QImage> m_originalThumb;
    std::optional<QImage> m_preFilterBase;
    bool m_preFilterDirty = false;
    std::optional<Filter> m_activeFilter;
    // The current thumbnail job's number, shared with the workers so that a superseded job
    // stops early; and the effect the current preview job makes.
    std::shared_ptr<std::atomic<quint64>> m_thumbGeneration
        = std::make_shared<std::atomic<quint64>>(0);
    std::optional<Filter> m_previewFilter;
    bool m_transforming = false;
    bool m_removingBackground = false;
    // The annotations each running task bakes, and the image generation it started from.
    struct RunningOperation
    {
        quint64 generation = 0;
        QList<QUuid> baked;
    };
    RunningOperation m_transformRun;
    RunningOperation m_cutOutRun;
    QSet<QUuid> m_locked;
    Operation m_backgroundRemover;
    Baker m_baker;
    bool m_saving = false;
    // The bake of the running save has been handed on (to the store, or found failed).
    bool m_bakeDelivered = false;
    // How long a quit or a new showing waits for the bake of a running save.
    static constexpr int bakeWaitMs = 30000;
    // Where the save goes once the image is baked.
    bool m_saveSplit = false;
    std::function<QDateTime()> m_clock;

    // Last, so that they go first: their destructors wait for the pool's running work.
    QThreadPool m_pool;
    QFutureWatcher<std::optional<QImage>> m_load;
    QFutureWatcher<std::optional<QImage>> m_bake;
    QFutureWatcher<OperationResult> m_transform;
    QFutureWatcher<OperationResult> m_cutOut;
    struct FilterThumbs
    {
        quint64 generation = 0;
        bool cancelled = false;
        std::optional<QImage> original;
        QList<std::pair<Filter, QImage>> effects;
    };
    static FilterThumbs makeFilterThumbs(const QImage &image,
                                         const QList<MarkupAnnotation> &annotations,
                                         std::shared_ptr<std::atomic<quint64>> current,
                                         quint64 generation);
    QFutureWatcher<FilterThumbs> m_thumbJob;
    QFutureWatcher<std::optional<QImage>> m_previewJob;
};

} // namespace mopsel
