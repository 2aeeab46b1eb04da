// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImageEditState.h"

#include <algorithm>
#include <cmath>

#include <QDeadlineTimer>
#include <QThread>
#include <QtConcurrent>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Services/ImageEditing/LargeImage.h"
#include "Services/ImageEditing/MarkupRender.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Worker.
std::optional<QImage> loadWorkingImage(const QString &path)
{
    // A failed read and a null image both come out as nullopt, so a loaded working image always
    // has pixels.
    std::optional<QImage> image = ImageEditService::loadFullImage(path);
    if (!image || image->isNull())
        return std::nullopt;
    // The conversion has to allocate a second image and gives a null one when it cannot, hence the
    // check after it.
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        *image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image->isNull())
        return std::nullopt;
    return image;
}

// Worker, and the composer on the GUI thread.
std::optional<QImage> bake(const QImage &image, const QList<MarkupAnnotation> &annotations)
{
    // Returning the image as it is copies no pixels: QImage shares its data until one side writes.
    if (annotations.isEmpty())
        return image;
    return MarkupRender::flatten(image, annotations);
}

} // namespace

// The parts reach back through callbacks. These must not run before construction is over:
// isInert() and the lock check read m_jobs, which is constructed last. m_filters and m_jobs keep
// to the one pool, so m_pool has to be declared before them.
ImageEditState::ImageEditState(const ClipboardItem &item, ClipboardStore &store, Prompts prompts,
                               QObject *parent)
    : QObject(parent)
    , m_item(item)
    , m_store(store)
    , m_prompts(std::move(prompts))
    , m_markup({ .inert = [this] { return isInert(); },
                 .saving = [this] { return m_saving; },
                 .locked = [this](const QUuid &id) { return m_jobs.isLocked(id); },
                 .canvasReady = [this] { return m_workingImage && !m_cropMode && !isInert(); },
                 .endCropMode = [this] { m_cropMode = false; },
                 .publish = [this] { syncToStore(); } })
    , m_resizeForm([this] { return workingSize(); })
    , m_filters(m_pool)
    , m_jobs(m_pool,
             [this](ImagePixelJobs::Kind kind, const ImagePixelJobs::Result &result,
                    const ImagePixelJobs::Run &run) { onOperationFinished(kind, result, run); })
{
    // The member is tested and not the parameter, which has been moved from by now. Each question
    // is filled in on its own, so a caller may supply just one.
    if (!m_prompts.askClose)
        m_prompts.askClose = [] { return ImageEditDialogs::askClose(); };
    if (!m_prompts.askSplit)
        m_prompts.askSplit = [](const ViewMode &viewMode,
                                const std::optional<QString> &categoryName, bool pinned) {
            return ImageEditDialogs::askSplit(viewMode, categoryName, pinned);
        };
    // Work the user waits for: the pool's threads run at normal priority, above the cards'.
    m_pool.setThreadPriority(QThread::NormalPriority);
    // A cut-out, a transform started meanwhile and a save's baking may all run at once.
    m_pool.setMaxThreadCount(3);

    EditFlow &edit = m_store.edit();
    edit.setImageEditComposer({});
    edit.setImageEditDirty(false);
    connect(&edit, &EditFlow::imageEditEscapeRequestChanged, this,
            &ImageEditState::handleEscape);
    connect(&edit, &EditFlow::imageEditDeleteRequestChanged, &m_markup,
            &ImageMarkupLayer::deleteSelectedAnnotation);
    connect(&m_store, &ClipboardStore::editSaveFailed, this, &ImageEditState::onStoreSaveFailed);
    connect(&m_load, &QFutureWatcherBase::finished, this, &ImageEditState::onLoaded);
    connect(&m_bake, &QFutureWatcherBase::finished, this, &ImageEditState::onBaked);
    connect(&m_filters, &ImageFilterPreviews::previewReady, this, &ImageEditState::onFilterPreview);
    // The parts' changes are the editor's: its views and its log follow the state's signals.
    connect(&m_markup, &ImageMarkupLayer::markupChanged, this, &ImageEditState::markupChanged);
    connect(&m_markup, &ImageMarkupLayer::draftChanged, this, &ImageEditState::draftChanged);
    connect(&m_markup, &ImageMarkupLayer::controlsChanged, this, &ImageEditState::controlsChanged);
    connect(&m_filters, &ImageFilterPreviews::filtersChanged, this,
            &ImageEditState::filtersChanged);

    // Every visible change as one debug line: what a session's log needs to follow an edit, and
    // what the program-run tests wait for instead of guessing how long an edit step takes.
    for (const auto change : { &ImageEditState::imageChanged, &ImageEditState::operationFinished,
                               &ImageEditState::markupChanged, &ImageEditState::controlsChanged,
                               &ImageEditState::filtersChanged })
        connect(this, change, this, &ImageEditState::logStateWhenChanged);
}

// Once a bake was delivered, onBaked() has already emptied the finisher, so it is withdrawn here
// only for a save that is still baking.
ImageEditState::~ImageEditState()
{
    // The finisher points at this state; the edit flow outlives it.
    if (m_saving && !m_bakeDelivered)
        m_store.edit().setImageEditSaveFinisher({});
    // Work still running finishes on the pool (which waits for it); nothing applies it.
    m_load.disconnect(this);
    m_bake.disconnect(this);
}

std::optional<QSize> ImageEditState::workingSize() const
{
    if (!m_workingImage)
        return std::nullopt;
    return m_workingImage->size();
}

void ImageEditState::startLoading()
{
    // Raised before the signal: with neither an image nor a load under way, loadFailed() is true
    // and listeners would take the start for a failure.
    m_loading = true;
    Q_EMIT imageChanged();
    m_load.setFuture(QtConcurrent::run(&m_pool, &loadWorkingImage, m_item.content));
}

void ImageEditState::onLoaded()
{
    // Lowered before setWorkingImage() emits imageChanged, so that listeners see the load as over;
    // with nullopt they then find loadFailed() true.
    m_loading = false;
    const std::optional<QImage> image = m_load.future().result();
    if (!image)
        qCInfo(lcEdit) << "the image editor could not read the image of item" << m_item.id.value;
    setWorkingImage(image);
}

// The one place where the working image is replaced. Raising the generation, also when the image
// is dropped, makes the results of pixel jobs already running out of date. It does not publish the
// edit: callers that changed it call syncToStore() themselves afterwards.
void ImageEditState::setWorkingImage(std::optional<QImage> image)
{
    m_workingImage = std::move(image);
    ++m_imageGeneration;
    Q_EMIT imageChanged();
}

// One edit step often emits several of the connected signals, so the line is compared with the
// last one and repeats are dropped. The generation is part of it, so a new image of the same size
// still gives a new line.
void ImageEditState::logStateWhenChanged()
{
    // Without an image this is QSize's invalid default, logged as -1x-1.
    const QSize size = m_workingImage ? m_workingImage->size() : QSize();
    const std::optional<MarkupTool> activeTool = m_markup.activeTool();
    const std::optional<Filter> activeFilter = m_filters.activeFilter();
    const QString tool = activeTool ? rawValue(*activeTool).toString() : u"none"_s;
    const QString filter = activeFilter ? QString::number(int(*activeFilter)) : u"none"_s;
    // Sizes and counts only: the typed text stays out of the log.
    const QString state
        = u"image editor state: images=%1 image=%2x%3 annotations=%4 selected=%5 tool=%6 "
          u"text=%7 textLength=%8 crop=%9 busy=%10 filters=%11 thumbs=%12 filter=%13 resize=%14 "
          u"saving=%15 "_s.arg(m_imageGeneration)
              .arg(size.width())
              .arg(size.height())
              .arg(m_markup.annotations().size())
              .arg(m_markup.selectedAnnotationID() ? 1 : 0)
              .arg(tool)
              .arg(m_markup.textPlacement() ? 1 : 0)
              .arg(m_markup.textInput().size())
              .arg(m_cropMode ? 1 : 0)
              .arg(m_loading || m_jobs.transforming() || m_jobs.removingBackground() ? 1 : 0)
              .arg(m_showFilters ? 1 : 0)
              .arg(m_filters.filterThumbs().size())
              .arg(filter)
              .arg(m_showResize ? 1 : 0)
              .arg(m_saving ? 1 : 0);
    if (state == m_loggedState)
        return;
    m_loggedState = state;
    qCDebug(lcEdit).noquote() << state;
}

// --- fields ------------------------------------------------------------------------------------

void ImageEditState::setCropMode(bool on)
{
    // Only the flag changes here; baking the annotations and clearing the rectangle belong to
    // toggleCropMode().
    if (m_cropMode == on)
        return;
    m_cropMode = on;
    Q_EMIT controlsChanged();
}

void ImageEditState::setCropRect(const QRectF &rect)
{
    // Stored as given, without clamping; applyCrop() cuts it to the image.
    m_cropRect = rect;
    Q_EMIT controlsChanged();
}

void ImageEditState::setShowFilters(bool shown)
{
    if (m_showFilters == shown)
        return;
    // The previews are closed before the signal, so listeners never see the popover hidden with
    // its previews still open.
    m_showFilters = shown;
    if (!shown)
        filtersClosed();
    Q_EMIT controlsChanged();
}

void ImageEditState::setShowResize(bool shown)
{
    if (m_showResize == shown)
        return;
    m_showResize = shown;
    Q_EMIT controlsChanged();
}

void ImageEditState::setTransforming(bool running)
{
    if (m_jobs.transforming() == running)
        return;
    m_jobs.setTransforming(running);
    Q_EMIT controlsChanged();
}

// m_dirty stands for changes already in the pixels. Annotations and typed text count by their
// presence, so removing the only annotation from an untouched image makes the edit clean again.
bool ImageEditState::effectiveDirty() const
{
    return m_dirty || !m_markup.annotations().isEmpty() || m_markup.hasPendingText();
}

// --- operations --------------------------------------------------------------------------------

void ImageEditState::syncToStore()
{
    // Text still being typed is added to this copy only; the layer's own list stays as it is and
    // typing can go on.
    QList<MarkupAnnotation> annotations = m_markup.annotations();
    if (const std::optional<MarkupAnnotation> text = m_markup.pendingTextAnnotation())
        annotations.append(*text);
    EditFlow &edit = m_store.edit();
    // The composer captures values and not this state, so it renders the edit as it was at this
    // call. A later change of pixels or markup stays unknown to the edit flow until the next sync.
    // The captured image also keeps its pixels alive until another composer replaces this one.
    edit.setImageEditComposer(
        [image = m_workingImage, annotations]() -> std::optional<QImage> {
            if (!image)
                return std::nullopt;
            return bake(*image, annotations);
        });
    edit.setImageEditDirty(effectiveDirty());
}

// The order of the branches is the order in which layers are peeled, one for each press. The flags
// are lowered directly and not through the setters, so that controlsChanged goes out once, at the
// end.
void ImageEditState::handleEscape()
{
    if (m_saving)
        return;
    if (m_showFilters) {
        m_showFilters = false;
        filtersClosed();
    } else if (m_showResize) {
        m_showResize = false;
    } else if (m_markup.textPlacement()) {
        m_markup.dropTextEntry();
        // The edit flow saves what it was last told: it must no longer hold the dropped text,
        // nor count it as an unsaved change.
        syncToStore();
    } else if (m_cropMode) {
        m_cropMode = false;
    } else if (m_markup.selectedAnnotationID()) {
        m_markup.clearSelection();
        Q_EMIT markupChanged();
    } else if (m_markup.activeTool()) {
        m_markup.clearTool();
    } else {
        // This may end the edit, so no signal follows it.
        requestClose();
        return;
    }
    Q_EMIT controlsChanged();
}

void ImageEditState::requestClose()
{
    if (m_saving)
        return;
    // A clean edit skips the question. Choosing to save returns without closing, because the
    // editor closes only when the store has written the image; until then a failure can still
    // leave the edit open.
    if (effectiveDirty()) {
        switch (m_prompts.askClose()) {
        case CloseChoice::saveAndClose:
            save();
            return;
        case CloseChoice::keepEditing:
            return;
        case CloseChoice::discard:
            break;
        }
    }
    EditFlow &edit = m_store.edit();
    edit.discardPendingEdits();
    edit.setImageEditingItem(std::nullopt);
}

void ImageEditState::save()
{
    // A transform's result would arrive after the bake had taken its copy of the image, so saving
    // is refused until it ends. A running cut-out does not hold a save back.
    if (m_saving || m_jobs.transforming())
        return;
    // Turns the typed text into an annotation before the list is handed to the bake, which would
    // otherwise miss it.
    m_markup.commitPendingText();
    if (!m_workingImage)
        return;

    // The item as the lists show it now decides the question; the store gets the item opened.
    const ClipboardItem current = m_store.history().item(m_item.id).value_or(m_item);
    // The question makes sense only for an item in the history that is also pinned or in a
    // category; otherwise split stays false and the save goes ahead unasked.
    bool split = false;
    if (current.inHistory && (current.pinned || current.categoryID)) {
        std::optional<QString> categoryName;
        if (current.categoryID) {
            const QList<Category> &categories = m_store.boards().categories();
            const auto category
                = std::find_if(categories.cbegin(), categories.cend(),
                               [&](const Category &c) { return c.id == *current.categoryID; });
            // An id that matches no category leaves the name empty, and the question is asked
            // without it.
            if (category != categories.cend())
                categoryName = category->name;
        }
        const SplitChoice choice
            = m_prompts.askSplit(m_store.search().viewMode(), categoryName, current.pinned);
        // No saving flag is raised yet, so there is nothing to take back; text committed above
        // stays as an annotation.
        if (choice == SplitChoice::cancel)
            return;
        split = choice == SplitChoice::onlyHere;
        // The question was modal: a save may have been asked for meanwhile.
        if (m_saving || !m_workingImage)
            return;
    }

    // The flags are set before the bake starts, since onBaked() and finishBakeNow() go by them.
    // m_bakeDelivered is still true after an earlier save that failed, and the new result would be
    // ignored without this reset.
    m_saving = true;
    m_saveSplit = split;
    m_bakeDelivered = false;
    EditFlow &edit = m_store.edit();
    edit.setImageEditSaving(true);
    // The callback holds this state, so it is withdrawn on delivery, on failure and in the
    // destructor.
    edit.setImageEditSaveFinisher([this] { finishBakeNow(); });
    Q_EMIT controlsChanged();
    // The worker gets copies of the baker, the image and the list, so it touches no member and
    // later edits cannot reach it.
    m_bake.setFuture(QtConcurrent::run(
        &m_pool,
        [baker = m_jobs.baker()](const QImage &image, const QList<MarkupAnnotation> &annotations)
            -> std::optional<QImage> {
            if (annotations.isEmpty())
                return image;
            return baker(image, annotations);
        },
        *m_workingImage, m_markup.annotations()));
}

void ImageEditState::finishBakeNow()
{
    if (!m_saving || m_bakeDelivered)
        return;
    // As long as the quit road waits for the image writes, within reason: a bake that never
    // ends must not keep the program from quitting.
    // In slices: the pool may also run a long cut-out, which the bake need not wait for.
    const QDeadlineTimer deadline(bakeWaitMs);
    // Each turn waits 20 ms at most and then asks the future again; with 7 ms left it waits 7. The
    // lower bound of 1 covers a deadline that runs out between the two checks, when the remaining
    // time is 0.
    while (!m_bake.future().isFinished() && !deadline.hasExpired())
        m_pool.waitForDone(int(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
    // The save stays marked as running and undelivered, so if the state lives on, the watcher can
    // still hand the result over.
    if (!m_bake.future().isFinished()) {
        qCWarning(lcEdit) << "the edited image of item" << m_item.id.value
                          << "was still being rendered when the editor had to close";
        return;
    }
    // The watcher reports through the event loop, which does not get to run during the wait above,
    // so the delivery is made by hand.
    onBaked();
}

void ImageEditState::onBaked()
{
    // Delivered once: by the watcher, or earlier by finishBakeNow().
    if (!m_saving || m_bakeDelivered)
        return;
    // Set before the store is called, because a refusal may come back during that call.
    m_bakeDelivered = true;
    m_store.edit().setImageEditSaveFinisher({});
    // Does not block: the future has finished on both roads that lead here.
    const std::optional<QImage> image = m_bake.future().result();
    if (!image || image->isNull()) {
        qCWarning(lcEdit) << "the edited image of item" << m_item.id.value
                          << "could not be rendered";
        finishSaving(true);
        return;
    }
    // On success the store ends the edit, which closes the editor; a refusal comes back through
    // editSaveFailed, at once or once the writer is done.
    if (m_saveSplit)
        m_store.imageEdits().saveImageEditSplit(m_item, *image);
    else
        m_store.imageEdits().saveImageEdit(m_item, *image);
}

// The store's signal also covers other items, so it counts only for this item and only while a
// save of this editor runs.
void ImageEditState::onStoreSaveFailed(ItemId id, bool lockedOut)
{
    if (m_saving && id == m_item.id)
        finishSaving(true, lockedOut);
}

// The flags, the finisher and the published edit are put back first and saveFailed comes last, so
// a listener that opens an alert finds an editor that takes input again.
void ImageEditState::finishSaving(bool failed, bool lockedOut)
{
    m_saving = false;
    m_store.edit().setImageEditSaveFinisher({});
    m_store.edit().setImageEditSaving(false);
    // The edit flow still holds this edit (the store drops it only on success).
    syncToStore();
    Q_EMIT controlsChanged();
    if (failed)
        Q_EMIT saveFailed(lockedOut);
}

// --- pixel operations --------------------------------------------------------------------------

void ImageEditState::startOperation(ImagePixelJobs::Kind kind, const Operation &operation)
{
    // The limit is per kind, so a transform may start during a cut-out. Whichever replaces the
    // image first raises the generation, and the other's result is then dropped.
    if (m_jobs.isRunning(kind))
        return;
    // Text is committed first so that it joins the annotations being baked, and the selection is
    // cleared because the selected annotation is about to become pixels.
    m_markup.commitPendingText();
    if (m_markup.selectedAnnotationID()) {
        m_markup.clearSelection();
        Q_EMIT markupChanged();
    }
    if (!m_workingImage)
        return;
    m_jobs.start(kind, *m_workingImage, m_imageGeneration, m_markup.annotations(), operation);
    Q_EMIT controlsChanged();
}

// Every way out goes through finish, so views refresh their busy state whether or not the result
// was applied. Example: a cut-out starts at generation 3 and a crop meanwhile makes it 4; the
// numbers differ, and the cut-out's image is discarded.
void ImageEditState::onOperationFinished(ImagePixelJobs::Kind kind,
                                         const ImagePixelJobs::Result &result,
                                         const ImagePixelJobs::Run &run)
{
    const bool cutOut = kind == ImagePixelJobs::Kind::cutOut;
    const auto finish = [this] {
        Q_EMIT markupChanged();
        Q_EMIT controlsChanged();
        Q_EMIT operationFinished();
    };
    // Something else replaced the image meanwhile: this result belongs to an image that is gone.
    if (!m_workingImage || m_imageGeneration != run.generation)
        return finish();
    if (result.bakeFailed) {
        // Operating on the bare pixels would make the annotations vanish; keep the edit whole.
        qCWarning(lcEdit) << "the annotations could not be drawn into the image of item"
                          << m_item.id.value;
        return finish();
    }
    // No image means the operation had nothing to give; the edit stays as it was, and only a
    // cut-out tells the user why.
    if (!result.image) {
        if (cutOut)
            m_store.ui().showToast(L10n::text({ .en = u"No clear subject detected to cut out",
                                                .zh = u"偵測不到明顯主體，無法去背" }));
        return finish();
    }

    // Only the annotations drawn into this result leave the list; those added while a cut-out ran
    // stay. They go before the new image is announced, or a repaint could show them twice, once as
    // pixels and once as markup.
    m_markup.removeBaked(run.baked);
    m_cropMode = false;
    m_dirty = true;
    setWorkingImage(result.image);
    syncToStore();
    finish();
}

void ImageEditState::applyTransform(Operation operation)
{
    startOperation(ImagePixelJobs::Kind::transform, operation);
}

void ImageEditState::applyRemoveBackground()
{
    startOperation(ImagePixelJobs::Kind::cutOut, m_jobs.backgroundRemover());
}

// When the baker fails, the image and the annotations both stay, so nothing drawn is lost, and the
// closing signals still go out. On success the new image raises the generation, which also
// outdates a cut-out in progress.
void ImageEditState::flattenAnnotations()
{
    m_markup.commitPendingText();
    m_markup.clearSelection();
    if (m_workingImage && !m_markup.annotations().isEmpty()) {
        std::optional<QImage> flat = m_jobs.baker()(*m_workingImage, m_markup.annotations());
        if (flat && !flat->isNull()) {
            m_markup.clearAnnotations();
            m_dirty = true;
            setWorkingImage(std::move(flat));
            // The published composer would render the same picture; this one lets the old
            // pixels go.
            syncToStore();
        }
    }
    Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

// Annotations are baked on entering because their positions are fractions of the whole image. One
// at x 0.4 of a 1000 pixel wide image sits at pixel 400; after a crop to the left half, 0.4 would
// mean pixel 200.
void ImageEditState::toggleCropMode()
{
    m_markup.commitPendingText();
    if (!m_cropMode) {
        flattenAnnotations();
        m_markup.clearTool();
        // All zero: the crop rectangle starts from the whole image.
        m_cropRect = QRectF();
    }
    m_cropMode = !m_cropMode;
    Q_EMIT controlsChanged();
}

void ImageEditState::applyCrop()
{
    if (!m_workingImage) {
        setCropMode(false);
        return;
    }
    // An all-zero rectangle ends here too, so applying without a chosen area just leaves crop
    // mode.
    if (m_cropRect.width() <= 0.01 || m_cropRect.height() <= 0.01) {
        setCropMode(false);
        return;
    }
    // On a 1000 × 800 image the rectangle (0.1, 0.25, 0.5, 0.5) becomes x 100, y 200, 500 × 400
    // pixels. The intersection cuts off whatever reaches past the edges.
    const qreal width = m_workingImage->width();
    const qreal height = m_workingImage->height();
    const QRectF pixels = QRectF(m_cropRect.x() * width, m_cropRect.y() * height,
                                 m_cropRect.width() * width, m_cropRect.height() * height)
                              .intersected(QRectF(0, 0, width, height));
    // Small images can pass the check on fractions and still fail this one: 0.015 of 50 pixels is
    // 0.75. Crop mode stays on, so the rectangle can be enlarged.
    if (pixels.width() < 1.0 || pixels.height() < 1.0)
        return;
    // The smallest whole-pixel rectangle that holds the chosen one.
    QImage cropped = copiedIntoLargeImage(*m_workingImage, pixels.toAlignedRect());
    // If the copy could not be made, the image, the unsaved flag and crop mode stay untouched.
    if (cropped.isNull())
        return;
    m_cropMode = false;
    m_dirty = true;
    setWorkingImage(std::move(cropped));
    syncToStore();
    Q_EMIT controlsChanged();
}

void ImageEditState::reset()
{
    // Raised before the image is dropped, so that the imageChanged below reads as a reload and not
    // as a failed one. Dropping the image also raises the generation, which discards the results
    // of running pixel jobs.
    m_loading = true;
    setWorkingImage(std::nullopt);
    // Applied whenever it ends, whatever happened meanwhile.
    m_load.setFuture(QtConcurrent::run(&m_pool, &loadWorkingImage, m_item.content));

    m_markup.clear();
    m_cropMode = false;
    m_dirty = false;
    m_filters.clear();
    // There is no working image at this point, so the composer published here yields nothing until
    // a later change publishes again.
    syncToStore();
    Q_EMIT markupChanged();
    Q_EMIT draftChanged();
    Q_EMIT filtersChanged();
    Q_EMIT controlsChanged();
}

// --- resize popover ----------------------------------------------------------------------------

void ImageEditState::applyResize()
{
    const std::optional<QSize> target = m_resizeForm.resizeTarget();
    if (!target)
        return;
    // The size is captured by value, since the operation runs on the pool, where the form may not
    // be read.
    applyTransform([size = QSizeF(*target)](const QImage &image) {
        return ImageEditService::resized(image, size);
    });
    setShowResize(false);
}

// --- filter popover ----------------------------------------------------------------------------

void ImageEditState::prepareFilterThumbs()
{
    if (!m_workingImage)
        return;
    // The unsaved flag goes along because a base taken there must remember it for showOriginal().
    m_filters.prepareFilterThumbs(*m_workingImage, m_markup.annotations(), m_dirty);
}

void ImageEditState::applyFilter(Filter filter)
{
    // The base is taken once and each effect is made from it, so trying several filters in a row
    // does not stack them. m_dirty is read after the flattening, so annotations baked here still
    // count as unsaved when the original comes back.
    if (!m_filters.preFilterBase()) {
        flattenAnnotations();
        if (!m_workingImage)
            return;
        m_filters.takeBase(*m_workingImage, m_dirty);
    }
    m_filters.preview(filter);
}

// A preview becomes the working image itself, so a save takes it with no further step; the base
// kept in m_filters is the way back.
void ImageEditState::onFilterPreview(const QImage &preview)
{
    m_cropMode = false;
    m_dirty = true;
    setWorkingImage(preview);
    syncToStore();
    Q_EMIT controlsChanged();
}

void ImageEditState::showOriginal()
{
    if (!m_filters.preFilterBase())
        return;
    m_filters.clearActiveFilter();
    // The flag returns with the pixels: on an untouched image without annotations, trying a filter
    // and going back leaves nothing unsaved, and closing asks no question.
    m_dirty = m_filters.preFilterDirty();
    setWorkingImage(m_filters.preFilterBase());
    syncToStore();
    Q_EMIT filtersChanged();
    Q_EMIT controlsChanged();
}

// Shared by setShowFilters() and handleEscape(), which lowers the flag itself and would otherwise
// leave the previews open.
void ImageEditState::filtersClosed()
{
    m_filters.close();
}

} // namespace mopsel
