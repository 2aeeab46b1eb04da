// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/ImagePixelJobs.h"

#include <utility>

#include <QThreadPool>
#include <QtConcurrent>

#include "Services/ImageEditing/ImageEditService.h"
#include "Services/ImageEditing/MarkupRender.h"

namespace mopsel {

// Runs image operations on a thread pool and hands their outcome to a callback back on the owner's
// thread. start() notes the generation and annotation ids of the run, raises the flag of its kind
// and passes copies to runOperation(), a static function that touches no member from the worker.
// When the watcher of that kind signals, onOperationFinished() takes the result and resets the
// bookkeeping before it calls back. The two kinds have separate flags, records and watchers, so a
// transform and a cut-out can overlap.
ImagePixelJobs::ImagePixelJobs(QThreadPool &pool, Finished finished, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
    , m_finished(std::move(finished))
{
    m_backgroundRemover = &ImageEditService::backgroundRemoved;
    m_baker = &MarkupRender::flatten;
    connect(&m_transform, &QFutureWatcherBase::finished, this,
            [this] { onOperationFinished(Kind::transform); });
    connect(&m_cutOut, &QFutureWatcherBase::finished, this,
            [this] { onOperationFinished(Kind::cutOut); });
}

ImagePixelJobs::~ImagePixelJobs()
{
    // Work still running finishes on the pool (which waits for it); nothing applies it.
    m_transform.disconnect(this);
    m_cutOut.disconnect(this);
}

// Worker.
ImagePixelJobs::Result ImagePixelJobs::runOperation(const QImage &start,
                                                    const QList<MarkupAnnotation> &baked,
                                                    const Baker &baker, const Operation &operation)
{
    Result result;
    QImage base = start;
    if (!baked.isEmpty()) {
        std::optional<QImage> flat = baker(start, baked);
        // Operating on the unbaked image would silently lose the annotations, so a failed bake
        // ends the job here.
        if (!flat || flat->isNull()) {
            result.bakeFailed = true;
            return result;
        }
        base = std::move(*flat);
    }
    result.image = operation(base);
    // A null image becomes no image, so the callback has one form of a failed operation to check.
    if (result.image && result.image->isNull())
        result.image.reset();
    if (result.image && result.image->format() != QImage::Format_ARGB32_Premultiplied)
        result.image = result.image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

void ImagePixelJobs::start(Kind kind, const QImage &image, quint64 generation,
                           const QList<MarkupAnnotation> &annotations, const Operation &operation)
{
    const bool cutOut = kind == Kind::cutOut;
    bool &running = cutOut ? m_removingBackground : m_transforming;
    if (running)
        return;
    Run &run = cutOut ? m_cutOutRun : m_transformRun;
    run.generation = generation;
    run.baked.clear();
    for (const MarkupAnnotation &annotation : annotations) {
        run.baked.append(annotation.id);
        if (cutOut)
            m_locked.insert(annotation.id);
    }
    running = true;
    QFutureWatcher<Result> &watcher = cutOut ? m_cutOut : m_transform;
    // The arguments are copied for the worker, so a later setBaker() does not reach a job already
    // started.
    watcher.setFuture(QtConcurrent::run(&m_pool, &ImagePixelJobs::runOperation, image, annotations,
                                        m_baker, operation));
}

void ImagePixelJobs::onOperationFinished(Kind kind)
{
    const bool cutOut = kind == Kind::cutOut;
    const Result result = (cutOut ? m_cutOut : m_transform).future().result();
    (cutOut ? m_removingBackground : m_transforming) = false;
    // The record is moved out and the member emptied before the callback, which may therefore
    // start another job of this kind at once.
    const Run run = std::exchange(cutOut ? m_cutOutRun : m_transformRun, {});
    if (cutOut) {
        for (const QUuid &id : run.baked)
            m_locked.remove(id);
    }
    if (m_finished)
        m_finished(kind, result, run);
}

} // namespace mopsel
