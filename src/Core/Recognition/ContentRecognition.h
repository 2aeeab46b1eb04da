// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include "Core/Panel/SearchText.h"

namespace mopsel {

struct ClipboardItem;

// What a text looks like (Markdown, source code, a shell or SQL command) and the one search text
// of an item that the full-text index holds. Scores over the first lines of a text with fixed
// thresholds; pure, no state, safe on any thread.
namespace ContentRecognition {

// The text the full-text index searches: SearchText::of(), the one definition of it.
QString computedSearchBlob(const ClipboardItem &item);

inline constexpr qsizetype searchContentLimit = SearchText::contentLimit;

// Whether a text is Markdown (headings with lists, tables, fenced code, inline marks).
bool markdownHeuristic(QStringView text);

// Whether a text is source code or shell or SQL commands. A one-line text is decided by
// lineLooksLikeCommand().
bool codeHeuristic(QStringView text);

// Whether one line reads as a command: a known tool, an ambiguous one with shell evidence, a
// hyphenated tool name, a path to run, or an SQL statement.
bool lineLooksLikeCommand(QStringView line);

} // namespace ContentRecognition
} // namespace mopsel
