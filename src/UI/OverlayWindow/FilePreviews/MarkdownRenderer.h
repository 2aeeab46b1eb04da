// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringView>

#include "UI/OverlayWindow/FilePreviews/MDBlock.h"

namespace mopsel::MarkdownRenderer {

// Turns a markdown text into display blocks, line by line: each line's kind (fence, table row,
// heading, bullet, quote, rule, paragraph) is decided by its first characters alone, with no
// nesting, no lazy continuation and no reference definitions. Markup inside a line (emphasis,
// strong emphasis, code spans, strikethrough, links) comes from a CommonMark inline parse of
// that line alone. Lines end at line feeds, CR LF pairs and lone carriage returns. Fenced code is
// highlighted and stays in the surrounding text block; tables are blocks of their own. Pure; any
// thread.
QList<MDBlock> renderBlocks(QStringView text);

} // namespace mopsel::MarkdownRenderer
