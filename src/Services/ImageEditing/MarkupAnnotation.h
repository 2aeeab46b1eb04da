// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <QUuid>

namespace mopsel {

// The plain values of the image editor's markup. They live only while the editor is open (never
// stored or encoded) and are copied freely into background work, which bakes them into images.

// What an annotation draws, in the order of the markup bar's tool buttons.
enum class MarkupTool {
    pen, // a freehand stroke through every point
    line, // a straight stroke from the first to the last point
    arrow, // a filled arrow from the first point (tail) to the last (tip)
    ellipse, // the outline of the ellipse inscribed in the box of the first and last points
    rect, // the outline of that box
    text, // bold text whose top-left corner is the first point
};

inline constexpr std::array<MarkupTool, 6> allMarkupTools = {
    MarkupTool::pen,     MarkupTool::line, MarkupTool::arrow,
    MarkupTool::ellipse, MarkupTool::rect, MarkupTool::text,
};

// "pen", "line", "arrow", "ellipse", "rect", "text".
QStringView rawValue(MarkupTool tool);
// Exactly those six strings, case included; anything else gives nothing.
std::optional<MarkupTool> markupToolFromRawValue(QStringView raw);
// The tooltip of the tool's button in the interface language.
QString help(MarkupTool tool);

// The stroke width class; for text, the text size class. The raw value indexes the drawing
// rules' per-width factor tables.
enum class MarkupWidth {
    thin = 0,
    medium = 1,
    thick = 2,
};

inline constexpr std::array<MarkupWidth, 3> allMarkupWidths = {
    MarkupWidth::thin,
    MarkupWidth::medium,
    MarkupWidth::thick,
};

int rawValue(MarkupWidth width);
// 0, 1 or 2; anything else gives nothing.
std::optional<MarkupWidth> markupWidthFromRawValue(int raw);

// One drawn item. Points are fractions of the image's width and height, origin at its top-left
// corner, so the same annotation draws on the canvas at any zoom and into the image at its pixel
// size; they are not clamped here. The id is made with the annotation and identifies it for
// selection, dragging and deletion: a changed annotation is stored as a copy that keeps it.
// There is deliberately no equality: two annotations with the same content are still two.
struct MarkupAnnotation
{
    QUuid id = QUuid::createUuid();
    MarkupTool tool = MarkupTool::pen;
    // pen: every point in drawing order; line, arrow: first (start, tail) and last (end, tip);
    // ellipse, rect: first and last are opposite corners, in either order; text: the first
    // point is the text's top-left corner.
    QList<QPointF> points;
    // Index into MarkupPalette::colors(), 0 to 6.
    int colorIndex = 0;
    MarkupWidth width = MarkupWidth::thin;
    // The text of a text annotation; empty for the other tools.
    QString text;
    // Factor on a text annotation's size, 0.4 to 4 (the markup bar keeps it there); ignored by
    // the other tools.
    qreal fontScale = 1.0;
};

} // namespace mopsel
