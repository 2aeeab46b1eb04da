// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Recognition/BarcodeReader.h"

#include <string>

#include <ZXing/ReadBarcode.h>

#include <QSet>

namespace mopsel::BarcodeReader {

// Wraps the pixels for ZXing without copying them, scans once for all four formats, then filters
// the results through a set while the list keeps their order.
QStringList payloads(const QImage &gray)
{
    Q_ASSERT(gray.format() == QImage::Format_Grayscale8);
    // Rows that QImage allocates are padded to four bytes, so a 101-pixel-wide image has 104 bytes
    // per row; without the stride, later rows would be read shifted.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints
        .setFormats(ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::Aztec
                    | ZXing::BarcodeFormat::PDF417 | ZXing::BarcodeFormat::DataMatrix)
        .setTryHarder(true)
        .setTryRotate(true);

    QStringList found;
    QSet<QString> seen;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string &text = result.text();
        // The explicit length keeps a payload with embedded zero bytes whole.
        const QString payload = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // Codes reading A, B, A give A, B.
        if (payload.isEmpty() || seen.contains(payload))
            continue;
        seen.insert(payload);
        found.append(payload);
    }
    return found;
}

} // namespace mopsel::BarcodeReader
