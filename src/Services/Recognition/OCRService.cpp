// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Recognition/OCRService.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Recognition/RecognitionModule.h"

namespace mopsel {

namespace {

// Larger images are scaled down to this many pixels before recognition: a screen's worth of text
// stays readable, while the engine's copies of a 120-megapixel image took more than a gigabyte.
constexpr qint64 kMaxRecognitionPixels = 25'000'000;

// Tesseract reads grey levels best; transparent areas are laid on white first, as an image is
// seen on a light page, so text over transparency does not drown in black.
QImage grayscaleOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

OCRService::OCRService()
{
    // A serial queue: see the class comment. Idle workers (and with them their engines) go away
    // after the pool's expiry time.
    m_pool.setMaxThreadCount(1);
}

OCRService::~OCRService()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QFuture<std::optional<QString>> OCRService::recognizeText(const QByteArray &imageBytes)
{
    return QtConcurrent::run(&m_pool, [imageBytes] { return recognizeNow(imageBytes); });
}

QFuture<std::optional<QString>> OCRService::recognizeTextInFile(const QString &path)
{
    return QtConcurrent::run(&m_pool, [path]() -> std::optional<QString> {
        const auto bytes = ImageFileReader::readRegularFile(path);
        if (!bytes) {
            if (bytes.error() == ImageFileReader::ReadError::fileTooLarge
                || bytes.error() == ImageFileReader::ReadError::notARegularFile)
                qCInfo(lcClipboard)
                    << "text recognition skipped:" << ImageFileReader::describe(bytes.error());
            return std::nullopt;
        }
        return recognizeNow(*bytes);
    });
}

std::optional<QString> OCRService::recognizeNow(const QByteArray &imageBytes)
{
    const auto image = ImageFileReader::decode(imageBytes, { .maxPixels = kMaxRecognitionPixels });
    if (!image) {
        if (image.error() == ImageFileReader::ReadError::tooManyPixels)
            qCInfo(lcClipboard) << "text recognition skipped:"
                                << ImageFileReader::describe(image.error());
        return std::nullopt;
    }
    return recognizeImage(*image);
}

std::optional<QString> OCRService::recognizeImage(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    if (qint64(image.width()) * image.height() > kMaxRecognitionPixels) {
        const double factor
            = std::sqrt(double(kMaxRecognitionPixels) / (double(image.width()) * image.height()));
        return recognizeImage(image.scaled(std::max(1, int(image.width() * factor)),
                                           std::max(1, int(image.height() * factor)),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const RecognitionModuleInterface *module = RecognitionModule::get();
    if (!module)
        return std::nullopt;
    return module->recognizeText(grayscaleOnWhite(image));
}

} // namespace mopsel
