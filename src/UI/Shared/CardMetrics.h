// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QFont>
#include <QString>
#include <QTextOption>

namespace mopsel {

// Card geometry shared by the card lists and the card faces. GUI thread only: the note memo
// has no lock.
namespace CardMetrics {

// The side of a strip card: 250 with compact cards, else 280.
qreal cardSide(bool compactCards);

// A row of cards across `width`: `columns` is whole; one equal gap before, between and after the
// cards; `step` from one card's leading edge to the next.
struct RowLayout
{
    qreal columns = 1;
    qreal gap = 0;
    qreal step = 0;

    bool operator==(const RowLayout &) const = default;
};

// The largest column count whose gaps are all at least 10, never below one column; a width too
// narrow for one card gives a negative gap, returned as it is.
RowLayout layout(qreal width, bool compactCards);

struct NoteLayout
{
    int lines = 1;
    // Characters (grapheme clusters) of the last line, its line break included.
    int lastLineLength = 0;

    bool operator==(const NoteLayout &) const = default;
};

// How a note's text lays out on a card of `cardSide` in the serif face at `fontSize`: none for a
// text over 512 bytes of UTF-8, which is never laid out. Remembered per (text, size, width); the
// memo is emptied as a whole when a new key finds 2000 entries.
std::optional<NoteLayout> noteLayout(const QString &text, qreal fontSize, qreal cardSide);

// The serif face of notes at a size, made once per size.
const QFont &noteFont(qreal fontSize);
// A note's text as it is laid out: QTextLayout breaks lines only at U+2028, so every line break
// becomes one, and CR LF a single one; the tab after a list item's marker at the start of a line
// ("•\tMilk", "1.\tMilk", as a rich text's plain text writes its lists) becomes a space.
QString noteLayoutText(const QString &text);
// How a note's text in `font` is laid out: broken between words, else anywhere, with a tab stop
// every four spaces.
QTextOption noteTextOption(const QFont &font);

// A title's width in the index tab's font (12.5 px semibold) and in the photo caption's font
// (13.5 px semibold), raised to the next whole pixel.
qreal indexTabNaturalWidth(const QString &title);
qreal polaroidCaptionTitleNaturalWidth(const QString &title);
// Made once.
const QFont &polaroidCaptionTitleFont();

namespace detail {
// For tests and benchmarks: the memo's size, how many texts were laid out since start, and an
// emptied memo.
qsizetype noteMemoSize();
qint64 noteLayoutsPerformed();
void clearNoteMemo();
} // namespace detail

} // namespace CardMetrics
} // namespace mopsel
