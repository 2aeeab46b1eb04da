// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the markdown module: its loader, made on first use and kept for the rest
// of the run.
#include "UI/Overlays/FilePreviews/MarkdownModule.h"

#include "Core/Support/Logging.h"
#include "Core/Support/RuntimeModule.h"

namespace mopsel {

const MarkdownModuleInterface *MarkdownModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "markdown markup is unavailable, the markdown module did not "
                                "load:",
          .category = &lcUi },
        {}, [](const void *loaded) {
            return static_cast<const MarkdownModuleInterface *>(loaded)->parseInline != nullptr;
        });
    return static_cast<const MarkdownModuleInterface *>(module.load());
}

} // namespace mopsel
