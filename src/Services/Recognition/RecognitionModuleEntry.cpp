// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the recognition module, the shared library the program loads with the first text
// recognition or barcode scan.
#include "Services/Recognition/BarcodeReader.h"
#include "Services/Recognition/RecognitionModule.h"
#include "Services/Recognition/TesseractReader.h"

namespace mopsel {
namespace {

constexpr RecognitionModuleInterface moduleInterface {
    .version = RecognitionModule::version,
    .recognizeText = &TesseractReader::recognize,
    .barcodePayloads = &BarcodeReader::payloads,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::RecognitionModuleInterface *mopselRecognitionModule()
{
    return &mopsel::moduleInterface;
}
