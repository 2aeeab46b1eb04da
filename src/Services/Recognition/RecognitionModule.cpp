// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the recognition module: its loader, made on first use and kept for the
// rest of the run.
#include "Services/Recognition/RecognitionModule.h"

#include "Core/Support/Logging.h"
#include "Core/Support/RuntimeModule.h"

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

} // namespace mopsel
