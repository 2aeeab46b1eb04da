// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>
#include <QThreadPool>

#include "Core/Store/ContentServices.h"

namespace mopsel {

// Recognises the text of images with Tesseract (Traditional Chinese, Simplified Chinese and
// English, in that order). Created once by AppDelegate and handed to the clipboard store.
//
// Recognition runs on the service's own pool, one task after another, each on one thread
// (Tesseract's OpenMP teams are switched off on the worker: they cost more than they gave), and
// each worker keeps its own engine, never shared between threads. Tesseract itself lives in the
// recognition module, which the first recognition loads; without it no text is found, as
// without the language data. The futures finish
// on a worker; callers apply the result on the GUI thread with .then(context, ...). The
// destructor waits for running recognitions. The clipboard store sees it as its TextRecognizer.
class OCRService final : public TextRecognizer
{
public:
    OCRService();
    ~OCRService() override;

    // All text of the encoded image, the lines joined by single spaces; nothing when there is
    // none or the bytes are no image (or one beyond the decoder's limit, which is logged).
    QFuture<std::optional<QString>> recognizeText(const QByteArray &imageBytes) override;

    // The same for a file, read on the worker; only regular files of bounded size are read,
    // anything else gives nothing.
    QFuture<std::optional<QString>> recognizeTextInFile(const QString &path) override;

    static std::optional<QString> recognizeImage(const QImage &image);

private:
    // The synchronous recognitions behind the two above, for workers and benchmarks. They use
    // the calling thread's engine (made on first use). Images above 25 megapixels are scaled
    // down to that before the engine sees them.
    static std::optional<QString> recognizeNow(const QByteArray &imageBytes);

    QThreadPool m_pool;
};

} // namespace mopsel
