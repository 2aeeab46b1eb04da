// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/MarkupRender.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QColorSpace>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include "Services/ImageEditing/LargeImage.h"
#include "Services/ImageEditing/MarkupPalette.h"

namespace mopsel::MarkupRender {

namespace {

constexpr std::array<qreal, 3> kStrokeFactor = { 0.004, 0.008, 0.014 };
constexpr std::array<qreal, 3> kHeadCapFactor = { 0.2, 0.28, 0.38 };
constexpr std::array<qreal, 3> kTextFactor = { 0.03, 0.045, 0.065 };

constexpr qreal kMinLineWidth = 1.2;
constexpr qreal kMinTextSize = 9;
constexpr qreal kTextMargin = 8;
constexpr qreal kArrowBoundsMargin = 8;
constexpr qreal kMinPointsPadding = 12;
constexpr qreal kDotLength = 0.001;

// Points per piece when a long stroke is painted piece by piece (see strokeInPieces).
constexpr int kStrokePiece = 32;

// Text is laid out once at this pixel size and scaled to the size wanted. QFont holds whole
// pixel sizes and hints each size its own way, so laying out at the target size would give the
// canvas and the baked image differently rounded glyphs and line breaks; a scaled layout is the
// same shape at every size.
constexpr int kTextReferenceSize = 100;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextDontClip;

qreal factor(const std::array<qreal, 3> &table, MarkupWidth width)
{
    return table[size_t(rawValue(width))];
}

qreal longerSide(QSizeF size)
{
    return std::max(size.width(), size.height());
}

QPointF mapped(QPointF point, QSizeF size)
{
    return { point.x() * size.width(), point.y() * size.height() };
}

// The application font in bold: the system font of every window.
QFont referenceFont()
{
    QFont font;
    font.setPixelSize(kTextReferenceSize);
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QSizeF referenceTextSize(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    return metrics.boundingRect(QRectF(0, 0, 1e7, 1e7), kTextFlags, text).size();
}

// Paints a polyline as consecutive pieces that share their end points. With round caps and
// joins the pieces cover exactly the shape of the whole stroke, and the colours are opaque, so
// only the antialiased fringe where two pieces meet is blended twice. Qt's antialiased
// rasterizer is far slower on one long self-crossing outline than on many short ones: a
// 5,000-point scribble took 81 ms of CPU whole and 11 ms in pieces.
void strokeInPieces(QPainter &painter, const QPainterPath &polyline, const QPen &pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPolygonF piece;
    piece.reserve(kStrokePiece);
    for (int i = 0; i < polyline.elementCount(); ++i) {
        const QPainterPath::Element element = polyline.elementAt(i);
        piece.append(QPointF(element.x, element.y));
        if (piece.size() == kStrokePiece) {
            painter.drawPolyline(piece);
            const QPointF shared = piece.last();
            piece.clear();
            piece.append(shared);
        }
    }
    if (piece.size() > 1)
        painter.drawPolyline(piece);
}

bool hasText(const MarkupAnnotation &annotation)
{
    return annotation.tool == MarkupTool::text && !annotation.points.isEmpty()
        && !annotation.text.isEmpty();
}

void drawText(QPainter &painter, const MarkupAnnotation &annotation, QSizeF size,
              const QColor &color)
{
    const QFont font = referenceFont();
    const qreal scale = textSize(annotation, size) / kTextReferenceSize;
    painter.translate(mapped(annotation.points.first(), size));
    painter.scale(scale, scale);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(QPointF(0, 0), referenceTextSize(font, annotation.text)), kTextFlags,
                     annotation.text);
}

QRectF pointsRect(const QList<QPointF> &points, QSizeF size)
{
    const QPointF first = mapped(points.first(), size);
    qreal minX = first.x(), maxX = first.x(), minY = first.y(), maxY = first.y();
    for (const QPointF &point : points) {
        const QPointF p = mapped(point, size);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

// The box spanned by the first and the last point, whichever corners they are.
QRectF cornerBox(const MarkupAnnotation &annotation, QSizeF size)
{
    const QPointF a = mapped(annotation.points.first(), size);
    const QPointF b = mapped(annotation.points.last(), size);
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

qreal lineWidth(const MarkupAnnotation &annotation, QSizeF size)
{
    const qreal width = longerSide(size) * factor(kStrokeFactor, annotation.width);
    return width <= kMinLineWidth ? kMinLineWidth : width;
}

qreal textSize(const MarkupAnnotation &annotation, QSizeF size)
{
    const qreal s
        = longerSide(size) * (factor(kTextFactor, annotation.width) * annotation.fontScale);
    return s <= kMinTextSize ? kMinTextSize : s;
}

std::optional<QPainterPath> arrowPath(const MarkupAnnotation &annotation, QSizeF size)
{
    if (annotation.points.size() < 2)
        return std::nullopt;
    const QPointF s = mapped(annotation.points.first(), size);
    const QPointF e = mapped(annotation.points.last(), size);
    if (s == e)
        return std::nullopt;
    const QPointF d = e - s;
    const qreal len = std::hypot(d.x(), d.y());
    if (!(len > 0))
        return std::nullopt;
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    const qreal lw = lineWidth(annotation, size);
    const qreal m = longerSide(size);

    // The upper bounds first, then the lower bound, which wins when the two conflict: a short
    // arrow still gets a head as long as most of it.
    const qreal capped
        = std::min({ m * 0.18, len * 0.6, len * factor(kHeadCapFactor, annotation.width) });
    const qreal headLength = std::max(capped, std::min(len * 0.9, lw * 2.6));
    const qreal head = headLength * 0.52;
    const qreal neck = head * 0.34;
    const qreal tail = std::max(neck * 0.38, lw * 0.3);
    const QPointF base = e - u * headLength;

    QPainterPath path;
    path.moveTo(s + n * tail);
    path.lineTo(base + n * neck);
    path.lineTo(base + n * head);
    path.lineTo(e);
    path.lineTo(base - n * head);
    path.lineTo(base - n * neck);
    path.lineTo(s - n * tail);
    path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
}

std::optional<QPainterPath> path(const MarkupAnnotation &annotation, QSizeF size)
{
    const QList<QPointF> &points = annotation.points;
    if (points.isEmpty())
        return std::nullopt;
    QPainterPath path;
    switch (annotation.tool) {
    case MarkupTool::pen:
        path.moveTo(mapped(points.first(), size));
        // A click may leave its point twice (press and release at one place): Qt would drop
        // that stroke of no length, so every stroke that never leaves its point is a dot.
        if (std::all_of(points.cbegin(), points.cend(),
                        [&](const QPointF &p) { return p == points.first(); })) {
            // A dot: a segment the round caps turn into a disc as wide as the line. QPainterPath
            // drops a segment of no length, so this one is a thousandth of a pixel long.
            path.lineTo(mapped(points.first(), size) + QPointF(kDotLength, 0));
        } else {
            for (qsizetype i = 1; i < points.size(); ++i)
                path.lineTo(mapped(points[i], size));
        }
        return path;
    case MarkupTool::line:
        if (points.size() < 2)
            return std::nullopt;
        path.moveTo(mapped(points.first(), size));
        path.lineTo(mapped(points.last(), size));
        return path;
    case MarkupTool::arrow:
        return arrowPath(annotation, size);
    case MarkupTool::ellipse:
        if (points.size() < 2)
            return std::nullopt;
        path.addEllipse(cornerBox(annotation, size));
        return path;
    case MarkupTool::rect:
        if (points.size() < 2)
            return std::nullopt;
        path.addRect(cornerBox(annotation, size));
        return path;
    case MarkupTool::text:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QRectF> textBounds(const MarkupAnnotation &annotation, QSizeF size)
{
    if (!hasText(annotation))
        return std::nullopt;
    const qreal scale = textSize(annotation, size) / kTextReferenceSize;
    const QSizeF measured = referenceTextSize(referenceFont(), annotation.text) * scale;
    return QRectF(mapped(annotation.points.first(), size), measured)
        .adjusted(-kTextMargin, -kTextMargin, kTextMargin, kTextMargin);
}

std::optional<QRectF> bounds(const MarkupAnnotation &annotation, QSizeF size)
{
    if (annotation.tool == MarkupTool::arrow) {
        if (const auto arrow = arrowPath(annotation, size)) {
            return arrow->boundingRect().adjusted(-kArrowBoundsMargin, -kArrowBoundsMargin,
                                                  kArrowBoundsMargin, kArrowBoundsMargin);
        }
    } else if (annotation.tool == MarkupTool::text) {
        return textBounds(annotation, size);
    }
    if (annotation.points.isEmpty())
        return std::nullopt;
    const qreal doubled = 2 * lineWidth(annotation, size);
    const qreal padding = doubled <= kMinPointsPadding ? kMinPointsPadding : doubled;
    return pointsRect(annotation.points, size).adjusted(-padding, -padding, padding, padding);
}

void draw(QPainter &painter, const MarkupAnnotation &annotation, QSizeF size)
{
    const QColor color = MarkupPalette::color(annotation.colorIndex);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (annotation.tool == MarkupTool::text) {
        if (hasText(annotation))
            drawText(painter, annotation, size, color);
    } else if (const auto shape = path(annotation, size)) {
        if (annotation.tool == MarkupTool::arrow) {
            painter.fillPath(*shape, color);
        } else {
            QPen pen(color, lineWidth(annotation, size), Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            pen.setMiterLimit(10);
            if (annotation.tool == MarkupTool::pen && shape->elementCount() > kStrokePiece)
                strokeInPieces(painter, *shape, pen);
            else
                painter.strokePath(*shape, pen);
        }
    }
    painter.restore();
}

std::optional<QImage> flatten(const QImage &base, const QList<MarkupAnnotation> &annotations)
{
    if (annotations.isEmpty())
        return base;
    if (base.isNull())
        return std::nullopt;
    const QColorSpace srgb(QColorSpace::SRgb);
    QImage source = base;
    if (source.colorSpace().isValid() && source.colorSpace() != srgb)
        source = source.convertedToColorSpace(srgb);

    QImage out = newLargeImage(base.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(srgb);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QSizeF size(base.width(), base.height());
    for (const MarkupAnnotation &annotation : annotations)
        draw(painter, annotation, size);
    painter.end();
    return out;
}

} // namespace mopsel::MarkupRender
