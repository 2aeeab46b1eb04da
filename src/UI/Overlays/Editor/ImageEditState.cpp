// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/Editor/ImageEditState.h"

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

// Spaces and tabs only: a line break is something typed.
bool isBlank(const QString &text)
{
    // An empty string is blank too, since all_of holds for an empty range.
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == u' ' || c == u'\t'; });
}

// Worker.
std::optional<QImage> loadWorkingImage(const QString &path)
{
    std::optional<QImage> image = ImageEditService::loadFullImage(path);
    if (!image || image->isNull())
        return std::nullopt;
    // Operation results are brought to this same format in runOperation(), so loaded and
    // transformed images share one pixel layout.
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        *image = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The conversion allocates a new image and gives a null one when that fails, hence the second
    // check.
    if (image->isNull())
        return std::nullopt;
    return image;
}

// Worker, and the composer on the GUI thread.
std::optional<QImage> bake(const QImage &image, const QList<MarkupAnnotation> &annotations)
{
    // Hands back the shared image without copying pixels.
    if (annotations.isEmpty())
        return image;
    return MarkupRender::flatten(image, annotations);
}

} // namespace

// Fills in the prompts the caller left out, clears the composer and dirty flag in the edit flow
// and connects the workers. No image is read here: that waits for startLoading().
ImageEditState::ImageEditState(const ClipboardItem &item, ClipboardStore &store, Prompts prompts,
                               QObject *parent)
    : QObject(parent)
    , m_item(item)
    , m_store(store)
    , m_prompts(std::move(prompts))
{
    if (!m_prompts.askClose)
        m_prompts.askClose = [] { return ImageEditDialogs::askClose(); };
    if (!m_prompts.askSplit)
        m_prompts.askSplit = [](const ViewMode &viewMode,
                                const std::optional<QString> &categoryName, bool pinned) {
            return ImageEditDialogs::askSplit(viewMode, categoryName, pinned);
        };
    // Jobs get their own copies of these functions. The composer and the filter thumbnails call
    // MarkupRender::flatten directly, so replacing m_baker changes saves, operations and
    // flattenAnnotations() but not those two.
    m_backgroundRemover = &ImageEditService::backgroundRemoved;
    m_baker = &MarkupRender::flatten;
    // Work the user waits for: the pool's threads run at normal priority, above the cards'.
    m_pool.setThreadPriority(QThread::NormalPriority);
    // A cut-out, a transform started meanwhile and a save's baking may all run at once.
    m_pool.setMaxThreadCount(3);

    EditFlow &edit = m_store.edit();
    edit.setImageEditComposer({});
    edit.setImageEditDirty(false);
    connect(&edit, &EditFlow::imageEditEscapeRequestChanged, this,
            &ImageEditState::handleEscape);
    connect(&edit, &EditFlow::imageEditDeleteRequestChanged, this,
            &ImageEditState::deleteSelectedAnnotation);
    connect(&m_store, &ClipboardStore::editSaveFailed, this, &ImageEditState::onStoreSaveFailed);
    // Worker results come back through the watchers' finished signals, delivered on this object's
    // thread, so the handlers may touch the members without locks.
    connect(&m_load, &QFutureWatcherBase::finished, this, &ImageEditState::onLoaded);
    connect(&m_bake, &QFutureWatcherBase::finished, this, &ImageEditState::onBaked);
    connect(&m_transform, &QFutureWatcherBase::finished, this,
            [this] { onOperationFinished(OperationKind::transform); });
    connect(&m_cutOut, &QFutureWatcherBase::finished, this,
            [this] { onOperationFinished(OperationKind::cutOut); });
    connect(&m_thumbJob, &QFutureWatcherBase::finished, this, &ImageEditState::onFilterThumbs);
    connect(&m_previewJob, &QFutureWatcherBase::finished, this, &ImageEditState::onFilterPreview);

    // Every visible change as one debug line: what a session's log needs to follow an edit, and
    // what the program-run tests wait for instead of guessing how long an edit step takes.
    for (const auto change : { &ImageEditState::imageChanged, &ImageEditState::operationFinished,
                               &ImageEditState::markupChanged, &ImageEditState::controlsChanged,
                               &ImageEditState::filtersChanged })
        connect(this, change, this, &ImageEditState::logStateWhenChanged);
}

ImageEditState::~ImageEditState()
{
    // The finisher points at this state; the edit flow outlives it.
    if (m_saving && !m_bakeDelivered)
        m_store.edit().setImageEditSaveFinisher({});
    // Work still running finishes on the pool (which waits for it); nothing applies it.
    m_load.disconnect(this);
    m_bake.disconnect(this);
    m_transform.disconnect(this);
    m_cutOut.disconnect(this);
    m_thumbJob.disconnect(this);
    m_previewJob.disconnect(this);
    // A thumbnail job still running stops at its next check.
    ++*m_thumbGeneration;
}

// Takes the time from m_clock when one is set, else the current UTC time. It feeds the check in
// gestureEnded() that tells a focus change from a fresh click.
QDateTime ImageEditState::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void ImageEditState::startLoading()
{
    m_loading = true;
    Q_EMIT imageChanged();
    m_load.setFuture(QtConcurrent::run(&m_pool, &loadWorkingImage, m_item.content));
}

// Takes the result of the first load and of the reload started by reset(). A failed load is
// installed as "no image", and the operations then return early. m_loading is cleared first, so
// listeners of imageChanged already see the load as over.
void ImageEditState::onLoaded()
{
    m_loading = false;
    const std::optional<QImage> image = m_load.future().result();
    if (!image)
        qCInfo(lcEdit) << "the image editor could not read the image of item" << m_item.id.value;
    setWorkingImage(image);
}

// The one place that replaces the working image. The raised generation is what makes
// onOperationFinished() drop a result computed from earlier pixels. Callers that edit pixels
// follow with syncToStore(), because the published composer keeps its own copy of the image.
void ImageEditState::setWorkingImage(std::optional<QImage> image)
{
    m_workingImage = std::move(image);
    ++m_imageGeneration;
    Q_EMIT imageChanged();
}

void ImageEditState::logStateWhenChanged()
{
    const QSize size = m_workingImage ? m_workingImage->size() : QSize();
    const QString tool = m_activeTool ? rawValue(*m_activeTool).toString() : u"none"_s;
    const QString filter = m_activeFilter ? QString::number(int(*m_activeFilter)) : u"none"_s;
    // Sizes and counts only: the typed text stays out of the log.
    const QString state
        = u"image editor state: images=%1 image=%2x%3 annotations=%4 selected=%5 tool=%6 "
          u"text=%7 textLength=%8 crop=%9 busy=%10 filters=%11 thumbs=%12 filter=%13 resize=%14 "
          u"saving=%15 "_s
              .arg(m_imageGeneration)
              .arg(size.width())
              .arg(size.height())
              .arg(m_annotations.size())
              .arg(m_selectedAnnotationID ? 1 : 0)
              .arg(tool)
              .arg(m_textPlacement ? 1 : 0)
              .arg(m_textInput.size())
              .arg(m_cropMode ? 1 : 0)
              .arg(m_loading || m_transforming || m_removingBackground ? 1 : 0)
              .arg(m_showFilters ? 1 : 0)
              .arg(m_filterThumbs.size())
              .arg(filter)
              .arg(m_showResize ? 1 : 0)
              .arg(m_saving ? 1 : 0);
    // One step often emits several of the connected signals: undo() sends markupChanged and then
    // controlsChanged. The second finds the same text and logs nothing.
    if (state == m_loggedState)
        return;
    m_loggedState = state;
    qCDebug(lcEdit).noquote() << state;
}

// --- fields ------------------------------------------------------------------------------------

void ImageEditState::setCropMode(bool on)
{
    if (m_cropMode == on)
        return;
    m_cropMode = on;
    Q_EMIT controlsChanged();
}

void ImageEditState::setCropRect(const QRectF &rect)
{
    m_cropRect = rect;
    Q_EMIT controlsChanged();
}

void ImageEditState::setTextInput(const QString &text)
{
    // Text counts only while a field is open. Each change is published, so the edit flow's
    // composer already draws words that have not been committed.
    if (!m_textPlacement || m_textInput == text)
        return;
    m_textInput = text;
    syncToStore();
    Q_EMIT controlsChanged();
}

void ImageEditState::setShowFilters(bool shown)
{
    if (m_showFilters == shown)
        return;
    m_showFilters = shown;
    // Closing also forgets the image from before the filter, so the next filter starts from the
    // picture as it is then.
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
    if (m_transforming == running)
        return;
    m_transforming = running;
    Q_EMIT controlsChanged();
}

// Blanks alone do not count, but a line break does: "\n" makes the edit dirty, two spaces do not.
bool ImageEditState::hasPendingText() const
{
    return m_textPlacement && !isBlank(m_textInput);
}

// m_dirty covers what is already in the pixels; annotations and typed text live outside them and
// are counted here. Undoing the sole annotation of an otherwise untouched image therefore makes
// the edit unchanged again.
bool ImageEditState::effectiveDirty() const
{
    return m_dirty || !m_annotations.isEmpty() || hasPendingText();
}

// Builds the annotation the typed text would become, without changing any state. syncToStore()
// publishes it and commitPendingText() appends it, so both draw the text with the same colour,
// width and scale.
std::optional<MarkupAnnotation> ImageEditState::pendingTextAnnotation() const
{
    if (!hasPendingText())
        return std::nullopt;
    MarkupAnnotation text;
    text.tool = MarkupTool::text;
    text.points = { *m_textPlacement };
    text.colorIndex = m_colorIndex;
    text.width = m_markupWidth;
    text.text = m_textInput;
    text.fontScale = 1.0;
    return text;
}

// The pointer leads into m_annotations and holds only until the list is next changed, so use it at
// once. It is null when no annotation has the id.
MarkupAnnotation *ImageEditState::annotation(const QUuid &id)
{
    const auto found = std::find_if(m_annotations.begin(), m_annotations.end(),
                                    [&](const MarkupAnnotation &a) { return a.id == id; });
    return found == m_annotations.end() ? nullptr : &*found;
}

// --- operations --------------------------------------------------------------------------------

void ImageEditState::syncToStore()
{
    // Works on a copy of the list, so the pending text is published without being committed. The
    // composer captures this copy and the image by value: later changes to the edit reach the edit
    // flow only through another call.
    QList<MarkupAnnotation> annotations = m_annotations;
    if (const std::optional<MarkupAnnotation> text = pendingTextAnnotation())
        annotations.append(*text);
    EditFlow &edit = m_store.edit();
    edit.setImageEditComposer(
        [image = m_workingImage, annotations]() -> std::optional<QImage> {
            if (!image)
                return std::nullopt;
            return bake(*image, annotations);
        });
    edit.setImageEditDirty(effectiveDirty());
}

// Each press takes back one layer, in the order of the branches, and only a press that finds none
// asks to close. With the filters open, a text field open and a tool chosen, three presses clear
// those and the fourth calls requestClose().
void ImageEditState::handleEscape()
{
    if (m_saving)
        return;
    if (m_showFilters) {
        // Set directly rather than through setShowFilters(), so the single controlsChanged at the
        // end serves this branch like the others.
        m_showFilters = false;
        filtersClosed();
    } else if (m_showResize) {
        m_showResize = false;
    } else if (m_textPlacement) {
        m_textPlacement.reset();
        m_textInput.clear();
        // The edit flow saves what it was last told: it must no longer hold the dropped text,
        // nor count it as an unsaved change.
        syncToStore();
    } else if (m_cropMode) {
        m_cropMode = false;
    } else if (m_selectedAnnotationID) {
        m_selectedAnnotationID.reset();
        Q_EMIT markupChanged();
    } else if (m_activeTool) {
        m_activeTool.reset();
    } else {
        requestClose();
        return;
    }
    Q_EMIT controlsChanged();
}

// Closes the text field and turns what was typed into an annotation; blank text adds nothing.
// Operations, saving and tool changes call it first, so typed words are part of what they work on.
void ImageEditState::commitPendingText()
{
    const std::optional<QPointF> point = m_textPlacement;
    // Must be built before the two lines below, since it reads the placement and the input they
    // clear.
    const std::optional<MarkupAnnotation> annotation = pendingTextAnnotation();
    m_textPlacement.reset();
    m_textInput.clear();
    if (point && annotation)
        m_annotations.append(*annotation);
    syncToStore();
    if (annotation)
        Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

void ImageEditState::deleteSelectedAnnotation()
{
    // A locked annotation is already being drawn into the running cut-out, so removing it from the
    // list now would not take it out of the result.
    if (m_saving || !m_selectedAnnotationID || isLocked(*m_selectedAnnotationID))
        return;
    const auto found
        = std::find_if(m_annotations.cbegin(), m_annotations.cend(),
                       [&](const MarkupAnnotation &a) { return a.id == *m_selectedAnnotationID; });
    if (found == m_annotations.cend())
        return;
    m_annotations.erase(found);
    m_selectedAnnotationID.reset();
    syncToStore();
    Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

// Asks only when something would be lost; an unchanged edit is dropped at once. During a save it
// does nothing, as the store ends the edit itself when the save succeeds.
void ImageEditState::requestClose()
{
    if (m_saving)
        return;
    if (effectiveDirty()) {
        switch (m_prompts.askClose()) {
        case CloseChoice::saveAndClose:
            // The edit is not ended here: saving goes on in the background, and a failure must
            // find the editor and its changes still there.
            save();
            return;
        case CloseChoice::keepEditing:
            return;
        // Leaves the switch and joins the path of an unchanged edit below.
        case CloseChoice::discard:
            break;
        }
    }
    EditFlow &edit = m_store.edit();
    edit.discardPendingEdits();
    edit.setImageEditingItem(std::nullopt);
}

// Commits the text, settles where the result goes, then bakes on the pool; onBaked() hands the
// picture to the store. A running transform refuses the save because it is about to replace the
// image. A running cut-out does not: the image is saved as it stands.
void ImageEditState::save()
{
    if (m_saving || m_transforming)
        return;
    // Comes before the question, so the text is in the list that gets baked. If the question is
    // cancelled it stays as an ordinary annotation.
    commitPendingText();
    if (!m_workingImage)
        return;

    // The item as the lists show it now decides the question; the store gets the item opened.
    const ClipboardItem current = m_store.history().item(m_item.id).value_or(m_item);
    bool split = false;
    // The question arises only for an item that is in the history and also pinned or in a
    // category. A pinned item outside the history is saved without asking, with split left false.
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
        if (choice == SplitChoice::cancel)
            return;
        split = choice == SplitChoice::onlyHere;
        // The question was modal: a save may have been asked for meanwhile.
        if (m_saving || !m_workingImage)
            return;
    }

    // Set before the finisher and the job exist, because finishBakeNow() and onBaked() both decide
    // by these flags whether there is a bake to deliver.
    m_saving = true;
    m_saveSplit = split;
    m_bakeDelivered = false;
    EditFlow &edit = m_store.edit();
    edit.setImageEditSaving(true);
    // Lets the edit flow fetch the result directly; the watcher's signal would need the event loop
    // to run. It points at this object, so each way out of a save has to clear it.
    edit.setImageEditSaveFinisher([this] { finishBakeNow(); });
    Q_EMIT controlsChanged();
    // Image and annotations are handed over as copies, so changes made on the GUI thread do not
    // reach the running bake. Without annotations the image is passed on untouched.
    m_bake.setFuture(QtConcurrent::run(
        &m_pool,
        [baker = m_baker](const QImage &image,
                          const QList<MarkupAnnotation> &annotations) -> std::optional<QImage> {
            if (annotations.isEmpty())
                return image;
            return baker(image, annotations);
        },
        *m_workingImage, m_annotations));
}

// Delivers the bake of a running save in the calling thread, waiting at most bakeWaitMs. It does
// nothing without a save or once the result has been handed over.
void ImageEditState::finishBakeNow()
{
    if (!m_saving || m_bakeDelivered)
        return;
    // As long as the quit road waits for the image writes, within reason: a bake that never
    // ends must not keep the program from quitting.
    // In slices: the pool may also run a long cut-out, which the bake need not wait for.
    const QDeadlineTimer deadline(bakeWaitMs);
    // waitForDone() waits for the whole pool, so the loop looks at the bake's own future between
    // slices. A slice is 20 ms with 500 ms left and 7 ms with 7 left; the lower bound of 1 covers
    // a deadline that passes between the two checks.
    while (!m_bake.future().isFinished() && !deadline.hasExpired())
        m_pool.waitForDone(int(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
    if (!m_bake.future().isFinished()) {
        qCWarning(lcEdit) << "the edited image of item" << m_item.id.value
                          << "was still being rendered when the editor had to close";
        return;
    }
    onBaked();
}

void ImageEditState::onBaked()
{
    // Delivered once: by the watcher, or earlier by finishBakeNow().
    if (!m_saving || m_bakeDelivered)
        return;
    // Both lines come before the store is called: a refusal may arrive during that call and run
    // finishSaving(), which must find the bake already delivered.
    m_bakeDelivered = true;
    m_store.edit().setImageEditSaveFinisher({});
    const std::optional<QImage> image = m_bake.future().result();
    if (!image || image->isNull()) {
        qCWarning(lcEdit) << "the edited image of item" << m_item.id.value
                          << "could not be rendered";
        // Without a picture nothing goes to the store; the editor returns to editing with its
        // annotations intact.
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

void ImageEditState::onStoreSaveFailed(ItemId id)
{
    // The signal names an item, and only a failure for this one while it is being saved ends the
    // save here.
    if (m_saving && id == m_item.id)
        finishSaving(true);
}

// Brings the editor back to editing after a save that did not go through; both callers report a
// failure. A successful save does not come here, since the store then ends the edit.
void ImageEditState::finishSaving(bool failed)
{
    m_saving = false;
    m_store.edit().setImageEditSaveFinisher({});
    m_store.edit().setImageEditSaving(false);
    // The edit flow still holds this edit (the store drops it only on success).
    syncToStore();
    Q_EMIT controlsChanged();
    if (failed)
        Q_EMIT saveFailed();
}

// --- pixel operations --------------------------------------------------------------------------

// Worker.
ImageEditState::OperationResult ImageEditState::runOperation(const QImage &start,
                                                             const QList<MarkupAnnotation> &baked,
                                                             const Baker &baker,
                                                             const Operation &operation)
{
    // Draws the annotations in before the operation, so a rotation or resize carries them along
    // with the pixels. A failed bake is flagged apart from a failed operation because
    // onOperationFinished() answers the two differently.
    OperationResult result;
    QImage base = start;
    if (!baked.isEmpty()) {
        std::optional<QImage> flat = baker(start, baked);
        if (!flat || flat->isNull()) {
            result.bakeFailed = true;
            return result;
        }
        base = std::move(*flat);
    }
    result.image = operation(base);
    // A null image becomes "no image", which leaves the receiver a single case to test.
    if (result.image && result.image->isNull())
        result.image.reset();
    if (result.image && result.image->format() != QImage::Format_ARGB32_Premultiplied)
        result.image = result.image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

// Starts one background operation of the given kind; a second of the same kind is ignored while
// the first runs. Each kind has its own flag, record and watcher, so a cut-out and a transform can
// overlap.
void ImageEditState::startOperation(OperationKind kind, const Operation &operation)
{
    const bool cutOut = kind == OperationKind::cutOut;
    // A reference to the member itself, so setting `running` further down marks this kind as busy.
    bool &running = cutOut ? m_removingBackground : m_transforming;
    if (running)
        return;
    commitPendingText();
    if (m_selectedAnnotationID) {
        m_selectedAnnotationID.reset();
        Q_EMIT markupChanged();
    }
    if (!m_workingImage)
        return;

    RunningOperation &run = cutOut ? m_cutOutRun : m_transformRun;
    // Records which image and which annotations the job starts from. If it starts at generation 4
    // and a crop raises that to 5, onOperationFinished() sees the difference and drops the result.
    run.generation = m_imageGeneration;
    run.baked.clear();
    for (const MarkupAnnotation &annotation : std::as_const(m_annotations)) {
        run.baked.append(annotation.id);
        // These are already drawn into the cut-out's input. The lock stops them from being
        // dragged, restyled, rescaled, deleted or undone, since such a change would be lost when
        // the result arrives.
        if (cutOut)
            m_locked.insert(annotation.id);
    }
    running = true;
    Q_EMIT controlsChanged();
    QFutureWatcher<OperationResult> &watcher = cutOut ? m_cutOut : m_transform;
    // The arguments are copied into the job, so the worker does not read this object's members.
    watcher.setFuture(QtConcurrent::run(&m_pool, &ImageEditState::runOperation, *m_workingImage,
                                        m_annotations, m_baker, operation));
}

// Applies a finished operation only if the image it started from is still the current one.
// Otherwise, and on any failure, the edit stays as it was.
void ImageEditState::onOperationFinished(OperationKind kind)
{
    const bool cutOut = kind == OperationKind::cutOut;
    const OperationResult result = (cutOut ? m_cutOut : m_transform).future().result();
    (cutOut ? m_removingBackground : m_transforming) = false;
    // The busy flag, the record and the locks are cleared before the first early return, so a
    // dropped result cannot leave the editor busy or an annotation locked.
    const RunningOperation run = std::exchange(cutOut ? m_cutOutRun : m_transformRun, {});
    if (cutOut) {
        for (const QUuid &id : run.baked)
            m_locked.remove(id);
    }

    // Shared by all the ways out below, so listeners get the same three signals, operationFinished
    // last, whether or not the result was used.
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
    if (!result.image) {
        // Only the cut-out tells the user that it found nothing; a transform without a result ends
        // quietly.
        if (cutOut)
            m_store.ui().showToast(L10n::text({ .en = u"No clear subject detected to cut out",
                                                .zh = u"偵測不到明顯主體，無法去背" }));
        return finish();
    }

    // Exactly what was baked leaves the list: annotations drawn or removed meanwhile are not
    // confused with it.
    m_annotations.removeIf(
        [&](const MarkupAnnotation &annotation) { return run.baked.contains(annotation.id); });
    if (m_selectedAnnotationID && run.baked.contains(*m_selectedAnnotationID))
        m_selectedAnnotationID.reset();
    m_cropMode = false;
    // The baked annotations no longer count in effectiveDirty(), so this flag has to carry the
    // change from here on.
    m_dirty = true;
    // The baked annotations are already off the list, so a listener of imageChanged does not meet
    // them both in the pixels and as annotations.
    setWorkingImage(result.image);
    syncToStore();
    finish();
}

// Returns at once; the image changes when onOperationFinished() runs. The call has no effect while
// another transform is running.
void ImageEditState::applyTransform(Operation operation)
{
    startOperation(OperationKind::transform, operation);
}

// May run beside a transform. If both start from the same image, the first to succeed raises the
// generation and the other's result is dropped.
void ImageEditState::applyRemoveBackground()
{
    startOperation(OperationKind::cutOut, m_backgroundRemover);
}

// Draws the annotations into the image at once, in the calling thread, unlike startOperation(). If
// drawing fails, the list and the image stay as they were. Either way the selection is cleared and
// the signals are sent.
void ImageEditState::flattenAnnotations()
{
    commitPendingText();
    m_selectedAnnotationID.reset();
    if (m_workingImage && !m_annotations.isEmpty()) {
        std::optional<QImage> flat = m_baker(*m_workingImage, m_annotations);
        if (flat && !flat->isNull()) {
            m_annotations.clear();
            // The list is empty now, so only this flag still says that the edit differs from the
            // item.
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

void ImageEditState::toggleCropMode()
{
    commitPendingText();
    if (!m_cropMode) {
        // applyCrop() cuts the working image alone, so the annotations have to be in its pixels
        // before the crop begins.
        flattenAnnotations();
        m_activeTool.reset();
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
    // The rectangle is in fractions of the image. A side of 1 % or less counts as no choice and
    // just leaves crop mode; this includes the all-zero rectangle set by toggleCropMode().
    if (m_cropRect.width() <= 0.01 || m_cropRect.height() <= 0.01) {
        setCropMode(false);
        return;
    }
    const qreal width = m_workingImage->width();
    const qreal height = m_workingImage->height();
    // Turns fractions into pixels and cuts off what lies outside the image. For a width of 333, x
    // = 0.1 and width = 0.5 give 33.3 to 199.8, which the whole-pixel rectangle below widens to 33
    // to 200.
    const QRectF pixels = QRectF(m_cropRect.x() * width, m_cropRect.y() * height,
                                 m_cropRect.width() * width, m_cropRect.height() * height)
                              .intersected(QRectF(0, 0, width, height));
    // Crop mode stays on here, unlike in the two cases above.
    if (pixels.width() < 1.0 || pixels.height() < 1.0)
        return;
    // The smallest whole-pixel rectangle that holds the chosen one.
    QImage cropped = copiedIntoLargeImage(*m_workingImage, pixels.toAlignedRect());
    if (cropped.isNull())
        return;
    m_cropMode = false;
    m_dirty = true;
    setWorkingImage(std::move(cropped));
    syncToStore();
    Q_EMIT controlsChanged();
}

// Drops the whole edit and reads the item's image again. Until onLoaded() runs there is no working
// image, so operations started in between return early.
void ImageEditState::reset()
{
    m_loading = true;
    // Besides clearing the image this raises the generation, so an operation still running cannot
    // bring the old picture back.
    setWorkingImage(std::nullopt);
    // Applied whenever it ends, whatever happened meanwhile.
    m_load.setFuture(QtConcurrent::run(&m_pool, &loadWorkingImage, m_item.content));

    m_annotations.clear();
    m_draft.reset();
    m_draggingID.reset();
    m_dragAnchors.clear();
    m_selectedAnnotationID.reset();
    // The typed text is dropped, not committed.
    m_textPlacement.reset();
    m_textInput.clear();
    m_activeTool.reset();
    m_cropMode = false;
    m_dirty = false;
    m_preFilterBase.reset();
    // With no active filter, onFilterPreview() ignores a preview that is still being computed.
    m_activeFilter.reset();
    m_filterThumbs.clear();
    m_originalThumb.reset();
    // Publishes a composer without an image and a clean dirty flag, so the edit flow no longer
    // holds the dropped changes.
    syncToStore();
    Q_EMIT markupChanged();
    Q_EMIT draftChanged();
    Q_EMIT filtersChanged();
    Q_EMIT controlsChanged();
}

// --- resize popover ----------------------------------------------------------------------------

std::optional<qint64> ImageEditState::integerText(QStringView text)
{
    // Accepts an optional sign and ASCII digits, nothing else: "+12" gives 12 and "-3" gives -3,
    // while "", "+", "12 " and "1,000" give no number. Callers check the range themselves.
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return std::nullopt;
    bool ok = false;
    // toLongLong takes a leading sign and fails beyond 64 bits.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The two setters call each other through syncResizeField(), and the equality check ends the
// round. For a 4000 × 3000 image, "1000" sets the height to "750", which leads back to a width of
// "1000" and stops.
void ImageEditState::setResizeWidth(const QString &text)
{
    if (m_resizeWidth == text)
        return;
    m_resizeWidth = text;
    Q_EMIT resizeFieldsChanged();
    syncResizeField(true, text);
}

void ImageEditState::setResizeHeight(const QString &text)
{
    if (m_resizeHeight == text)
        return;
    m_resizeHeight = text;
    Q_EMIT resizeFieldsChanged();
    syncResizeField(false, text);
}

void ImageEditState::syncResizeField(bool widthChanged, const QString &value)
{
    if (!m_workingImage || m_workingImage->width() < 1 || m_workingImage->height() < 1)
        return;
    // Half-typed, empty or non-positive input leaves the other field as it is.
    const std::optional<qint64> n = integerText(value);
    if (!n || *n < 1)
        return;
    // Height over width, so a new width is multiplied by it and a new height divided. The other
    // side is at least 1: on a 4000 × 30 image a width of 10 gives 0.075, which rounds to 0 and is
    // raised to 1.
    const double ratio = double(m_workingImage->height()) / double(m_workingImage->width());
    // std::round takes halves away from zero.
    const double counterpart
        = std::max(1.0, std::round(widthChanged ? ratio * double(*n) : double(*n) / ratio));
    // Beyond 64 bits the other field is left as it is.
    if (!std::isfinite(counterpart) || counterpart >= 9.2e18)
        return;
    const QString text = QString::number(qint64(counterpart));
    if (widthChanged)
        setResizeHeight(text);
    else
        setResizeWidth(text);
}

// Fills both fields directly instead of through the setters, so each shows the image's real size
// and neither is computed from the other.
void ImageEditState::prepareResize()
{
    if (!m_workingImage)
        return;
    m_resizeWidth = QString::number(m_workingImage->width());
    m_resizeHeight = QString::number(m_workingImage->height());
    Q_EMIT resizeFieldsChanged();
}

void ImageEditState::fillResize(qreal scale)
{
    if (!m_workingImage)
        return;
    // Only the width is set; the height follows through syncResizeField(). Half of a width of 1001
    // is 500.5, which becomes 501.
    setResizeWidth(
        QString::number(std::max<qint64>(1, std::llround(scale * m_workingImage->width()))));
}

// Both sides must be whole numbers from 1 to maxResizeSide. They are read separately, so the
// image's proportions are not checked here.
std::optional<QSize> ImageEditState::resizeTarget() const
{
    const std::optional<qint64> width = integerText(m_resizeWidth);
    const std::optional<qint64> height = integerText(m_resizeHeight);
    if (!width || !height || *width < 1 || *height < 1 || *width > maxResizeSide
        || *height > maxResizeSide)
        return std::nullopt;
    return QSize(int(*width), int(*height));
}

void ImageEditState::applyResize()
{
    const std::optional<QSize> target = resizeTarget();
    if (!target)
        return;
    // The size is captured by value because the function runs later on a worker. The popover
    // closes without waiting for it.
    applyTransform([size = QSizeF(*target)](const QImage &image) {
        return ImageEditService::resized(image, size);
    });
    setShowResize(false);
}

// --- filter popover ----------------------------------------------------------------------------

QSizeF ImageEditState::originalThumbSize(QSize image)
{
    // Scaled as side × 72 ÷ longer side, which is exact where 72 ÷ longer side is not (3000 ×
    // 4000 gives 54, not 53.999…).
    const int longer = std::max({ image.width(), image.height(), 1 });
    // Small images keep their size and are not enlarged. The lower bound of 1 below matters for
    // narrow ones: 4000 × 10 would otherwise get a height of 0.18.
    if (longer <= filterThumbSide)
        return { std::max(qreal(image.width()), 1.0), std::max(qreal(image.height()), 1.0) };
    return { std::max(qreal(image.width()) * filterThumbSide / longer, 1.0),
             std::max(qreal(image.height()) * filterThumbSide / longer, 1.0) };
}

// The same size cut down to whole pixels, at least 1 each way: 1000 × 700 gives 72 × 50.4 and so
// 72 × 50.
QSize ImageEditState::effectThumbSize(QSize image)
{
    const QSizeF exact = originalThumbSize(image);
    return { std::max(1, int(exact.width())), std::max(1, int(exact.height())) };
}

// Worker.
ImageEditState::FilterThumbs
ImageEditState::makeFilterThumbs(const QImage &image, const QList<MarkupAnnotation> &annotations,
                                 std::shared_ptr<std::atomic<quint64>> current, quint64 generation)
{
    FilterThumbs thumbs;
    thumbs.generation = generation;
    // The counter is shared with the GUI thread and moves on when newer thumbnails are asked for
    // or the editor goes away. Checking it between the costly steps lets an outdated job stop
    // early.
    const auto superseded = [&] { return current->load() != generation; };
    QImage source = image;
    if (!annotations.isEmpty()) {
        // If the annotations cannot be drawn, the thumbnails show the bare image.
        if (std::optional<QImage> flat = MarkupRender::flatten(image, annotations))
            source = std::move(*flat);
    }
    if (superseded()) {
        thumbs.cancelled = true;
        return thumbs;
    }
    thumbs.original = ImageEditService::resized(source, originalThumbSize(source.size()));
    // One smooth copy at the effects' size serves all eight.
    const QImage small = source
                             .scaled(effectThumbSize(source.size()), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const Filter filter : ImageEditService::allFilters) {
        if (superseded()) {
            thumbs.cancelled = true;
            return thumbs;
        }
        if (small.isNull())
            continue;
        // An effect that fails is left out, so the list can be shorter than allFilters. Match its
        // entries by their filter, not by position.
        if (std::optional<QImage> effect = ImageEditService::filtered(small, filter))
            thumbs.effects.append({ filter, *effect });
    }
    return thumbs;
}

void ImageEditState::prepareFilterThumbs()
{
    if (!m_workingImage)
        return;
    // Without annotations the working image can serve as the filters' base right away. Otherwise
    // applyFilter() sets the base, after drawing the annotations in.
    if (m_annotations.isEmpty()) {
        m_preFilterBase = m_workingImage;
        m_preFilterDirty = m_dirty;
    }
    m_filterThumbs.clear();
    m_originalThumb.reset();
    // Raising the counter also tells a job still running to stop.
    const quint64 generation = ++*m_thumbGeneration;
    m_thumbJob.setFuture(QtConcurrent::run(&m_pool, &ImageEditState::makeFilterThumbs,
                                           *m_workingImage, m_annotations, m_thumbGeneration,
                                           generation));
    Q_EMIT filtersChanged();
}

void ImageEditState::onFilterThumbs()
{
    const FilterThumbs thumbs = m_thumbJob.future().result();
    // The second test catches a job that passed its last check just before the counter moved on.
    if (thumbs.cancelled || thumbs.generation != m_thumbGeneration->load())
        return;
    m_filterThumbs = thumbs.effects;
    m_originalThumb = thumbs.original;
    Q_EMIT filtersChanged();
}

// Filters do not add up: each one is computed from the base image, so choosing a second replaces
// the first. The first choice fixes the base if prepareFilterThumbs() has not done so.
void ImageEditState::applyFilter(Filter filter)
{
    if (!m_preFilterBase) {
        flattenAnnotations();
        if (!m_workingImage)
            return;
        m_preFilterBase = m_workingImage;
        // Read after the flattening, so drawn-in annotations still count as a change when
        // showOriginal() puts this value back.
        m_preFilterDirty = m_dirty;
    }
    m_activeFilter = filter;
    m_previewFilter = filter;
    // A newer job replaces the older one, whose result is never looked at.
    m_previewJob.setFuture(QtConcurrent::run(&m_pool, [base = *m_preFilterBase, filter] {
        return ImageEditService::filtered(base, filter);
    }));
    Q_EMIT filtersChanged();
}

void ImageEditState::onFilterPreview()
{
    const std::optional<QImage> preview = m_previewJob.future().result();
    // A result is used only while its filter is still the chosen one. Going back to the original
    // or closing the popover clears m_activeFilter, and a late preview then changes nothing.
    if (!m_activeFilter || m_activeFilter != m_previewFilter || !preview)
        return;
    m_cropMode = false;
    m_dirty = true;
    setWorkingImage(preview);
    syncToStore();
    Q_EMIT controlsChanged();
}

// Puts back both the base image and the dirty flag that belonged to it, so trying a filter and
// returning does not count as a change.
void ImageEditState::showOriginal()
{
    if (!m_preFilterBase)
        return;
    m_activeFilter.reset();
    m_dirty = m_preFilterDirty;
    setWorkingImage(m_preFilterBase);
    syncToStore();
    Q_EMIT filtersChanged();
    Q_EMIT controlsChanged();
}

// The filtered picture stays as the working image; only the way back to the unfiltered one is
// given up.
void ImageEditState::filtersClosed()
{
    m_preFilterBase.reset();
    m_activeFilter.reset();
    Q_EMIT filtersChanged();
}

// --- markup bar --------------------------------------------------------------------------------

void ImageEditState::chooseTool(MarkupTool tool)
{
    if (isInert())
        return;
    commitPendingText();
    // Choosing the active tool again switches it off.
    if (m_activeTool == tool)
        m_activeTool.reset();
    else
        m_activeTool = tool;
    // takesGestures() refuses gestures in crop mode, so a chosen tool could not draw unless that
    // mode ended.
    if (m_activeTool && m_cropMode)
        m_cropMode = false;
    Q_EMIT controlsChanged();
}

void ImageEditState::restyleSelected(const std::function<void(MarkupAnnotation &)> &change)
{
    if (!m_selectedAnnotationID)
        return;
    // The pointer is used before anything else touches the list. A locked annotation is skipped
    // because the cut-out already contains its old style.
    MarkupAnnotation *selected = annotation(*m_selectedAnnotationID);
    if (!selected || isLocked(selected->id))
        return;
    change(*selected);
    syncToStore();
    Q_EMIT markupChanged();
}

void ImageEditState::chooseColor(int index)
{
    if (isInert())
        return;
    // The colour is kept for annotations drawn from now on, and the selected one changes with it.
    // chooseWidth() works the same way.
    m_colorIndex = index;
    restyleSelected([index](MarkupAnnotation &a) { a.colorIndex = index; });
    Q_EMIT controlsChanged();
}

void ImageEditState::chooseWidth(MarkupWidth width)
{
    if (isInert())
        return;
    m_markupWidth = width;
    restyleSelected([width](MarkupAnnotation &a) { a.width = width; });
    Q_EMIT controlsChanged();
}

void ImageEditState::scaleText(const QUuid &id, bool larger)
{
    if (isInert())
        return;
    MarkupAnnotation *text = annotation(id);
    if (!text || isLocked(id))
        return;
    // Larger and smaller use the same factor, so one step each way cancels out, up to rounding,
    // unless a limit cut one of them short.
    text->fontScale = larger ? std::min(text->fontScale * fontScaleStep, maxFontScale)
                             : std::max(text->fontScale / fontScaleStep, minFontScale);
    syncToStore();
    Q_EMIT markupChanged();
}

// Takes back annotations only, the newest first; changes to the pixels are not undone.
void ImageEditState::undo()
{
    if (!canUndo())
        return;
    // Typed text becomes the last annotation here and is therefore what gets removed below. A
    // blank field just closes, and the annotation before it goes.
    commitPendingText();
    // A locked annotation at the end stops the undo, while one drawn after the cut-out began can
    // still be taken back.
    if (m_annotations.isEmpty() || isLocked(m_annotations.constLast().id))
        return;
    const MarkupAnnotation removed = m_annotations.takeLast();
    if (m_selectedAnnotationID == removed.id)
        m_selectedAnnotationID.reset();
    syncToStore();
    Q_EMIT markupChanged();
    Q_EMIT controlsChanged();
}

std::optional<QUuid> ImageEditState::selectedTextAnnotation() const
{
    if (!m_selectedAnnotationID)
        return std::nullopt;
    const auto found
        = std::find_if(m_annotations.cbegin(), m_annotations.cend(),
                       [&](const MarkupAnnotation &a) { return a.id == *m_selectedAnnotationID; });
    if (found == m_annotations.cend() || found->tool != MarkupTool::text)
        return std::nullopt;
    return found->id;
}

ImageEditState::ContextHint ImageEditState::contextHint() const
{
    // The order is the priority: a selected text comes first, then the text tool, then any other
    // selection. With an arrow-like shape selected and the text tool active, the hint is
    // placeText.
    if (selectedTextAnnotation())
        return ContextHint::textSize;
    if (m_activeTool == MarkupTool::text)
        return ContextHint::placeText;
    if (m_selectedAnnotationID)
        return ContextHint::deleteSelected;
    if (!m_activeTool && !m_annotations.isEmpty())
        return ContextHint::selectOrMove;
    return ContextHint::none;
}

// --- canvas ------------------------------------------------------------------------------------

QRectF ImageEditState::fittedRect(QSizeF area, QSize imageSize)
{
    if (imageSize.width() < 1 || imageSize.height() < 1)
        return {};
    const qreal width = imageSize.width();
    const qreal height = imageSize.height();
    // The cap of 1.0 keeps small images at their own size, centred. An image of 1600 × 800 in an
    // 800 × 600 area is scaled by 0.5 to 800 × 400 and placed at (0, 100).
    const qreal scale = std::min({ area.width() / width, area.height() / height, 1.0 });
    const QSizeF fitted(scale * width, scale * height);
    return { QPointF((area.width() - fitted.width()) * 0.5, (area.height() - fitted.height()) * 0.5),
             fitted };
}

QPointF ImageEditState::normalized(QPointF point, const QRectF &fitted)
{
    // Positions are stored as fractions of the shown image, so they do not depend on the window's
    // size. Points outside stick to the edge: with the image at (0, 100) sized 800 × 400, the
    // point (400, 50) becomes (0.5, 0). The divisor is at least 1, so an empty rectangle does not
    // divide by zero.
    const qreal x = (point.x() - fitted.left()) / std::max(fitted.width(), 1.0);
    const qreal y = (point.y() - fitted.top()) / std::max(fitted.height(), 1.0);
    return { std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0) };
}

bool ImageEditState::takesGestures() const
{
    // Without a tool a gesture can only select or move, which needs an annotation to be there.
    return m_workingImage && !m_cropMode && !isInert()
        && (m_activeTool || !m_annotations.isEmpty());
}

void ImageEditState::gestureChanged(QPointF start, QPointF current, const QRectF &fitted)
{
    if (!takesGestures())
        return;
    const QPointF translation = current - start;

    // What the gesture started on decides between moving and drawing. Once m_draggingID or m_draft
    // is set, later calls keep to that choice.
    if (!m_draggingID && !m_draft) {
        const QPointF local = start - fitted.topLeft();
        // Runs from the newest to the oldest, so where annotations overlap the one added last is
        // taken.
        for (auto it = m_annotations.crbegin(); it != m_annotations.crend(); ++it) {
            // The pen grabs nothing, which lets it draw across existing annotations. The text tool
            // below grabs only texts.
            if (m_activeTool == MarkupTool::pen)
                break;
            if (m_activeTool == MarkupTool::text && it->tool != MarkupTool::text)
                continue;
            if (isLocked(it->id))
                continue;
            // The bounds are measured within the fitted image, hence the start point relative to
            // its corner.
            const std::optional<QRectF> bounds = MarkupRender::bounds(*it, fitted.size());
            if (bounds && bounds->contains(local)) {
                m_draggingID = it->id;
                m_dragAnchors = it->points;
                break;
            }
        }
    }

    if (m_draggingID && !m_dragAnchors.isEmpty()) {
        if (MarkupAnnotation *moving = annotation(*m_draggingID)) {
            qreal minX = 1, maxX = 0, minY = 1, maxY = 0;
            for (const QPointF &p : std::as_const(m_dragAnchors)) {
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
            // Limits the shift so that the whole shape stays in the image. With points from 0.2 to
            // 0.7, a drag by 0.5 is cut to 0.3 and the shape ends at the right edge.
            const qreal dx = std::clamp(translation.x() / std::max(fitted.width(), 1.0), -minX,
                                        1 - maxX);
            const qreal dy = std::clamp(translation.y() / std::max(fitted.height(), 1.0), -minY,
                                        1 - maxY);
            QList<QPointF> moved;
            moved.reserve(m_dragAnchors.size());
            // Added to the points as they were at the start, because the translation is measured
            // from there too. Adding it to the current points would pile up with each call.
            for (const QPointF &p : std::as_const(m_dragAnchors))
                moved.append(p + QPointF(dx, dy));
            moving->points = moved;
            Q_EMIT markupChanged();
            return;
        }
    }

    // The text tool leaves no draft; its field opens when the gesture ends.
    if (!m_activeTool || *m_activeTool == MarkupTool::text)
        return;

    const QPointF p = normalized(current, fitted);
    if (!m_draft) {
        MarkupAnnotation draft;
        draft.tool = *m_activeTool;
        draft.points = { normalized(start, fitted) };
        draft.colorIndex = m_colorIndex;
        draft.width = m_markupWidth;
        draft.fontScale = 1;
        m_draft = draft;
    }
    // The pen collects each point, while the other tools keep the start and the latest point only.
    if (m_draft->tool == MarkupTool::pen || m_draft->points.size() < 2)
        m_draft->points.append(p);
    else
        m_draft->points[1] = p;
    Q_EMIT draftChanged();
}

void ImageEditState::gestureEnded(QPointF start, QPointF end, const QRectF &fitted)
{
    // A move or draft already begun is still finished when new gestures are no longer accepted.
    if (!takesGestures() && !m_draggingID && !m_draft)
        return;
    const QPointF translation = end - start;
    const qreal distance = std::hypot(translation.x(), translation.y());

    if (distance < clickThreshold) {
        if (m_draggingID) {
            m_selectedAnnotationID = m_draggingID;
            if (const MarkupAnnotation *clicked = annotation(*m_draggingID)) {
                // The clicked annotation's colour and width become the current ones, so the next
                // annotation is drawn in the same style.
                m_colorIndex = clicked->colorIndex;
                m_markupWidth = clicked->width;
            }
            m_draggingID.reset();
            m_dragAnchors.clear();
            m_draft.reset();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
            return;
        }
        if (!m_activeTool) {
            m_selectedAnnotationID.reset();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
            return;
        }
        // A click with one of the other tools leaves nothing behind. Pen and text go on below,
        // where a click makes a dot or opens a text field.
        if (*m_activeTool != MarkupTool::pen && *m_activeTool != MarkupTool::text) {
            m_draft.reset();
            Q_EMIT draftChanged();
            return;
        }
    }

    if (m_draggingID) {
        m_selectedAnnotationID = m_draggingID;
        m_draggingID.reset();
        m_dragAnchors.clear();
        // gestureChanged() moves the points without publishing them; this one call does it for the
        // whole drag.
        syncToStore();
        Q_EMIT markupChanged();
        Q_EMIT controlsChanged();
        return;
    }

    if (m_activeTool == MarkupTool::text) {
        if (!m_textPlacement) {
            // A click outside an open field first takes its focus, and textFieldLostFocus()
            // commits the text. The same click then arrives here and must not open another field.
            // Clearing the time lets the next click do so.
            if (m_lastFocusCommitAt
                && m_lastFocusCommitAt->msecsTo(now()) < focusCommitWindowMs) {
                m_lastFocusCommitAt.reset();
                return;
            }
            openTextEntry(normalized(end, fitted));
        } else {
            commitPendingText();
        }
        return;
    }

    if (!m_activeTool)
        return;

    if (m_draft) {
        MarkupAnnotation finished = *m_draft;
        m_draft.reset();
        bool commit = finished.points.size() > 1;
        if (finished.tool == MarkupTool::pen
            && std::all_of(finished.points.cbegin(), finished.points.cend(),
                           [&](const QPointF &p) { return p == finished.points.first(); })) {
            // A click: one point, which draws a dot as wide as the line.
            finished.points = { finished.points.first() };
            commit = true;
        }
        if (commit) {
            m_annotations.append(finished);
            syncToStore();
            Q_EMIT markupChanged();
            Q_EMIT controlsChanged();
        }
        Q_EMIT draftChanged();
    }
}

void ImageEditState::openTextEntry(QPointF point)
{
    m_textPlacement = point;
    m_textInput.clear();
    Q_EMIT controlsChanged();
}

void ImageEditState::textFieldLostFocus()
{
    // Must be checked before the commit clears the text. A blank field leaves no time behind, so
    // the click that closed it may open a new one at once.
    if (hasPendingText())
        m_lastFocusCommitAt = now();
    commitPendingText();
}

} // namespace mopsel
