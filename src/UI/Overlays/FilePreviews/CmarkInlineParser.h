// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "UI/Overlays/FilePreviews/MDBlock.h"

// Part of the markdown module (see MarkdownModule.h): MarkdownRenderer reaches it through that
// module's interface, never by linking it.
namespace mopsel::CmarkInlineParser {

// MarkdownModuleInterface::parseInline.
std::optional<MDText> parse(const QString &core);

} // namespace mopsel::CmarkInlineParser
