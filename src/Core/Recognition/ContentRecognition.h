// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace mopsel {

// What a text looks like (Markdown, source code, a shell or SQL command). Scores over the first
// lines of a text with fixed thresholds; pure, no state, safe on any thread.
namespace ContentRecognition {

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
