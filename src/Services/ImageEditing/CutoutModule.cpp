// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the cut-out module: its loader, made on first use and kept for the rest
// of the run.
#include "Services/ImageEditing/CutoutModule.h"

#include "Core/Support/Logging.h"
#include "Core/Support/RuntimeModule.h"

namespace mopsel {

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
