// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QPainter>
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
    return QPolygonF(
        { QPointF(0.5, y - 0.2), QPointF(0.92, y), QPointF(0.5, y + 0.2), QPointF(0.08, y) });
}

void drawStack(QPainter &p, const QPen &pen, const QColor &color, bool filled)
{
    p.setPen(pen);
    // The two lower layers show only their front edges below the top one.
    for (const qreal y : { 0.72, 0.56 }) {
        QPainterPath edge;
        edge.moveTo(0.08, y);
        edge.lineTo(0.5, y + 0.2);
        edge.lineTo(0.92, y);
        p.drawPath(edge);
    }
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    p.drawPolygon(rhombus(0.4));
}

void drawArrow(QPainter &p, const QPen &pen, bool down)
{
    p.setPen(pen);
    const qreal tip = down ? 0.88 : 0.12;
    const qreal tail = down ? 0.12 : 0.88;
    const qreal wing = down ? 0.58 : 0.42;
    p.drawLine(QPointF(0.5, tail), QPointF(0.5, tip));
    p.drawPolyline(QPolygonF({ QPointF(0.2, wing), QPointF(0.5, tip), QPointF(0.8, wing) }));
}

void drawCross(QPainter &p, const QPen &pen, qreal inset)
{
    p.setPen(pen);
    p.drawLine(QPointF(inset, inset), QPointF(1 - inset, 1 - inset));
    p.drawLine(QPointF(1 - inset, inset), QPointF(inset, 1 - inset));
}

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
    QFont font;
    font.setPixelSize(std::max(6, int(std::lround(size * 0.8))));
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Aa"));
}

void drawPhoto(QPainter &p, const QPen &pen, const QColor &color)
{
    p.setPen(pen);
    p.drawRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({ QPointF(0.16, 0.76), QPointF(0.42, 0.46), QPointF(0.58, 0.62),
                              QPointF(0.68, 0.52), QPointF(0.84, 0.76) }));
    p.drawEllipse(QPointF(0.7, 0.34), 0.07, 0.07);
}

void drawLink(QPainter &p, const QPen &pen)
{
    p.setPen(pen);
    p.translate(0.5, 0.5);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-0.46, -0.15, 0.52, 0.3), 0.15, 0.15);
    p.drawRoundedRect(QRectF(-0.06, -0.15, 0.52, 0.3), 0.15, 0.15);
}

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
    fill.setAlphaF(color.alphaF() * 0.35);
    p.setBrush(fill);
    p.drawPath(folder);
    p.drawLine(QPointF(0.06, 0.4), QPointF(0.94, 0.4));
}

bool isPainted(QStringView name)
{
    return std::find(paintedNames.begin(), paintedNames.end(), name) != paintedNames.end();
}

void drawPainted(QPainter &p, QStringView name, int size, const QColor &color)
{
    p.scale(size, size);
    QPen pen(color);
    pen.setWidthF(std::max(0.09, 1.3 / size));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);

    if (name == u"square.stack.3d.up.fill" || name == u"square.stack.3d.up") {
        drawStack(p, pen, color, name.endsWith(u"fill"));
    } else if (name == u"arrow.down" || name == u"arrow.up") {
        drawArrow(p, pen, name == u"arrow.down");
    } else if (name == u"xmark.circle.fill") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen cut(Qt::black);
        cut.setWidthF(pen.widthF() * 1.1);
        cut.setCapStyle(Qt::RoundCap);
        drawCross(p, cut, 0.33);
    } else if (name == u"xmark") {
        QPen thick = pen;
        thick.setWidthF(std::max(0.14, 1.4 / size));
        drawCross(p, thick, 0.16);
    } else if (name == u"doc.text") {
        drawDocument(p, pen);
    } else if (name == u"textformat") {
        drawTextFormat(p, color, size);
    } else if (name == u"photo") {
        drawPhoto(p, pen, color);
    } else if (name == u"link") {
        drawLink(p, pen);
    } else if (name == u"folder") {
        drawFolder(p, pen, color);
    }
}

// Our own symbols for names no freedesktop icon fits, drawn black and tinted.
const QByteArray *svgSource(QStringView name)
{
    static const QByteArray pawprint = QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
        "<ellipse cx='12' cy='16.4' rx='5.6' ry='4.6'/>"
        "<ellipse cx='4.9' cy='10.6' rx='2.3' ry='2.9' transform='rotate(-20 4.9 10.6)'/>"
        "<ellipse cx='9.3' cy='5.4' rx='2.4' ry='3.1'/>"
        "<ellipse cx='14.7' cy='5.4' rx='2.4' ry='3.1'/>"
        "<ellipse cx='19.1' cy='10.6' rx='2.3' ry='2.9' transform='rotate(20 19.1 10.6)'/>"
        "</svg>");
    // A framed landscape with a warning mark at its corner: a picture that could not be made.
    static const QByteArray photoFailed = QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
        "<path fill-rule='evenodd' d='M2 5h16v6.2h-1.8V6.8H3.8v10.4h9.2V19H2z'/>"
        "<path d='M5 16l4-5 3 3.4 1.6-1.8 1.4 1.6V16z'/><circle cx='14' cy='9.5' r='1.4'/>"
        "<path fill-rule='evenodd' d='M18.5 12.5a5 5 0 1 0 0 10a5 5 0 1 0 0-10z"
        "M17.7 14h1.6l-.3 4.6h-1zM18.5 19.4a.9.9 0 1 0 0 1.8a.9.9 0 1 0 0-1.8z'/>"
        "</svg>");
    // A single eighth note.
    static const QByteArray musicNote = QByteArrayLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
        "<path d='M10.6 3.2l8.2-1.7v3.6l-6.4 1.4v10.9a3.6 3.1 0 1 1-1.8-2.7z'/>"
        "</svg>");
    if (name == u"pawprint.fill")
        return &pawprint;
    if (name == u"photo.badge.exclamationmark")
        return &photoFailed;
    if (name == u"music.note")
        return &musicNote;
    return nullptr;
}

// Symbols a freedesktop theme icon stands for; used only when the desktop's theme has it.
constexpr std::array<std::pair<QStringView, QStringView>, 4> themeIcons { {
    { u"trash", u"edit-delete" },
    { u"magnifyingglass", u"edit-find" },
    { u"doc.on.doc", u"edit-copy" },
    { u"gearshape", u"preferences-system" },
} };

// Keeps the shape drawn so far and gives all of it the colour.
void tint(QPainter &p, int size, const QColor &color)
{
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, size, size), color);
}

} // namespace

bool has(QStringView name)
{
    return isPainted(name) || svgSource(name) || !themeIconName(name).isEmpty();
}

QStringView themeIconName(QStringView name)
{
    for (const auto &[symbol, icon] : themeIcons) {
        if (symbol == name)
            return QIcon::hasThemeIcon(icon.toString()) ? icon : QStringView();
    }
    return {};
}

QPixmap pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio)
{
    const int side = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QPixmap result(side, side);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    if (size <= 0)
        return result;

    QPainter p(&result);
    p.setRenderHint(QPainter::Antialiasing);
    if (isPainted(name)) {
        drawPainted(p, name, size, color);
    } else if (const QByteArray *svg = svgSource(name)) {
        QSvgRenderer renderer(*svg);
        renderer.render(&p, QRectF(0, 0, size, size));
        tint(p, size, color);
    } else if (const QStringView icon = themeIconName(name); !icon.isEmpty()) {
        QIcon::fromTheme(icon.toString()).paint(&p, QRect(0, 0, size, size));
        tint(p, size, color);
    }
    return result;
}

} // namespace mopsel::Symbols
