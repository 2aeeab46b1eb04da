// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QStringList>

// Part of the recognition module (see Services/Recognition/RecognitionModule.h): the program
// reaches it through that module's interface, never by linking it.
namespace mopsel::BarcodeReader {

// The payloads of the QR, Aztec, PDF417 and Data Matrix codes of a Format_Grayscale8 image (ZXing,
// trying harder and rotated), in the decoder's order, without empty ones or repeats.
QStringList payloads(const QImage &gray);

} // namespace mopsel::BarcodeReader
