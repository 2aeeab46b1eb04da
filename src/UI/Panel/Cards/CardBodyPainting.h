// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include "Core/Model/DynamicColor.h"

class QFont;
class QPainterPath;
class QPainter;
class QTextLayout;

namespace mopsel::CardBodyPainting {

// The colour at `alpha` times its own opacity.
QColor withAlpha(QColor color, qreal alpha);
// The secondary text colour: the appearance's foreground at half opacity.
QColor secondary(Appearance appearance);

// The text with its line breaks as QTextLayout breaks lines (it ignores line feeds), each
// character kept in its place so that format ranges still fit.
QString withLayoutLineBreaks(QString text);

// Lays the layout's text out in lines of `width`, word by word (or anywhere in a word too long
// for a line), stopping one line past `maxLines`; returns how many lines it made.
int wrapLines(QTextLayout &layout, qreal width, int maxLines);

// Whether code may go on to the next line at `at`, between text[at - 1] and text[at]: after
// white space, and between two tokens (a name or number, a run of operator signs, a bracket or
// separator), never inside one; a closing bracket or separator stays with what it closes. Chinese
// and Japanese, written without spaces, go on between any two characters, except before a closing
// or separating mark.
bool isCodeBreak(QStringView text, qsizetype at);

// wrapLines() for code: each line ends where isCodeBreak() allows, so `++i` never reads as "+"
// and "+i"; only a token longer than the room a line gives it is broken inside. A line that fits
// is never broken.
int wrapCodeLines(QTextLayout &layout, qreal width, int maxLines);

// Draws at most `maxLines` lines of `text` wrapped to `width` from `topLeft`, leaving out the
// middle of a text that needs more; one line is elided in the middle. Returns the height drawn.
qreal drawLines(QPainter &p, QPointF topLeft, qreal width, const QString &text, const QFont &font,
                const QColor &color, int maxLines, bool strikeOut = false);

// A picture of `image` size scaled to fit (or to fill) `bounds`, keeping its shape, centred.
QRectF placed(QSizeF image, const QRectF &bounds, bool fill);

// A rectangle whose corners have their own radii (top-leading, top-trailing, bottom-trailing,
// bottom-leading); 0 is a square corner.
QPainterPath unevenRoundedRect(const QRectF &rect, qreal topLeading, qreal topTrailing,
                               qreal bottomTrailing, qreal bottomLeading);

// A soft black shadow of a rounded rectangle, spread over `blur` pixels and moved `dy` down.
void softShadow(QPainter &p, const QRectF &rect, qreal cornerRadius, qreal opacity, qreal blur,
                qreal dy);

} // namespace mopsel::CardBodyPainting
