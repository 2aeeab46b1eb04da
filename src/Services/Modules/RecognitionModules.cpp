// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the recognition and cut-out modules: one loader each, made on first use
// and kept for the rest of the run.
#include "Core/Support/Logging.h"
#include "Core/Support/RuntimeModule.h"
#include "Services/Modules/CutoutModule.h"
#include "Services/Modules/RecognitionModule.h"

namespace mopsel {

const RecognitionModuleInterface *RecognitionModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "text recognition and barcodes are unavailable, the recognition "
                                "module did not load:",
          .category = &lcClipboard },
        {}, [](const void *loaded) {
            const auto *api = static_cast<const RecognitionModuleInterface *>(loaded);
            return api->recognizeText && api->barcodePayloads;
        });
    return static_cast<const RecognitionModuleInterface *>(module.load());
}

const CutoutModuleInterface *CutoutModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "the cut-out is unavailable, the cut-out module did not load:",
          .category = &lcEdit },
        {}, [](const void *loaded) {
            return static_cast<const CutoutModuleInterface *>(loaded)->cutOut != nullptr;
        });
    return static_cast<const CutoutModuleInterface *>(module.load());
}

} // namespace mopsel
