// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "UI/OverlayWindow/FilePreviews/MDBlock.h"

// The cmark-gfm side of MarkdownRenderer, which the rest of the program goes through.
namespace mopsel::CmarkInlineParser {

// The inline markup (emphasis, strong emphasis, code spans, strikethrough, links) of a line with
// neither spaces nor tabs at its ends; nothing when the parse gives the line up (it is then shown
// as typed).
std::optional<MDText> parse(const QString &core);

} // namespace mopsel::CmarkInlineParser
