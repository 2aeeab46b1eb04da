// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Barcodes/QRCodeService.h"

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Recognition/RecognitionModule.h"

namespace mopsel {

namespace {

// Scans never see more than this: codes stay readable and a 12-megapixel photo stays cheap.
constexpr int kMaxScanSide = 2000;

// The memo has no lock; keeping to one thread is what protects it. Q_ASSERT checks this in debug
// builds, and passes when there is no application object.
void assertGuiThread()
{
    Q_ASSERT(!QCoreApplication::instance()
             || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

QRCodeService::QRCodeService(QObject *parent)
    : QObject(parent)
{
    // Barcode scans warm a memo for cards being drawn: background work, one at a time.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
    // A separate queue, so a scan someone waits for does not stand behind the background ones. The
    // two pools together run at most two scans at once.
    m_waitedForPool.setMaxThreadCount(1);
    m_waitedForPool.setThreadPriority(QThread::NormalPriority);
}

QRCodeService::~QRCodeService()
{
    // Both queues are emptied before either wait, so the destructor waits for the scans already
    // running and not for those still queued.
    m_pool.clear();
    m_waitedForPool.clear();
    m_pool.waitForDone();
    m_waitedForPool.waitForDone();
}

QFuture<QStringList> QRCodeService::warm(const QString &path)
{
    assertGuiThread();
    // An empty list is a hit too: an image without codes is not scanned again.
    if (const auto it = m_cache.constFind(path); it != m_cache.constEnd())
        return QtFuture::makeReadyFuture<QStringList>(QStringList(*it));
    // The service outlives the scan (its destructor waits for the pool), so it can be the
    // continuation's context.
    return QtConcurrent::run(&m_pool, &QRCodeService::scan, path)
        .then(this, [this, path](const QStringList &found) {
            // Runs on this object's thread because of the context passed to then(), so the memo
            // can be written without a lock.
            m_cache.insert(path, found);
            qCDebug(lcClipboard, "barcode scan done: %d code(s)", int(found.size()));
            return found;
        });
}

QFuture<QStringList> QRCodeService::warm(const QString &path, const QImage &decoded)
{
    assertGuiThread();
    if (const auto it = m_cache.constFind(path); it != m_cache.constEnd())
        return QtFuture::makeReadyFuture<QStringList>(QStringList(*it));
    // The lambda holds its own QImage. Image data is shared until someone writes to it, so the
    // capture copies no pixels, and the caller may go on using or changing its image.
    return QtConcurrent::run(&m_waitedForPool,
                             [decoded] {
                                 // The captured image is const inside the lambda; this copy can be
                                 // changed.
                                 QImage image = decoded;
                                 image.setDevicePixelRatio(1);
                                 // 4000 x 3000 becomes 2000 x 1500, while 1500 x 900 is scanned as
                                 // it is: smaller images are never enlarged.
                                 if (std::max(image.width(), image.height()) > kMaxScanSide)
                                     image = image.scaled(kMaxScanSide, kMaxScanSide,
                                                          Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation);
                                 return payloads(image);
                             })
        .then(this, [this, path](const QStringList &found) {
            // Both overloads fill the same memo, so a later warm() by path alone finds this
            // answer.
            m_cache.insert(path, found);
            qCDebug(lcClipboard, "barcode scan done: %d code(s)", int(found.size()));
            return found;
        });
}

std::optional<QStringList> QRCodeService::cached(const QString &path) const
{
    assertGuiThread();
    if (const auto it = m_cache.constFind(path); it != m_cache.constEnd())
        return *it;
    return std::nullopt;
}

void QRCodeService::remove(const QString &path)
{
    assertGuiThread();
    m_cache.remove(path);
}

void QRCodeService::clear()
{
    assertGuiThread();
    m_cache.clear();
}

std::optional<QRCodeService::Resolved> QRCodeService::resolve(const QStringList &payloads)
{
    if (payloads.isEmpty())
        return std::nullopt;
    const QString &first = payloads.first();
    // The payload keeps the spaces around it, though asOpenableURL trims them for its test. Code
    // that opens the link has to take the URL from asOpenableURL, not from this text.
    return Resolved { asOpenableURL(first) ? Resolved::Kind::url : Resolved::Kind::text, first };
}

std::optional<QUrl> QRCodeService::asOpenableURL(const QString &payload)
{
    const QString trimmed = payload.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Strict mode refuses malformed text instead of repairing it, so ordinary text is less likely
    // to turn into a link.
    const QUrl url(trimmed, QUrl::StrictMode);
    // A single word such as "hello" parses as a valid relative URL; the missing scheme is what
    // rules it out.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Other schemes, "mailto" for one, stay text and are not offered as links.
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

std::optional<QImage> QRCodeService::downsampledImage(const QString &path)
{
    // The limit goes to the decoder, so the image arrives at scan size and needs no second scaling
    // here.
    auto image = ImageFileReader::decodeFile(path, { .maxPixelSide = kMaxScanSide });
    if (!image) {
        // Logged for limits and file types; a file that cannot be read or decoded is passed over
        // silently. The message gives the reason without the path.
        if (image.error() == ImageFileReader::ReadError::tooManyPixels
            || image.error() == ImageFileReader::ReadError::fileTooLarge
            || image.error() == ImageFileReader::ReadError::notARegularFile)
            qCInfo(lcClipboard) << "barcode scan skipped:"
                                << ImageFileReader::describe(image.error());
        return std::nullopt;
    }
    return std::move(image).value();
}

QStringList QRCodeService::scan(const QString &path)
{
    const auto image = downsampledImage(path);
    // warm() remembers this empty answer like that of an image without codes, until remove() or
    // clear() drops it.
    if (!image)
        return {};
    return payloads(*image);
}

QStringList QRCodeService::payloads(const QImage &image)
{
    if (image.isNull())
        return {};
    const RecognitionModuleInterface *module = RecognitionModule::get();
    if (!module)
        return {};
    // Whatever the image's format, the module receives one 8-bit brightness channel.
    return module->barcodePayloads(image.convertToFormat(QImage::Format_Grayscale8));
}

} // namespace mopsel
