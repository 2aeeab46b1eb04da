// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringView>
#include <QTextLayout>

#include "Core/Model/DynamicColor.h"

class QTextDocument;

namespace mopsel::CodeHighlighter {

// What a coloured range is; each kind has one appearance-dependent colour.
enum class Kind {
    comment,
    string,
    flag,
    number,
    keyword,
};

// One coloured stretch of the text, in the UTF-16 units of QString.
struct Range
{
    qsizetype start = 0;
    qsizetype length = 0;
    Kind kind = Kind::comment;

    bool operator==(const Range &) const = default;
};

// The colour pair of a kind, resolved by appearance only when painted, so text highlighted once
// follows later appearance changes.
DynamicColor color(Kind kind);

// Colours code-like text (shell, SQL, common keywords) by eight language-blind rules in order;
// an earlier rule wins wherever a later match overlaps it, and the later match is dropped whole.
// The ranges never overlap and come in rule order. Pure: no shared mutable state, any thread.
// Sets no length limit; callers keep the text bounded.
QList<Range> highlight(QStringView text);

// The ranges as foreground formats for a QTextLayout, in the colours of the given appearance.
QList<QTextLayout::FormatRange> formatRanges(const QList<Range> &ranges, Appearance appearance);

// Colours the ranges of a document that holds the highlighted text from its start, in the
// colours of the given appearance. Merged, so the text keeps its font and block formats.
void applyRanges(QTextDocument &document, const QList<Range> &ranges, Appearance appearance);

} // namespace mopsel::CodeHighlighter
