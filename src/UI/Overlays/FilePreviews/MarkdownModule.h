// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "UI/Overlays/FilePreviews/MDBlock.h"

namespace mopsel {

// What the markdown module hands the program: cmark-gfm's inline parse of one markdown line, which
// only a markdown preview needs. Loaded by the first markdown rendered, on the preview's worker.
struct MarkdownModuleInterface
{
    int version = 0;
    // The inline markup (emphasis, strong emphasis, code spans, strikethrough, links) of a line
    // with neither spaces nor tabs at its ends; nothing when the parse gives the line up (it is
    // then shown as typed).
    std::optional<MDText> (*parseInline)(const QString &core) = nullptr;
};

namespace MarkdownModule {

inline constexpr int version = 1;
// The module's one exported function: `const MarkdownModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselMarkdownModule";
inline constexpr const char *fileName = "mopsel-markdown.so";

// The module's interface, loaded by the first call (any thread; a second caller waits for the
// load); nullptr for the rest of the run when it cannot be loaded, which is logged once.
const MarkdownModuleInterface *get();

} // namespace MarkdownModule

} // namespace mopsel
