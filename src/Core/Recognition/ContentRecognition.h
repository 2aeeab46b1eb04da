// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace mopsel {

struct ClipboardItem;

// What a text looks like (Markdown, source code, a shell or SQL command) and the one search text
// of an item that the full-text index holds. Scores over the first lines of a text with fixed
// thresholds; pure, no state, safe on any thread.
namespace ContentRecognition {

// The text the full-text index searches: the preview, the title and the app name (empty when
// absent), plus the content of text and link items, joined by line feeds, lower-cased, with
// Traditional Chinese folded to Simplified ("Hant-Hans"; the lower-cased text when the transform
// is unavailable). Of a text longer than searchContentLimit only its start is searchable.
QString computedSearchBlob(const ClipboardItem &item);

// A copied log of 100 MB made the database keep the text twice (content and search text, plus
// the index) and took seconds of case folding and script transform: the search text takes this
// many UTF-16 code units of an item's content at most (about a thousand pages of prose).
inline constexpr qsizetype searchContentLimit = 1'000'000;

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
