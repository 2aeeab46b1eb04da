// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include "Services/ImageEditing/MarkupAnnotation.h"

class QThreadPool;

namespace mopsel {

// The image editor's pixel operations on the pool: a transform (rotation, flip, resize) and the
// cut-out of the foreground subject, each run on the working image with its annotations baked in,
// one of each kind at a time. The annotations a running cut-out bakes are locked until it ends.
// What a finished job's result does to the edit is the editor state's, which it is handed to.
//
// One per image editor state, which owns it and its pool; GUI thread only. Results arrive
// through watchers that die with it, so a late result of a closed editor is never applied.
class ImagePixelJobs final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImagePixelJobs)

public:
    // A pixel operation applied to the working image with its annotations baked in: a rotation,
    // flip, resize or the cut-out. Runs on a worker, so it must only use its image.
    using Operation = std::function<std::optional<QImage>(const QImage &image)>;
    // Draws annotations into a copy of an image; nothing when it cannot.
    using Baker
        = std::function<std::optional<QImage>(const QImage &, const QList<MarkupAnnotation> &)>;

    enum class Kind { transform, cutOut };
    // What a job gives back.
    struct Result
    {
        std::optional<QImage> image;
        // The annotations could not be drawn in: nothing was operated on.
        bool bakeFailed = false;
    };
    // The annotations a job baked, and the image generation it started from.
    struct Run
    {
        quint64 generation = 0;
        QList<QUuid> baked;
    };
    // A job ended, applied or not; the running flag and the locks are already cleared.
    using Finished = std::function<void(Kind kind, const Result &result, const Run &run)>;

    ImagePixelJobs(QThreadPool &pool, Finished finished, QObject *parent = nullptr);
    ~ImagePixelJobs() override;

    // A rotation, flip or resize runs.
    bool transforming() const { return m_transforming; }
    // Set while a transform runs; not announced.
    void setTransforming(bool running) { m_transforming = running; }
    // A cut-out runs.
    bool removingBackground() const { return m_removingBackground; }
    bool isRunning(Kind kind) const
    {
        return kind == Kind::cutOut ? m_removingBackground : m_transforming;
    }
    // Whether an annotation is being baked by the running cut-out.
    bool isLocked(const QUuid &id) const { return m_locked.contains(id); }

    // Runs `operation` on `image` with `annotations` baked in; a cut-out locks them meanwhile.
    // Nothing when a job of that kind runs.
    void start(Kind kind, const QImage &image, quint64 generation,
               const QList<MarkupAnnotation> &annotations, const Operation &operation);

    // The cut-out's pixel work and the baking of the jobs; the image services unless a test gives
    // its own.
    const Operation &backgroundRemover() const { return m_backgroundRemover; }
    void setBackgroundRemover(Operation remover) { m_backgroundRemover = std::move(remover); }
    const Baker &baker() const { return m_baker; }
    void setBaker(Baker baker) { m_baker = std::move(baker); }

private:
    static Result runOperation(const QImage &start, const QList<MarkupAnnotation> &baked,
                               const Baker &baker, const Operation &operation);
    void onOperationFinished(Kind kind);

    QThreadPool &m_pool;
    Finished m_finished;
    bool m_transforming = false;
    bool m_removingBackground = false;
    Run m_transformRun;
    Run m_cutOutRun;
    QSet<QUuid> m_locked;
    Operation m_backgroundRemover;
    Baker m_baker;
    QFutureWatcher<Result> m_transform;
    QFutureWatcher<Result> m_cutOut;
};

} // namespace mopsel
