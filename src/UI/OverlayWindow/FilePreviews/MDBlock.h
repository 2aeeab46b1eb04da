// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "Services/Highlighting/CodeHighlighter.h"

namespace mopsel {

// What a stretch of rendered markdown looks like. The fonts and colours behind the names are
// chosen by the view that draws them, in the appearance it shows.
enum class MDStyle {
    heading1,
    heading2,
    heading3,
    fencedCode,
    bold,
    italic,
    inlineCode,
    strikethrough,
    link,
    secondary,
};

struct MDStyleRange
{
    // In the UTF-16 units of the text.
    qsizetype start = 0;
    qsizetype length = 0;
    MDStyle style = MDStyle::bold;
    // The address of a link, as typed; empty for every other style.
    QString address;

    bool operator==(const MDStyleRange &) const = default;
};

// A text with its named styles, and inside fenced code the highlighter's ranges (offsets into
// this text). Plain data, so it can be made on a worker.
struct MDText
{
    QString text;
    QList<MDStyleRange> styles;
    QList<CodeHighlighter::Range> highlights;

    bool operator==(const MDText &) const = default;
};

// One block of rendered markdown: consecutive lines of styled text, each ending with a line
// break, or a table. Table rows are neither padded nor cut, so a row may hold fewer or more
// cells than the header.
struct MDBlock
{
    enum class Kind {
        text,
        table,
    };

    Kind kind = Kind::text;
    MDText text;
    QList<MDText> header;
    QList<QList<MDText>> rows;

    bool operator==(const MDBlock &) const = default;
};

} // namespace mopsel
