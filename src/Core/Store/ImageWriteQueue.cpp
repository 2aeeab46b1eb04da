// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ImageWriteQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QTemporaryFile>
#include <QtConcurrent>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Whether the bytes read as an image with a size, judged by their header.
bool readsAsImage(const QByteArray &bytes)
{
    // QBuffer needs a non-const array; the copy shares the bytes, so none are duplicated.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return reader.canRead() && size.isValid() && !size.isEmpty();
}

// The editor works on pixels with an alpha channel whatever the picture was. A picture with no
// pixel that can be seen through is written without one, as it was captured: an alpha channel
// nobody uses makes the file larger and the picture count as see-through wherever it goes.
QImage withoutUnusedAlpha(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    // Both formats keep alpha in the same place of a 32-bit pixel, so the loop can read them as
    // QRgb; anything else is converted first.
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied
            || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // One see-through pixel settles it, and the image goes back in the format it came in.
            if (qAlpha(line[x]) != 255)
                return image;
        }
    }
    return argb.convertToFormat(QImage::Format_RGB32);
}

// Worker. Empty when the image cannot be encoded.
QByteArray encodePNG(const QImage &image)
{
    QByteArray data;
    // An empty array is the only sign of failure, and writeStaged() and measure() turn it into an
    // error.
    if (image.isNull())
        return data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !withoutUnusedAlpha(image).save(&buffer, "PNG"))
        return {};
    return data;
}

ContentHash contentHash(const QByteArray &pngData)
{
    return ContentHasher::hash(CapturedContent::image(pngData));
}

} // namespace

struct ImageWriteQueue::Pending
{
    Job job;
    QFuture<Written> future;
    bool cancelled = false;
};

ImageWriteQueue::ImageWriteQueue(QObject *parent)
    : QObject(parent)
{
    // One thread makes the saves run one after another in the order of enqueue(), so two writes
    // for one attachment never overlap.
    m_writer.setMaxThreadCount(1);
    m_writer.setThreadPriority(QThread::NormalPriority);
}

ImageWriteQueue::~ImageWriteQueue()
{
    m_writer.waitForDone();
    // Every future has its result by now. Neither handler is called for these saves, and their
    // attachments stay as they were.
    for (const std::shared_ptr<Pending> &pending : std::as_const(m_pending)) {
        const QString staged = pending->future.result().stagedPath;
        if (!staged.isEmpty())
            QFile::remove(staged);
    }
}

void ImageWriteQueue::setHandlers(IsLive isLive, Apply apply, Failed failed)
{
    // Each handler may be empty: without isLive every item counts as existing, and without apply a
    // finished file is still put in place but not reported.
    m_isLive = std::move(isLive);
    m_apply = std::move(apply);
    m_failed = std::move(failed);
}

// Worker. Unbuffered, so that a short write (a full disk) is seen: a buffered flush that wrote
// only part of the data would still look complete.
ImageWriteQueue::Written ImageWriteQueue::writeStaged(const QString &path,
                                                      const QByteArray &given, const QImage &image)
{
    Written result;
    const QByteArray pngData = given.isEmpty() ? encodePNG(image) : given;
    if (pngData.isEmpty()) {
        result.outcome.error = u"the edited image could not be encoded as PNG"_s;
        return result;
    }
    if (given.isEmpty())
        result.encoded = pngData;
    const QFileInfo target(path);
    // In the folder of the target, because rename(2) cannot cross file systems. For /a/b.png the
    // template is /a/.edit-XXXXXX.png, with the X part replaced by a unique one.
    QTemporaryFile file(target.absolutePath() + u"/.edit-XXXXXX."_s + target.suffix());
    file.setAutoRemove(true);
    const bool written = file.open() && file.write(pngData) == pngData.size() && file.flush()
        && ::fsync(file.handle()) == 0;
    if (!written) {
        result.outcome.error = file.errorString();
        return result;
    }
    // QTemporaryFile makes it 0600 already; the attachment's mode must not depend on that.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Until here an early return deletes the file. From now on whoever takes stagedPath has to
    // rename or remove it: applyOne(), or the destructor.
    file.setAutoRemove(false);
    result.stagedPath = file.fileName();
    // pngData is not empty here, so measure() encodes nothing again and just adds the hash and the
    // preview.
    result.outcome = measure(pngData, {}).outcome;
    return result;
}

// Worker.
ImageWriteQueue::Written ImageWriteQueue::measure(const QByteArray &given, const QImage &image)
{
    Written result;
    const QByteArray pngData = given.isEmpty() ? encodePNG(image) : given;
    if (pngData.isEmpty()) {
        result.outcome.error = u"the edited image could not be encoded as PNG"_s;
        return result;
    }
    if (given.isEmpty())
        result.encoded = pngData;
    // For a split save this means measured: no file has been made.
    result.outcome.written = true;
    result.outcome.hash = contentHash(pngData);
    if (readsAsImage(pngData))
        result.outcome.preview = ItemPreview::image(pngData);
    return result;
}

void ImageWriteQueue::enqueue(const Job &job)
{
    auto pending = std::make_shared<Pending>();
    pending->job = job;
    pending->future = job.kind == Kind::inPlace
        ? QtConcurrent::run(&m_writer, &writeStaged, job.path, job.pngData, job.image)
        : QtConcurrent::run(&m_writer, &measure, job.pngData, job.image);
    m_pending.append(pending);
    auto *watcher = new QFutureWatcher<Written>(this);
    // The handler does not apply its own save but drains the front of the list, which keeps the
    // order of the requests.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        applyFinished();
    });
    watcher->setFuture(pending->future);
}

bool ImageWriteQueue::contains(ItemId id) const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(),
                       [id](const auto &pending) { return pending->job.id == id; });
}

void ImageWriteQueue::cancelGone()
{
    for (const std::shared_ptr<Pending> &pending : std::as_const(m_pending)) {
        // Only marks the save: the writer carries on, and applyOne() removes the staged file
        // later.
        if (m_isLive && !m_isLive(pending->job.id))
            pending->cancelled = true;
    }
}

void ImageWriteQueue::finish()
{
    m_writer.waitForDone();
    // Applied directly, without the event loop. The watchers' signals arrive later and find these
    // saves already gone from the list.
    applyFinished();
}

void ImageWriteQueue::applyFinished()
{
    while (!m_pending.isEmpty() && m_pending.first()->future.isFinished()) {
        // Taken off before the handlers run, so a handler that calls finish() or enqueue() cannot
        // apply this save twice, and contains() no longer counts it.
        const std::shared_ptr<Pending> pending = m_pending.takeFirst();
        applyOne(*pending, pending->future.result());
    }
}

void ImageWriteQueue::applyOne(const Pending &pending, const Written &written)
{
    const Outcome &outcome = written.outcome;
    // Asked again at the last moment, since the item may have gone after the write began.
    if (pending.cancelled || (m_isLive && !m_isLive(pending.job.id))) {
        if (!written.stagedPath.isEmpty())
            QFile::remove(written.stagedPath);
        if (m_failed)
            m_failed(pending.job);
        return;
    }
    if (!outcome.written) {
        qCCritical(lcEdit).noquote()
            << u"image edit write failed (original intact): "_s + outcome.error;
        if (m_failed)
            m_failed(pending.job);
        return;
    }
    // The file goes in place before m_apply is called, so the handler finds the new image at
    // job.path.
    if (pending.job.kind == Kind::inPlace) {
        // rename(2) replaces the attachment in one step; QFile::rename refuses an existing file.
        if (::rename(QFile::encodeName(written.stagedPath).constData(),
                     QFile::encodeName(pending.job.path).constData())
            != 0) {
            // Kept at once, because QFile::remove() may change errno.
            const int error = errno;
            QFile::remove(written.stagedPath);
            qCCritical(lcEdit).noquote() << u"image edit write failed (original intact): "_s
                    + QString::fromLocal8Bit(std::strerror(error));
            if (m_failed)
                m_failed(pending.job);
            return;
        }
    }
    if (!m_apply)
        return;
    if (written.encoded.isEmpty()) {
        m_apply(pending.job, outcome);
        return;
    }
    // The handler gets the encoded bytes in place of the image, so it need not encode again and
    // the job does not carry the picture twice.
    Job job = pending.job;
    job.pngData = written.encoded;
    job.image = QImage();
    m_apply(job, outcome);
}

} // namespace mopsel
