// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QString>
#include <QStringList>

namespace mopsel {

// What the recognition module hands the program: text recognition (Tesseract) and barcode
// reading (ZXing). Tesseract and the chain it pulls in (Leptonica, archive, network and TLS
// libraries) are the heaviest libraries the program uses, and both are needed only once a picture
// is handled, so they live in a module loaded by the first caller, always a worker thread. The
// program and the module are built together; the version only catches a stale module left beside
// a newer program.
struct RecognitionModuleInterface
{
    int version = 0;
    // The text lines of a Format_Grayscale8 image, read at screen density, joined by single
    // spaces; nothing when there is none or the language data is missing (logged).
    std::optional<QString> (*recognizeText)(const QImage &gray) = nullptr;
    // The payloads of the QR, Aztec, PDF417 and Data Matrix codes of a Format_Grayscale8 image,
    // in the decoder's order, without empty ones or repeats.
    QStringList (*barcodePayloads)(const QImage &gray) = nullptr;
};

namespace RecognitionModule {

inline constexpr int version = 1;
// The module's one exported function: `const RecognitionModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselRecognitionModule";
inline constexpr const char *fileName = "mopsel-recognition.so";

// The module's interface, loaded by the first call (any thread; a second caller waits for the
// load); nullptr for the rest of the run when it cannot be loaded, which is logged once. Callers
// then take the path they take when the library itself fails.
const RecognitionModuleInterface *get();

} // namespace RecognitionModule

} // namespace mopsel
