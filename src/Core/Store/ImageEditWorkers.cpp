// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ImageEditWorkers.h"

#include <utility>

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent>

namespace mopsel {

namespace {

// Decoding a file card's image stops here (about 48 megapixels at four bytes a pixel).
constexpr int conversionAllocationLimitMB = 192;

// Returns none both for a null image and for one the PNG writer refuses, so callers need no
// separate test for a failed decode.
std::optional<QByteArray> encodedPNG(const QImage &image)
{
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
std::optional<QByteArray> cutOutImage(const ImageOperations &operations, const QString &path)
{
    // Operations that were never set count as "nothing came out"; calling an empty one would throw
    // on the worker.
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
    // Turns the pixels as the file's orientation tag says; without it a photo taken sideways would
    // come out lying on its side.
    reader.setAutoTransform(true);
    // For an image needing more memory than this, read() returns a null image, which encodedPNG()
    // turns into none.
    reader.setAllocationLimit(conversionAllocationLimitMB);
    const QImage image = reader.read();
    return encodedPNG(image);
}

} // namespace

ImageEditWorkers::ImageEditWorkers(QObject *parent)
    : QObject(parent)
{
    // At most two tasks run at once; further ones wait in this pool's queue.
    m_pool.setMaxThreadCount(2);
    m_pool.setThreadPriority(QThread::NormalPriority);
}

ImageEditWorkers::~ImageEditWorkers()
{
    m_pool.waitForDone();
}

void ImageEditWorkers::setServices(ImageOperations operations, ImageEditPrompts *prompts)
{
    m_operations = std::move(operations);
    m_prompts = prompts;
}

void ImageEditWorkers::run(QFuture<std::optional<QByteArray>> future, Done done)
{
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    // Connected before setFuture(), so that a task that has already finished still reports its
    // end.
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        const QFuture<std::optional<QByteArray>> result = watcher->future();
        // A cancelled future holds no result, and asking it for one would be an error; `done` gets
        // none instead.
        done(result.resultCount() > 0 ? result.result() : std::optional<QByteArray>());
    });
    watcher->setFuture(future);
}

void ImageEditWorkers::cutOut(const QString &path, Done done)
{
    // The task gets its own copy of the operations, so a later setServices() does not disturb one
    // already running.
    run(QtConcurrent::run(&m_pool, &cutOutImage, m_operations, path), std::move(done));
}

void ImageEditWorkers::decodeFile(const QString &path, Done done)
{
    run(QtConcurrent::run(&m_pool, &fileAsPNG, path), std::move(done));
}

SplitChoice ImageEditWorkers::askSplit(const ViewMode &viewMode,
                                       const std::optional<QString> &categoryName,
                                       bool pinned) const
{
    return m_prompts ? m_prompts->askSplit(viewMode, categoryName, pinned) : SplitChoice::cancel;
}

} // namespace mopsel
