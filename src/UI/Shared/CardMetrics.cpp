// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/CardMetrics.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHash>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>

#include "Core/Model/TextUtils.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::CardMetrics {

namespace {

constexpr qsizetype noteByteCap = 512;
constexpr qsizetype noteMemoCapacity = 2000;

struct NoteLayoutKey
{
    QString text;
    qreal fontSize;
    qreal width;

    bool operator==(const NoteLayoutKey &) const = default;
};

size_t qHash(const NoteLayoutKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.text, key.fontSize, key.width);
}

QHash<NoteLayoutKey, NoteLayout> &noteMemo()
{
    static QHash<NoteLayoutKey, NoteLayout> memo;
    return memo;
}

qint64 s_layoutsPerformed = 0;

} // namespace

// Made once per size: resolving the serif family is a good part of a measurement's cost.
const QFont &noteFont(qreal fontSize)
{
    static QHash<qreal, QFont> fonts;
    auto found = fonts.find(fontSize);
    if (found == fonts.end())
        found = fonts.insert(fontSize, Fonts::serif(fontSize));
    return *found;
}

// QTextLayout lays out one paragraph and breaks lines only at U+2028, so every line break of
// the note becomes one; CR LF becomes a single one, which leaves the grapheme counts unchanged.
QString noteLayoutText(const QString &given)
{
    // The rich-text preview sets a list item's words one space past its bullet or number; the
    // tab between them ran on to the layout's next stop on the card, a gap as wide as the
    // bullet's column. A space in its place leaves the grapheme counts unchanged too.
    static const QRegularExpression listMarker(
        QStringLiteral("^([ \\t]*(?:[\\x{2022}\\x{25E6}\\x{25AA}\\x{2023}\\x{2043}\\x{00B7}*-]"
                       "|\\w{1,4}[.)]))\\t"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    QString text = given;
    if (text.contains(u'\t'))
        text.replace(listMarker, QStringLiteral("\\1 "));
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            out.append(QChar::LineSeparator);
            ++i;
        } else if (TextUtils::isLineBreak(c.unicode())) {
            out.append(QChar::LineSeparator);
        } else {
            out.append(c);
        }
    }
    return out;
}

QTextOption noteTextOption(const QFont &font)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The layout's own stops lie 80 pixels apart, a third of a note's width: an indent or a
    // column of a rich text moves on by four spaces instead.
    option.setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(u' '));
    return option;
}

namespace {

NoteLayout measure(const QString &text, qreal fontSize, qreal width)
{
    ++s_layoutsPerformed;
    if (text.isEmpty())
        return { 1, 0 };
    const QString laid = noteLayoutText(text);
    QTextLayout layout(laid, noteFont(fontSize));
    layout.setTextOption(noteTextOption(noteFont(fontSize)));
    layout.beginLayout();
    int count = 0;
    int lastLength = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // A text ending in a line break gets an empty line after it; the text system counts
        // line fragments by their glyphs, so that line is not one.
        if (line.textLength() == 0)
            continue;
        ++count;
        lastLength = int(TextUtils::graphemeCount(
            QStringView(laid).mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
    return { std::max(count, 1), lastLength };
}

NoteLayout layoutIgnoringLengthCap(const QString &text, qreal fontSize, qreal cardSide)
{
    const qreal width = cardSide - 20 - 32;
    NoteLayoutKey key { text, fontSize, width };
    auto &memo = noteMemo();
    if (const auto found = memo.constFind(key); found != memo.cend())
        return *found;
    const NoteLayout result = measure(text, fontSize, width);
    if (memo.size() >= noteMemoCapacity)
        memo.clear();
    memo.insert(std::move(key), result);
    return result;
}

QFont semibold(qreal pixelSize)
{
    return Fonts::system(pixelSize, QFont::DemiBold);
}

qreal naturalWidth(const QFont &font, const QString &title)
{
    return std::ceil(QFontMetricsF(font).horizontalAdvance(title));
}

} // namespace

qreal cardSide(bool compactCards)
{
    return compactCards ? 250 : 280;
}

RowLayout layout(qreal width, bool compactCards)
{
    const qreal side = cardSide(compactCards);
    const qreal pitch = side + 10;
    const qreal columns = std::max<qreal>(1, std::floor((width - 10) / pitch));
    const qreal gap = (width - columns * side) / (columns + 1);
    return { columns, gap, gap + side };
}

std::optional<NoteLayout> noteLayout(const QString &text, qreal fontSize, qreal cardSide)
{
    // Each UTF-16 unit takes one to three bytes of UTF-8, so only texts between 171 and 512 units
    // need counting.
    if (text.size() > noteByteCap
        || (text.size() * 3 > noteByteCap && TextUtils::utf8Length(text) > noteByteCap))
        return std::nullopt;
    return layoutIgnoringLengthCap(text, fontSize, cardSide);
}

qreal indexTabNaturalWidth(const QString &title)
{
    return naturalWidth(semibold(12.5), title);
}

qreal polaroidCaptionTitleNaturalWidth(const QString &title)
{
    return naturalWidth(polaroidCaptionTitleFont(), title);
}

const QFont &polaroidCaptionTitleFont()
{
    static const QFont font = semibold(13.5);
    return font;
}

namespace detail {

qsizetype noteMemoSize()
{
    return noteMemo().size();
}

qint64 noteLayoutsPerformed()
{
    return s_layoutsPerformed;
}

void clearNoteMemo()
{
    noteMemo().clear();
}

} // namespace detail

} // namespace mopsel::CardMetrics
