// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardBodyPainting.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "UI/Shared/DynamicColors.h"

namespace mopsel::CardBodyPainting {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QColor secondary(Appearance appearance)
{
    return withAlpha(DynamicColors::primary(appearance), 0.5);
}

QString withLayoutLineBreaks(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n')
            text[i] = QChar::LineSeparator;
        else if (c == u'\r') // CR LF is one break: the CR becomes a zero-width space
            text[i] = i + 1 < text.size() && text.at(i + 1) == u'\n' ? QChar(0x200B)
                                                                      : QChar::LineSeparator;
    }
    return text;
}

namespace {

enum class CodeCharKind { space, word, ideograph, sign, single };

CodeCharKind codeCharKind(char32_t c)
{
    if (QChar::isSpace(c))
        return CodeCharKind::space;
    // Chinese and Japanese are written without spaces and break between any two characters.
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
        return CodeCharKind::ideograph;
    default:
        break;
    }
    if (QChar::isLetterOrNumber(c) || c == U'_' || c == U'$' || QChar::isMark(c))
        return CodeCharKind::word;
    // Signs that join into one operator: `++`, `->`, `<<=`, `::`, `!==`.
    if (c <= 0xFFFF && QStringView(u"+-*/%=<>!&|^~?:.@#\\").contains(QChar(char16_t(c))))
        return CodeCharKind::sign;
    return CodeCharKind::single;
}

char32_t characterAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

char32_t characterBefore(QStringView text, qsizetype at)
{
    const QChar c = text.at(at - 1);
    if (c.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), c);
    return c.unicode();
}

} // namespace

bool isCodeBreak(QStringView text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return true;
    // Never inside a character, nor before a mark that belongs to the one before.
    if (text.at(at).isLowSurrogate() || QChar::isMark(characterAt(text, at)))
        return false;
    const char32_t after = characterAt(text, at);
    const CodeCharKind kindBefore = codeCharKind(characterBefore(text, at));
    const CodeCharKind kindAfter = codeCharKind(after);
    if (kindAfter == CodeCharKind::space)
        return false;
    if (kindBefore == CodeCharKind::space)
        return true;
    // What closes or separates stays with what it follows, in code and in Chinese.
    if (after <= 0xFFFF
        && QStringView(u")]},;、。，．：；！？）］｝」』】〉》〕").contains(QChar(char16_t(after))))
        return false;
    // A sentence's stop stays with its word ("it." at the end of a comment).
    if (QStringView(u".:!?").contains(text.at(at))
        && (at + 1 == text.size() || text.at(at + 1).isSpace()))
        return false;
    if (kindBefore == CodeCharKind::ideograph || kindAfter == CodeCharKind::ideograph)
        return true;
    if (kindBefore == kindAfter
        && (kindBefore == CodeCharKind::word || kindBefore == CodeCharKind::sign))
        return false;
    return true;
}

namespace {

// Lays out up to maxLines + 1 lines (the extra one tells that the text goes on). Code keeps its
// tokens whole: the prose rules break between any two signs ("+" / "+i"), and such a line is
// taken back to the last place between tokens, when it has one.
int layOutLines(QTextLayout &layout, qreal width, int maxLines, bool codeBreaks)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QString text = layout.text();
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    while (lines <= maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        // A line that ends at a hard line end is whole: it holds the separator, so its end lies
        // at the next line's first character and tells nothing of a break.
        const bool hardEnd = end > start && text.at(end - 1) == QChar::LineSeparator;
        if (codeBreaks && !hardEnd && end < text.size() && !isCodeBreak(text, end)) {
            int at = end - 1;
            while (at > start && !isCodeBreak(text, at))
                --at;
            // Qt lays at least one character after the spaces on a line: indentation cannot
            // stand alone, and a token too long to fit beside it is broken where the line is full.
            const bool indentationOnly = std::all_of(text.cbegin() + start, text.cbegin() + at,
                                                     [](QChar c) { return c.isSpace(); });
            if (at > start && !indentationOnly)
                line.setNumColumns(at - start);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

int wrapLines(QTextLayout &layout, qreal width, int maxLines)
{
    return layOutLines(layout, width, maxLines, false);
}

int wrapCodeLines(QTextLayout &layout, qreal width, int maxLines)
{
    return layOutLines(layout, width, maxLines, true);
}

qreal drawLines(QPainter &p, QPointF topLeft, qreal width, const QString &text, const QFont &font,
                const QColor &color, int maxLines, bool strikeOut)
{
    if (width <= 0 || text.isEmpty() || maxLines < 1)
        return 0;
    QFont drawn = font;
    drawn.setStrikeOut(strikeOut);
    const QFontMetricsF metrics(drawn);
    p.setFont(drawn);
    p.setPen(color);
    if (maxLines == 1) {
        const QString line = metrics.elidedText(text, Qt::ElideMiddle, width);
        p.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), line);
        return metrics.height();
    }
    QTextLayout layout(withLayoutLineBreaks(text), drawn);
    if (wrapLines(layout, width, maxLines) > maxLines) {
        // Wrapping wastes part of each line, so the elided text aims a little short of the room.
        layout.setText(withLayoutLineBreaks(
            metrics.elidedText(text, Qt::ElideMiddle, width * maxLines * 0.92)));
        wrapLines(layout, width, maxLines);
    }
    qreal height = 0;
    for (int i = 0; i < std::min(maxLines, layout.lineCount()); ++i) {
        const QTextLine line = layout.lineAt(i);
        line.draw(&p, topLeft);
        height = line.y() + line.height();
    }
    return height;
}

QRectF placed(QSizeF image, const QRectF &bounds, bool fill)
{
    if (image.isEmpty() || bounds.isEmpty())
        return {};
    const qreal fx = bounds.width() / image.width();
    const qreal fy = bounds.height() / image.height();
    const QSizeF size = image * (fill ? std::max(fx, fy) : std::min(fx, fy));
    return { bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2,
             size.width(), size.height() };
}

void softShadow(QPainter &p, const QRectF &rect, qreal cornerRadius, qreal opacity, qreal blur,
                qreal dy)
{
    if (rect.isEmpty() || opacity <= 0)
        return;
    p.save();
    p.setPen(Qt::NoPen);
    // Nested rings, each a share of the opacity: darkest at the shape, fading over `blur`.
    const int rings = std::max(1, int(std::ceil(blur)));
    p.setBrush(QColor(0, 0, 0, std::max(1, int(std::lround(255 * opacity / rings)))));
    for (int ring = rings; ring >= 1; --ring) {
        const qreal grow = ring * blur / rings;
        p.drawRoundedRect(rect.translated(0, dy).adjusted(-grow, -grow, grow, grow),
                          cornerRadius + grow, cornerRadius + grow);
    }
    p.restore();
}

QPainterPath unevenRoundedRect(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl)
{
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace mopsel::CardBodyPainting
