// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QSvgRenderer>

namespace mopsel::Symbols {

namespace {

// Drawn by hand: the paste-stack window's symbols, which look the same whatever icon theme
// the desktop has.
constexpr std::array<QStringView, 11> paintedNames {
    u"square.stack.3d.up.fill",
    u"square.stack.3d.up",
    u"arrow.down",
    u"arrow.up",
    u"xmark.circle.fill",
    u"xmark",
    u"doc.text",
    u"textformat",
    u"photo",
    u"link",
    u"folder",
};

// A flat square seen from above at an angle: a rhombus centred at (0.5, y).
QPolygonF rhombus(qreal y)
{
    // With y = 0.4 the corners are (0.5, 0.2), (0.92, 0.4), (0.5, 0.6) and (0.08, 0.4). The 0.08
    // left at either side makes room for half the pen's width; y has to stay well between 0.2 and
    // 0.8 or the top or bottom corner leaves the unit square.
    return QPolygonF(
        { QPointF(0.5, y - 0.2), QPointF(0.92, y), QPointF(0.5, y + 0.2), QPointF(0.08, y) });
}

// Works in the unit square, as the other draw functions called from drawPainted() do, apart from
// drawTextFormat(). The three layers lie 0.16 apart, at 0.72, 0.56 and 0.4, and the lowest point
// of the stack is 0.72 + 0.2 = 0.92, which leaves room for the rounded pen below it.
void drawStack(QPainter &p, const QPen &pen, const QColor &color, bool filled)
{
    p.setPen(pen);
    // The two lower layers show only their front edges below the top one.
    for (const qreal y : { 0.72, 0.56 }) {
        // Left corner, front corner, right corner: the lower half of rhombus(y). The back edges
        // are left out, so the layers read as stacked even in the unfilled variant, where the top
        // one would not hide them.
        QPainterPath edge;
        edge.moveTo(0.08, y);
        edge.lineTo(0.5, y + 0.2);
        edge.lineTo(0.92, y);
        p.drawPath(edge);
    }
    // Set only after the edges are drawn. QPainter fills an open path as if it were closed, so
    // with this brush already active each lower edge would become a solid triangle.
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPolygon(rhombus(0.4));
}

// One shape for both directions. Y grows downwards, so the tip of the down arrow lies at 0.88; the
// up arrow takes 1 minus each value, as in 0.88 to 0.12 and 0.58 to 0.42. A change to one set of
// numbers needs the same change mirrored in the other.
void drawArrow(QPainter &p, const QPen &pen, bool down)
{
    p.setPen(pen);
    const qreal tip = down ? 0.88 : 0.12;
    const qreal tail = down ? 0.12 : 0.88;
    const qreal wing = down ? 0.58 : 0.42;
    p.drawLine(QPointF(0.5, tail), QPointF(0.5, tip));
    // The wings end 0.3 to the side of the tip and 0.3 back from it, which makes them slope at 45
    // degrees. Drawing them as one polyline lets the pen's round join shape the tip.
    p.drawPolyline(QPolygonF({ QPointF(0.2, wing), QPointF(0.5, tip), QPointF(0.8, wing) }));
}

// The inset is the distance of the four ends from the sides of the unit square: 0.16 runs the
// strokes from 0.16 to 0.84, 0.33 from 0.33 to 0.67. The caller's pen decides width and colour,
// which lets drawPainted() use the same cross both to draw and to cut out of a disc.
void drawCross(QPainter &p, const QPen &pen, qreal inset)
{
    p.setPen(pen);
    p.drawLine(QPointF(inset, inset), QPointF(1 - inset, 1 - inset));
    p.drawLine(QPointF(1 - inset, inset), QPointF(inset, 1 - inset));
}

// Draws outlines alone and counts on the painter having no brush, as a new QPainter has none. With
// one set, the page would be filled and its text lines would vanish in the same colour.
void drawDocument(QPainter &p, const QPen &pen)
{
    p.setPen(pen);
    QPainterPath page;
    page.moveTo(0.2, 0.06);
    page.lineTo(0.6, 0.06);
    page.lineTo(0.82, 0.28);
    page.lineTo(0.82, 0.94);
    page.lineTo(0.2, 0.94);
    page.closeSubpath();
    // A second subpath for the folded corner. The outline already has the slanted edge from (0.6,
    // 0.06) to (0.82, 0.28); these two strokes add the other sides of that triangle.
    page.moveTo(0.6, 0.06);
    page.lineTo(0.6, 0.28);
    page.lineTo(0.82, 0.28);
    p.drawPath(page);
    for (const qreal y : { 0.48, 0.63, 0.78 })
        p.drawLine(QPointF(0.32, y), QPointF(0.7, y));
}

void drawTextFormat(QPainter &p, const QColor &color, int size)
{
    // Drawn in pixels: a text's outline does not scale well from a unit square.
    p.resetTransform();
    // No family is set, so the letters come in the application's default font. This is the one
    // painted symbol whose look depends on a font.
    QFont font;
    // Pixel sizes are whole numbers, another reason to leave the unit square, where 0.8 of the
    // height would round to 1. A size of 20 gives 16; a size of 6 gives 4.8, rounded to 5 and then
    // raised to the minimum of 6.
    font.setPixelSize(std::max(6, int(std::lround(size * 0.8))));
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    // The rectangle is in logical pixels. Resetting the painter's transform undoes the scaling by
    // size but not the pixmap's device pixel ratio, so the text still fills the square on a scaled
    // screen.
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Aa"));
}

// A frame with two hills and a sun. The order matters: the frame has to be drawn while the painter
// has no brush, because the brush set afterwards for hills and sun would fill the whole frame and
// swallow them.
void drawPhoto(QPainter &p, const QPen &pen, const QColor &color)
{
    p.setPen(pen);
    p.drawRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
    p.setBrush(color);
    // The outline pen is still active here, so the filled shapes grow by half its width all round.
    // The hills' base at 0.76 leaves a gap to the frame's lower edge at 0.84, which the two pen
    // halves narrow further.
    p.drawPolygon(QPolygonF({ QPointF(0.16, 0.76), QPointF(0.42, 0.46), QPointF(0.58, 0.62),
                              QPointF(0.68, 0.52), QPointF(0.84, 0.76) }));
    // Radius 0.07 plus half of a 0.09 pen gives a sun of about 0.115. Without the pen it would be
    // little more than a dot at small sizes.
    p.drawEllipse(QPointF(0.7, 0.34), 0.07, 0.07);
}

// Two chain links drawn lying flat and turned as a whole. The moved and rotated coordinate system
// is left behind on return, so anything drawn afterwards with the same painter would need its
// transform reset first, as tint() does.
void drawLink(QPainter &p, const QPen &pen)
{
    p.setPen(pen);
    // Moving the origin to the centre comes before the rotation; the other way round, the move
    // itself would be turned and the links would leave the square. With y pointing down, -45
    // degrees raises the right-hand end.
    p.translate(0.5, 0.5);
    p.rotate(-45);
    // The links span -0.46 to 0.06 and -0.06 to 0.46: they overlap by 0.12 around the centre and
    // together measure 0.92. A corner radius of 0.15, half of the height of 0.3, rounds their ends
    // fully.
    p.drawRoundedRect(QRectF(-0.46, -0.15, 0.52, 0.3), 0.15, 0.15);
    p.drawRoundedRect(QRectF(-0.06, -0.15, 0.52, 0.3), 0.15, 0.15);
}

// The outline starts at the tab, which runs to 0.38 and slopes down to the body's upper edge at
// 0.3. One closed path serves for both the tinted inside and the outline.
void drawFolder(QPainter &p, const QPen &pen, const QColor &color)
{
    p.setPen(pen);
    QPainterPath folder;
    folder.moveTo(0.06, 0.2);
    folder.lineTo(0.38, 0.2);
    folder.lineTo(0.46, 0.3);
    folder.lineTo(0.94, 0.3);
    folder.lineTo(0.94, 0.84);
    folder.lineTo(0.06, 0.84);
    folder.closeSubpath();
    QColor fill = color;
    // Scales the colour's own alpha instead of setting a fixed one, so a translucent colour stays
    // in proportion: 1.0 gives 0.35 and 0.8 gives 0.28. The outline keeps the full colour and
    // remains visible against the fill.
    fill.setAlphaF(color.alphaF() * 0.35);
    p.setBrush(fill);
    p.drawPath(folder);
    p.drawLine(QPointF(0.06, 0.4), QPointF(0.94, 0.4));
}

// The match is exact and case-sensitive. The list and the branches of drawPainted() have to agree:
// a name added here without a branch there would come out blank, since pixmap() tries neither the
// theme nor the SVG sources once this returns true.
bool isPainted(QStringView name)
{
    return std::find(paintedNames.begin(), paintedNames.end(), name) != paintedNames.end();
}

// Draws one of the paintedNames directly in the given colour, with no tinting afterwards. It
// expects a fresh painter, without brush or transform, on a transparent pixmap, and a size above
// 0, because the pen widths are divided by it; pixmap() returns early for other sizes. The painter
// is left with changed pen, brush, transform and, for one symbol, composition mode.
void drawPainted(QPainter &p, QStringView name, int size, const QColor &color)
{
    // From here on (0, 0) to (1, 1) is the whole symbol, so the draw functions need no size. Pen
    // widths are scaled too and are therefore given as fractions of the square.
    p.scale(size, size);
    QPen pen(color);
    // Strokes take 9 % of the square but never fall below 1.3 logical pixels, which keeps small
    // symbols legible. The two meet at a size of about 14.4: size 10 gives 0.13, or 1.3 pixels,
    // and size 32 gives 0.09, or 2.88 pixels.
    pen.setWidthF(std::max(0.09, 1.3 / size));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);

    if (name == u"square.stack.3d.up.fill" || name == u"square.stack.3d.up") {
        // The two names differ just in their ending, which selects a solid or an open top layer.
        drawStack(p, pen, color, name.endsWith(u"fill"));
    } else if (name == u"arrow.down" || name == u"arrow.up") {
        drawArrow(p, pen, name == u"arrow.down");
    } else if (name == u"xmark.circle.fill") {
        // The disc is drawn without an outline, so it measures exactly 0.92 across. It has to be
        // complete before the mode changes, as the cross is then taken out of it.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        // Clear makes the pixels under the pen transparent whatever the pen's colour, so the black
        // of the cut never shows and the background appears through the cross. This needs a pixmap
        // with an alpha channel. The mode is not restored: a later drawing step in this branch
        // would erase as well.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen cut(Qt::black);
        // The cut is a tenth wider than the normal stroke, 0.099 instead of 0.09 at larger sizes,
        // so that the antialiased edges of the disc do not close it up.
        cut.setWidthF(pen.widthF() * 1.1);
        cut.setCapStyle(Qt::RoundCap);
        drawCross(p, cut, 0.33);
    } else if (name == u"xmark") {
        QPen thick = pen;
        // A bare cross has no disc around it and takes a heavier stroke: 14 % of the square, or
        // 1.4 pixels below size 10. At size 20 that is 2.8 pixels, against 1.8 for the common pen.
        thick.setWidthF(std::max(0.14, 1.4 / size));
        drawCross(p, thick, 0.16);
    } else if (name == u"doc.text") {
        drawDocument(p, pen);
    } else if (name == u"textformat") {
        // The exception that needs the size: it drops the scaling set above and draws in logical
        // pixels.
        drawTextFormat(p, color, size);
    } else if (name == u"photo") {
        drawPhoto(p, pen, color);
    } else if (name == u"link") {
        drawLink(p, pen);
    } else if (name == u"folder") {
        // The chain ends without an else. A name that matches no branch draws nothing and reports
        // nothing, which leaves the caller's transparent pixmap as it was.
        drawFolder(p, pen, color);
    }
}

// Our own symbols, drawn black and tinted: for names no freedesktop icon fits, and in place of a
// theme icon the desktop's theme lacks (as under Xvfb, where no theme is set).
const QByteArray *svgSource(QStringView name)
{
    // The name is a view of a string literal and stays valid for the program's run. The same type
    // serves all four tables below, which differ in length and therefore in array type.
    struct Entry
    {
        QStringView name;
        QByteArray svg;
    };
    // Built once, on the first call, and never changed, so the pointers handed out stay usable
    // after the return. The drawings share a 24 × 24 view box. tint() keeps nothing but their
    // opacity, so a hole has to be a real one, cut with the even-odd rule or left unpainted; a
    // white shape would come out in the tint colour. The array's length is part of its type: too
    // many entries do not compile, while too few leave entries with an empty name at the end.
    static const std::array<Entry, 45> sources { {
        { u"pawprint.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<ellipse cx='12' cy='16.4' rx='5.6' ry='4.6'/>"
                            "<ellipse cx='4.9' cy='10.6' rx='2.3' ry='2.9' "
                            "transform='rotate(-20 4.9 10.6)'/>"
                            "<ellipse cx='9.3' cy='5.4' rx='2.4' ry='3.1'/>"
                            "<ellipse cx='14.7' cy='5.4' rx='2.4' ry='3.1'/>"
                            "<ellipse cx='19.1' cy='10.6' rx='2.3' ry='2.9' "
                            "transform='rotate(20 19.1 10.6)'/></svg>") },
        { u"gearshape",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2'>"
                            "<circle cx='12' cy='12' r='6.5'/><circle cx='12' cy='12' r='2.6'/></g>"
                            "<g stroke='black' stroke-width='3.2' stroke-linecap='butt'>"
                            "<path d='M12 1.5v4M12 18.5v4M1.5 12h4M18.5 12h4'/>"
                            "<path d='M4.6 4.6l2.8 2.8M16.6 16.6l2.8 2.8M4.6 19.4l2.8-2.8"
                            "M16.6 7.4l2.8-2.8'/></g></svg>") },
        { u"paintbrush",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M21.5 2.5c-1-1-7.5 5.3-10.6 9.3l1.3 1.3c4-3.1 10.3-9.6 9.3-10.6z'/>"
                            "<path d='M9.6 12.6c-2.3 0-4 1.6-4.2 3.8-.2 1.7-1 2.9-3.4 3.6 "
                            "3.6 1.7 8.8 1 10.2-2.6.5-1.4.2-2.7-.8-3.7-.5-.6-1.1-1-1.8-1.1z'/></svg>") },
        { u"keyboard",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='1.5' y='5' width='21' height='14' rx='2.5' fill='none' "
                            "stroke='black' stroke-width='1.8'/>"
                            "<g><rect x='4.5' y='8' width='2.4' height='2.2'/>"
                            "<rect x='8.5' y='8' width='2.4' height='2.2'/>"
                            "<rect x='12.5' y='8' width='2.4' height='2.2'/>"
                            "<rect x='16.5' y='8' width='2.4' height='2.2'/>"
                            "<rect x='4.5' y='11.4' width='2.4' height='2.2'/>"
                            "<rect x='8.5' y='11.4' width='2.4' height='2.2'/>"
                            "<rect x='12.5' y='11.4' width='2.4' height='2.2'/>"
                            "<rect x='16.5' y='11.4' width='2.4' height='2.2'/>"
                            "<rect x='7' y='14.8' width='10' height='2'/></g></svg>") },
        { u"internaldrive",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M4.5 5h15l3 8v5a2 2 0 0 1-2 2h-17a2 2 0 0 1-2-2v-5z"
                            "M3.3 14.2v3.6h17.4v-3.6z'/>"
                            "<circle cx='17.8' cy='16' r='1.1'/></svg>") },
        { u"externaldrive.badge.timemachine",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M2.5 11h11.5v9h-11.5a1.5 1.5 0 0 1-1.5-1.5v-6"
                            "a1.5 1.5 0 0 1 1.5-1.5zM3 14.5v4h9v-4z'/>"
                            "<g fill='none' stroke='black' stroke-width='1.8' stroke-linecap='round'>"
                            "<path d='M14.2 6.5a5 5 0 1 1 1.3 7'/><path d='M18.5 6v3.3l2 1.3'/></g>"
                            "<path d='M12 4.8l3.6.2-1.9 3z'/></svg>") },
        { u"arrow.triangle.2.circlepath",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2' stroke-linecap='round'>"
                            "<path d='M4.5 11a7.5 7.5 0 0 1 13-4.2'/>"
                            "<path d='M19.5 13a7.5 7.5 0 0 1-13 4.2'/></g>"
                            "<path d='M20.5 3.2v6.3h-6.3z'/><path d='M3.5 20.8v-6.3h6.3z'/></svg>") },
        { u"hand.raised",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='1.7' "
                            "stroke-linejoin='round' stroke-linecap='round' "
                            "d='M8 12V5a1.3 1.3 0 0 1 2.6 0v6V3.5a1.3 1.3 0 0 1 2.6 0V11V4.5"
                            "a1.3 1.3 0 0 1 2.6 0V12V7a1.3 1.3 0 0 1 2.6 0v7.5c0 4.2-2.8 7-6.6 7"
                            "-2.6 0-4.2-1.3-5.6-3.4L4 14.2a1.3 1.3 0 0 1 2.1-1.5L8 15z'/></svg>") },
        { u"exclamationmark.triangle.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M10.3 2.9a2 2 0 0 1 3.4 0l9 15.6a2 2 0 0 1"
                            "-1.7 3H3a2 2 0 0 1-1.7-3zM10.9 8.2h2.2l-.3 6.6h-1.6zM12 16.2a1.3 1.3 0 1 0 "
                            ".01 0z'/></svg>") },
        { u"minus.circle.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z"
                            "M6.5 10.8v2.4h11v-2.4z'/></svg>") },
        // A framed landscape with a warning mark at its corner: a picture that could not be made.
        { u"photo.badge.exclamationmark",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M2 5h16v6.2h-1.8V6.8H3.8v10.4h9.2V19H2z'/>"
                            "<path d='M5 16l4-5 3 3.4 1.6-1.8 1.4 1.6V16z'/><circle cx='14' cy='9.5' r='1.4'/>"
                            "<path fill-rule='evenodd' d='M18.5 12.5a5 5 0 1 0 0 10a5 5 0 1 0 0-10z"
                            "M17.7 14h1.6l-.3 4.6h-1zM18.5 19.4a.9.9 0 1 0 0 1.8a.9.9 0 1 0 0-1.8z'/>"
                            "</svg>") },
        // A push pin, head up, its needle to the lower left.
        { u"pin.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M14.2 1.8l8 8-1.9 1.2-1.3-.6-3.6 3.6.5 4.1-1.9 1.9-4-4-5.6 "
                            "5.6-1.5.2.2-1.5 5.6-5.6-4-4 1.9-1.9 4.1.5 3.6-3.6-.6-1.3z'/></svg>") },
        // An open box with an arrow leaving it upwards (export) or entering it (restore).
        { u"square.and.arrow.up",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M8.5 9.5H6v11.5h12V9.5h-2.5'/><path d='M12 15V2.8'/>"
                            "<path d='M8.2 6.4L12 2.6l3.8 3.8'/></g></svg>") },
        { u"square.and.arrow.down",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M8.5 9.5H6v11.5h12V9.5h-2.5'/><path d='M12 2.8V15'/>"
                            "<path d='M8.2 11.4L12 15.2l3.8-3.8'/></g></svg>") },
        { u"checkmark.circle.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0-20z"
                            "M6.6 12.4l1.5-1.5 2.6 2.6 5.2-5.2 1.5 1.5-6.7 6.7z'/></svg>") },
        // A clipboard with a sheet on it.
        { u"doc.on.clipboard.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M9 2.5h6a1.5 1.5 0 0 1 1.5 1.5h2a2 2 0 0 1 2 2"
                            "v14a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2v-14a2 2 0 0 1 2-2h2A1.5 1.5 0 0 1 9 2.5z"
                            "M9.2 4.2v1.8h5.6v-1.8zM7 9.5v1.6h10v-1.6zM7 13v1.6h10v-1.6zM7 16.5v1.6h6.5"
                            "v-1.6z'/></svg>") },
        // An application without an icon: the outline of an icon tile, dashed.
        { u"app.dashed",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='3' y='3' width='18' height='18' rx='5' fill='none' "
                            "stroke='#000' stroke-width='1.8' stroke-dasharray='3.2 2.6'/></svg>") },
        { u"circle",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<circle cx='12' cy='12' r='9.6' fill='none' stroke='black' "
                            "stroke-width='1.7'/></svg>") },
        // A clock inside a returning arrow: the history.
        { u"clock.arrow.circlepath",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8' stroke-linecap='round'>"
                            "<path d='M4.2 12.5a8.5 8.5 0 1 0 2.5-6.5'/><path d='M12.5 7.5v5l3.4 2'/></g>"
                            "<path d='M3.4 3.6l5.6 1.6-4.2 4z'/></svg>") },
        { u"lock.shield",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='1.7' stroke-linejoin='round' "
                            "d='M12 2.2l8 3v6.2c0 5-3.4 8.8-8 10.4-4.6-1.6-8-5.4-8-10.4V5.2z'/>"
                            "<path fill-rule='evenodd' d='M9.4 11v-1.3a2.6 2.6 0 0 1 5.2 0V11h.6v5.6h-6.4"
                            "V11zM10.8 11h2.4v-1.3a1.2 1.2 0 0 0-2.4 0z'/></svg>") },
        { u"magnifyingglass",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<circle cx='10' cy='10' r='6.6' fill='none' stroke='black' "
                            "stroke-width='2'/><path d='M14.8 14.8l6 6' stroke='black' "
                            "stroke-width='2.6' stroke-linecap='round'/></svg>") },
        // A single eighth note.
        { u"music.note",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M10.6 3.2l8.2-1.7v3.6l-6.4 1.4v10.9a3.6 3.1 0 1 1-1.8-2.7z'/>"
                            "</svg>") },
        // A pair of braces: a JSON document.
        { u"text.append",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2' "
                            "stroke-linecap='round'>"
                            "<path d='M3 5h18M3 10h18M3 15h9M3 20h9M17 14v7M13.5 17.5h7'/>"
                            "</g></svg>") },
        { u"curlybraces",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.9' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M8.5 3.5c-2.2 0-2.9 1-2.9 3v2.4c0 1.6-.8 2.6-2.3 3.1 "
                            "1.5.5 2.3 1.5 2.3 3.1v2.4c0 2 .7 3 2.9 3'/>"
                            "<path d='M15.5 3.5c2.2 0 2.9 1 2.9 3v2.4c0 1.6.8 2.6 2.3 3.1"
                            "-1.5.5-2.3 1.5-2.3 3.1v2.4c0 2-.7 3-2.9 3'/></g></svg>") },
        // Two overlapping pages: copy.
        { u"doc.on.doc",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linejoin='round'>"
                            "<rect x='8' y='7' width='12' height='15' rx='2'/>"
                            "<path d='M5.5 17H5a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v.5'/>"
                            "</g></svg>") },
        // A key lying on its side.
        { u"key.horizontal",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M7 6.5a5.5 5.5 0 1 1 0 11a5.5 5.5 0 1 1 0-11z"
                            "M5.2 10.2a1.8 1.8 0 1 0 0 3.6a1.8 1.8 0 1 0 0-3.6z'/>"
                            "<path d='M11.5 10.6h11v2.8h-2v2.4h-2.4v-2.4h-1.7v1.8h-2.4v-1.8h-2.5z'/>"
                            "</svg>") },
        { u"checkmark",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='3' "
                            "stroke-linecap='round' stroke-linejoin='round' "
                            "d='M4 12.5l5.2 5.2L20 6.5'/></svg>") },
        // A straight rule with its marks: a size.
        { u"ruler",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M1.5 7.5h21v9h-21zM3.2 9.2v5.6h17.6V9.2z'/>"
                            "<path d='M5.5 9.2h1.4v3.4H5.5zM9.3 9.2h1.4v2.3H9.3zM13.3 9.2h1.4v3.4h-1.4z"
                            "M17.1 9.2h1.4v2.3h-1.4z'/></svg>") },
        { u"chevron.up",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='2.6' "
                            "stroke-linecap='round' stroke-linejoin='round' "
                            "d='M4.5 15.5L12 8l7.5 7.5'/></svg>") },
        { u"chevron.down",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='2.6' "
                            "stroke-linecap='round' stroke-linejoin='round' "
                            "d='M4.5 8.5L12 16l7.5-7.5'/></svg>") },
        { u"play.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M6 3.5l15 8.5-15 8.5z'/></svg>") },
        { u"pause.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M5.5 3.5h4.5v17H5.5zM14 3.5h4.5v17H14z'/></svg>") },
        { u"speaker.wave.2.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M2 9h4l5.5-5v16L6 15H2z'/>"
                            "<g fill='none' stroke='black' stroke-width='1.8' stroke-linecap='round'>"
                            "<path d='M14.5 8.5a5 5 0 0 1 0 7'/><path d='M17.5 5.5a9 9 0 0 1 0 13'/>"
                            "</g></svg>") },
        { u"speaker.slash.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M2 9h4l5.5-5v16L6 15H2z'/>"
                            "<path d='M14.5 8.5l7 7M21.5 8.5l-7 7' stroke='black' stroke-width='1.9' "
                            "stroke-linecap='round'/></svg>") },
        // A play triangle struck through: a file the player cannot play.
        { u"play.slash",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linejoin='round' d='M6.5 4.5l13 7.5-13 7.5z'/>"
                            "<path d='M3 3l18 18' stroke='black' stroke-width='2.2' "
                            "stroke-linecap='round'/></svg>") },
        // A compass: a web page.
        { u"safari",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<circle cx='12' cy='12' r='9.2' fill='none' stroke='black' "
                            "stroke-width='1.8'/><path d='M16.6 7.4l-2.9 6.3-6.3 2.9 2.9-6.3z'/>"
                            "</svg>") },
        // Three finder squares and a few modules: a QR code.
        { u"qrcode",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8'>"
                            "<rect x='3' y='3' width='7' height='7' rx='1'/>"
                            "<rect x='14' y='3' width='7' height='7' rx='1'/>"
                            "<rect x='3' y='14' width='7' height='7' rx='1'/></g>"
                            "<rect x='5.6' y='5.6' width='1.8' height='1.8'/>"
                            "<rect x='16.6' y='5.6' width='1.8' height='1.8'/>"
                            "<rect x='5.6' y='16.6' width='1.8' height='1.8'/>"
                            "<rect x='13.5' y='13.5' width='3' height='3'/>"
                            "<rect x='18' y='13.5' width='3' height='3'/>"
                            "<rect x='15.8' y='16.8' width='2.6' height='2.6'/>"
                            "<rect x='13.5' y='18.5' width='2.2' height='2.5'/>"
                            "<rect x='18.5' y='18.5' width='2.5' height='2.5'/></svg>") },
        // The image editor's markup tools and actions.
        { u"pencil.tip",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linejoin='round' d='M16.5 3.5l4 4L8.5 19.5 3 21l1.5-5.5z'/>"
                            "<path d='M3 21l1.5-5.5 4 4z'/></svg>") },
        { u"line.diagonal",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path stroke='black' stroke-width='2' stroke-linecap='round' "
                            "d='M4 20L20 4'/></svg>") },
        { u"arrow.up.right",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M5 19L19 5'/><path d='M9 5h10v10'/></g></svg>") },
        { u"rectangle",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='2.5' y='5.5' width='19' height='13' rx='1.5' fill='none' "
                            "stroke='black' stroke-width='1.8'/></svg>") },
        { u"trash",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M3.5 6h17'/><path d='M9 6V3.5h6V6'/>"
                            "<path d='M5.5 6l1.2 15h10.6L18.5 6'/><path d='M10 10v7M14 10v7'/>"
                            "</g></svg>") },
        { u"arrow.uturn.backward",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M4 9h11a5 5 0 0 1 0 10h-5'/><path d='M8 5L4 9l4 4'/>"
                            "</g></svg>") },
        { u"textformat.size.smaller",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M2 20l5-14h2.2l5 14h-2.3l-1.3-3.8H5.6L4.3 20zM6.3 14.2h4.4L8.5 7.6z'/>"
                            "<path d='M15.5 11h7v2h-7z'/></svg>") },
        { u"textformat.size.larger",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M2 20l5-14h2.2l5 14h-2.3l-1.3-3.8H5.6L4.3 20zM6.3 14.2h4.4L8.5 7.6z'/>"
                            "<path d='M15.5 11h2.5V8.5h2v2.5h2.5v2H20v2.5h-2V13h-2.5z'/></svg>") },
    } };
    // A plain search for an exact match, where "pencil" and "pencil.tip" are different symbols.
    // The loop has to go by reference: with a copied entry the returned address would point at a
    // local that is gone after the return.
    for (const Entry &entry : sources) {
        if (entry.name == name)
            return &entry.svg;
    }
    // The text editor's header and format bar.
    static const std::array<Entry, 5> editorSources { {
        { u"pencil",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M15.6 3.6a2 2 0 0 1 2.8 0l2 2a2 2 0 0 1 0 2.8L8.6 20.2 "
                            "3.2 21l.8-5.4z'/></svg>") },
        { u"bold",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M6 3h7a4.6 4.6 0 0 1 3.3 7.8A4.9 4.9 0 0 1 "
                            "13.5 21H6zM9.6 6.2v4.4h3.2a2.2 2.2 0 0 0 0-4.4zM9.6 13.6v4.2h3.7a2.1 2.1 "
                            "0 0 0 0-4.2z'/></svg>") },
        { u"italic",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M10 3h8v2.6h-2.8l-3.4 12.8H15V21H7v-2.6h2.8l3.4-12.8H10z'/>"
                            "</svg>") },
        { u"underline",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='2.4' "
                            "d='M7 3v7.5a5 5 0 0 0 10 0V3'/>"
                            "<rect x='5' y='19' width='14' height='2.2'/></svg>") },
        { u"strikethrough",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill='none' stroke='black' stroke-width='2.2' "
                            "stroke-linecap='round' d='M16.6 6.4C15.8 4.9 14.2 4 12 4 9.2 4 7.5 5.5 "
                            "7.5 7.4c0 1.4.8 2.4 2.2 3.1M15.8 14.2c.5.6.7 1.2.7 2 0 2-1.9 3.8-4.9 "
                            "3.8-2.3 0-4.1-1-5-2.8'/>"
                            "<rect x='3' y='11' width='18' height='2'/></svg>") },
    } };
    // Reached when the first table has no such name, and this second table is itself built the
    // first time a search gets this far. The earlier table wins, so an entry repeated here under a
    // name used above would never be returned; at present no name occurs twice.
    for (const Entry &entry : editorSources) {
        if (entry.name == name)
            return &entry.svg;
    }
    // The panel bar's buttons and badge.
    static const std::array<Entry, 6> barSources { {
        { u"ellipsis",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<circle cx='4.5' cy='12' r='2.2'/><circle cx='12' cy='12' r='2.2'/>"
                            "<circle cx='19.5' cy='12' r='2.2'/></svg>") },
        { u"plus",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M12 3.5v17M3.5 12h17' stroke='black' stroke-width='3' "
                            "stroke-linecap='round'/></svg>") },
        { u"face.smiling",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<circle cx='12' cy='12' r='9.3' fill='none' stroke='black' "
                            "stroke-width='1.8'/><circle cx='9' cy='9.8' r='1.4'/>"
                            "<circle cx='15' cy='9.8' r='1.4'/><path d='M7.8 14a4.6 4.6 0 0 0 8.4 0' "
                            "fill='none' stroke='black' stroke-width='1.8' stroke-linecap='round'/>"
                            "</svg>") },
        // The same face cut out of a filled disc.
        { u"face.smiling.inverse",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M12 2.2a9.8 9.8 0 1 1 0 19.6a9.8 9.8 0 1 1 "
                            "0-19.6zM9 8.4a1.4 1.4 0 1 0 0 2.8a1.4 1.4 0 1 0 0-2.8zM15 8.4a1.4 1.4 0 "
                            "1 0 0 2.8a1.4 1.4 0 1 0 0-2.8zM7.4 13.4h9.2a4.6 4.6 0 0 1-9.2 0z'/>"
                            "</svg>") },
        { u"square.grid.3x2",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.7'>"
                            "<rect x='2' y='5' width='5.6' height='6' rx='1.2'/>"
                            "<rect x='9.2' y='5' width='5.6' height='6' rx='1.2'/>"
                            "<rect x='16.4' y='5' width='5.6' height='6' rx='1.2'/>"
                            "<rect x='2' y='13' width='5.6' height='6' rx='1.2'/>"
                            "<rect x='9.2' y='13' width='5.6' height='6' rx='1.2'/>"
                            "<rect x='16.4' y='13' width='5.6' height='6' rx='1.2'/></g></svg>") },
        { u"pause.circle.fill",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path fill-rule='evenodd' d='M12 2.2a9.8 9.8 0 1 1 0 19.6a9.8 9.8 0 1 1 "
                            "0-19.6zM8.8 7.5v9h2.3v-9zM12.9 7.5v9h2.3v-9z'/></svg>") },
    } };
    // The third stage of the same search. A new table needs a loop of its own like this one,
    // placed before the final return, or its symbols are never found.
    for (const Entry &entry : barSources) {
        if (entry.name == name)
            return &entry.svg;
    }
    // The image editor's toolbar.
    static const std::array<Entry, 8> toolbarSources { {
        // A page with a curved arrow turning over it, anticlockwise (and mirrored, clockwise).
        { u"rotate.left",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='3' y='11' width='12' height='10' rx='1.5' fill='none' "
                            "stroke='black' stroke-width='1.8'/>"
                            "<path fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' d='M21 14a8 8 0 0 0-10-9.3'/>"
                            "<path d='M12.4 1.6v6.6L7.2 4.9z'/></svg>") },
        { u"rotate.right",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='9' y='11' width='12' height='10' rx='1.5' fill='none' "
                            "stroke='black' stroke-width='1.8'/>"
                            "<path fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' d='M3 14a8 8 0 0 1 10-9.3'/>"
                            "<path d='M11.6 1.6v6.6l5.2-3.3z'/></svg>") },
        // Two triangles facing each other across a dashed axis, a double arrow above them.
        { u"arrow.left.and.right.righttriangle.left.righttriangle.right",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<path d='M10 9v12H2.5z'/>"
                            "<path fill='none' stroke='black' stroke-width='1.6' "
                            "stroke-linejoin='round' d='M14 9v12h7.5z'/>"
                            "<path stroke='black' stroke-width='1.4' stroke-dasharray='1.6 1.4' "
                            "d='M12 8v14'/>"
                            "<g fill='none' stroke='black' stroke-width='1.6' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M5 4h14'/><path d='M7.5 1.8L5 4l2.5 2.2'/>"
                            "<path d='M16.5 1.8L19 4l-2.5 2.2'/></g></svg>") },
        // A frame with a double arrow across it: a new size.
        { u"arrow.down.left.and.arrow.up.right.rectangle",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='2' y='4' width='20' height='16' rx='2.5' fill='none' "
                            "stroke='black' stroke-width='1.8'/>"
                            "<g fill='none' stroke='black' stroke-width='1.8' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M7 16.5l10-9'/><path d='M12.5 7.5H17v4'/>"
                            "<path d='M11.5 16.5H7v-4'/></g></svg>") },
        // A person in front of a dotted frame: the subject kept, the background gone.
        { u"person.and.background.dotted",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<rect x='2' y='2' width='20' height='20' rx='3' fill='none' "
                            "stroke='black' stroke-width='1.6' stroke-dasharray='2 2.2'/>"
                            "<circle cx='12' cy='9' r='3.4'/>"
                            "<path d='M5.5 22c0-4.4 2.9-7.4 6.5-7.4s6.5 3 6.5 7.4z'/></svg>") },
        // Three overlapping rings: photo effects.
        { u"camera.filters",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='1.7'>"
                            "<circle cx='12' cy='8' r='5.6'/><circle cx='8.2' cy='14.6' r='5.6'/>"
                            "<circle cx='15.8' cy='14.6' r='5.6'/></g></svg>") },
        // Two crossing corner rules.
        { u"crop",
          QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                            "<g fill='none' stroke='black' stroke-width='2' "
                            "stroke-linecap='round' stroke-linejoin='round'>"
                            "<path d='M6 2v16h16'/><path d='M2 6h16v16'/></g></svg>") },
        // A framed landscape with a check mark at its corner: a picture being edited.
        { u"photo.badge.checkmark",
          QByteArrayLiteral(
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
              "<path fill-rule='evenodd' d='M2 5h16v6.2h-1.8V6.8H3.8v10.4h9.2V19H2z'/>"
              "<path d='M5 16l4-5 3 3.4 1.6-1.8 1.4 1.6V16z'/><circle cx='14' cy='9.5' r='1.4'/>"
              "<path fill-rule='evenodd' d='M18.5 12.5a5 5 0 1 0 0 10a5 5 0 1 0 0-10z"
              "M16 17.4l1.1-1.1 1.1 1.1 2.3-2.3 1.1 1.1-3.4 3.4z'/></svg>") },
    } };
    // The last table. A name that is found nowhere has been compared with 45 + 5 + 6 + 8 = 64
    // entries by now, which pixmap() spares for symbols it already has in its cache.
    for (const Entry &entry : toolbarSources) {
        if (entry.name == name)
            return &entry.svg;
    }
    // Null means no drawing in these tables, not an unknown symbol: "folder" ends here because
    // drawPainted() draws it. Callers have to test the pointer before using it, as has() and
    // pixmap() do.
    return nullptr;
}

// Symbols a freedesktop theme icon stands for; used only when the desktop's theme has it.
constexpr std::array<std::pair<QStringView, QStringView>, 4> themeIcons { {
    { u"trash", u"edit-delete" },
    { u"magnifyingglass", u"edit-find" },
    { u"doc.on.doc", u"edit-copy" },
    { u"gearshape", u"preferences-system" },
} };
// The text editor's format buttons.
constexpr std::array<std::pair<QStringView, QStringView>, 4> formatThemeIcons { {
    { u"bold", u"format-text-bold" },
    { u"italic", u"format-text-italic" },
    { u"underline", u"format-text-underline" },
    { u"strikethrough", u"format-text-strikethrough" },
} };

// The image editor's rotate and flip buttons.
constexpr std::array<std::pair<QStringView, QStringView>, 3> toolbarThemeIcons { {
    { u"rotate.left", u"object-rotate-left" },
    { u"rotate.right", u"object-rotate-right" },
    { u"arrow.left.and.right.righttriangle.left.righttriangle.right", u"object-flip-horizontal" },
} };

// Keeps the shape drawn so far and gives all of it the colour.
void tint(QPainter &p, int size, const QColor &color)
{
    // Back to logical pixels, whatever transform the drawing left behind, so that the rectangle
    // below covers the symbol's square. The pixmap's device pixel ratio still applies.
    p.resetTransform();
    // SourceIn replaces each pixel with the new colour multiplied by the alpha already there.
    // Transparent areas stay transparent, and an edge pixel of alpha 0.5 filled with a colour of
    // alpha 0.5 ends at 0.25. What colours were drawn before makes no difference, so black SVG
    // shapes and multicoloured theme icons both end in one flat colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // Filling the full square is enough, as the shape itself acts as the mask. The result of a
    // fill before the drawing would be a plain coloured square, so tint() has to be the last step.
    p.fillRect(QRectF(0, 0, size, size), color);
}

} // namespace

// Goes through the same three sources as pixmap(); a name refused by all of them would give a
// blank picture there. The names in the theme tables have an SVG drawing as well, so the answer
// does not depend on the desktop's theme. A name added to a theme table without a drawing would
// change that, and this call could then answer differently from one desktop to the next.
bool has(QStringView name)
{
    return isPainted(name) || svgSource(name) || !themeIconName(name).isEmpty();
}

// Gives the freedesktop name to use for a symbol right now, or an empty view when there is none.
// The theme is asked again on each call and nothing is remembered, so the answer follows a change
// of theme. The view returned points at a literal in the tables and needs no owner.
QStringView themeIconName(QStringView name)
{
    // Generic because the tables have different lengths and hence different types. The result has
    // three forms: nullopt when the table does not list the symbol, an empty view when it does but
    // the theme lacks the icon, and the icon's name otherwise.
    const auto lookUp = [name](const auto &table) -> std::optional<QStringView> {
        for (const auto &[symbol, icon] : table) {
            // A listed symbol settles the matter for this table either way. With a theme that has
            // no "edit-delete", "trash" gives an empty view here, and pixmap() then falls back to
            // the SVG drawing.
            if (symbol == name)
                return QIcon::hasThemeIcon(icon.toString()) ? icon : QStringView();
        }
        return std::nullopt;
    };
    // The braces run the three lookups before the loop starts. Their order carries no meaning, as
    // no symbol is listed in more than one table.
    for (const std::optional<QStringView> icon :
         { lookUp(themeIcons), lookUp(formatThemeIcons), lookUp(toolbarThemeIcons) }) {
        // Tests whether the table knew the symbol, not whether the name is empty. An icon the
        // theme lacks therefore ends the loop with an empty view.
        if (icon)
            return *icon;
    }
    return {};
}

// Draws from the first source that has the symbol: the hand-painted ones, then the desktop's
// theme, then our SVG drawings. An unknown name gives a transparent pixmap of the right size, not
// a null one, and is cached like the rest. The size is in logical pixels; the bitmap behind it is
// larger by devicePixelRatio. Like other uses of QPixmap and QPixmapCache, it belongs on the GUI
// thread of a running QGuiApplication.
QPixmap pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio)
{
    // Cards draw their badge's paw and their pin on every paint: our own symbols are kept once
    // drawn.
    const QString key = QStringLiteral("mopsel-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(size)
                            .arg(color.rgba())
                            .arg(devicePixelRatio);
    // The desktop's theme may change under us, so its icons are never kept.
    const bool fromTheme = !isPainted(name) && !themeIconName(name).isEmpty();
    QPixmap kept;
    // The key holds name, size, colour with alpha and pixel ratio, but not the source. Hence the
    // test of fromTheme first: if "trash" was drawn from our SVG and the theme then gains that
    // icon, the kept drawing is passed over. When the icon goes again, the old entry is still
    // right.
    if (!fromTheme && QPixmapCache::find(key, &kept))
        return kept;
    // Rounded up so that a fractional ratio does not cut off the last row and column: 17 at 1.25
    // is 21.25 and gives 22 pixels. The minimum of 1 keeps the pixmap from being null when the
    // size is 0 or negative.
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QPixmap result(side, side);
    // Has to come before the painter is opened. With the ratio set, the painter takes logical
    // coordinates, and the drawing code below can work with `size` alone.
    result.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined. Both tint(), which reads the alpha already there, and
    // the cut-out cross rely on starting from full transparency.
    result.fill(Qt::transparent);
    // Returns before any drawing, since drawPainted() divides by the size. This one-pixel
    // transparent result is not cached.
    if (size <= 0)
        return result;

    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    // Asked before the theme, which gives these symbols the same look on each desktop. They are
    // drawn in their final colour and skip tint(), which would also raise or lower the translucent
    // fill of the folder.
    if (isPainted(name)) {
        drawPainted(p, name, size, color);
    } else if (const QStringView icon = themeIconName(name); !icon.isEmpty()) {
        // Painted through QIcon, which picks a suitable size or scales for the rectangle. Tinting
        // then turns a coloured theme icon into a flat shape that matches our own symbols.
        QIcon::fromTheme(icon.toString()).paint(&p, QRect(0, 0, size, size));
        tint(p, size, color);
        // Leaves before the insertion below, so a theme's icon never enters the cache, where it
        // would outlive a change of theme.
        return result;
    } else if (const QByteArray *svg = svgSource(name)) {
        // The SVG text is parsed anew for each drawing. That cost is paid once per name, size,
        // colour and ratio as long as the entry stays in the cache.
        QSvgRenderer renderer(*svg);
        // The 24 × 24 view box is stretched to the square, so at size 12 a stroke of width 2
        // becomes one logical pixel wide.
        renderer.render(&p, QRectF(0, 0, size, size));
        tint(p, size, color);
    }
    // Ends the painting before the pixmap is copied into the cache, so that the entry and the
    // returned pixmap can share the finished picture. The theme branch has no such copy and leaves
    // this to the painter's destructor.
    p.end();
    // The outcome is ignored on purpose of the cache's nature: QPixmapCache has a size limit and
    // may refuse or later drop an entry, and the next call then simply draws the symbol again.
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace mopsel::Symbols
