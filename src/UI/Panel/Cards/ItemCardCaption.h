// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include "Core/Model/DynamicColor.h"
#include "UI/Panel/Cards/CardImage.h"

class QFont;
class QPainter;

namespace mopsel {

// The classic card's caption strip under its content: the category dot, the title line (favicon,
// title, pin, or the rename field), the meta line (age, category, footer), the source icon and the
// quick-paste badge. Laid out from what the card shows, so the delegate, the lists and tests share
// one geometry. GUI thread (fonts).
namespace ItemCardCaption {

inline constexpr qreal height = 62;
inline constexpr qreal sideInset = 14;
inline constexpr qreal spacing = 9;
inline constexpr qreal dotSide = 8;
inline constexpr qreal dotLift = 7.75;
inline constexpr qreal iconSide = 22;
inline constexpr qreal faviconSide = 15;

// What the caption (and the index foot) shows of one card; absent parts take no room.
struct Content
{
    std::optional<QColor> dotColor;
    bool renaming = false;
    // The header title (classic) or the tab title (index).
    QString title;
    CardImage favicon;
    bool pinned = false;
    QString age;
    // The category's name, only where the view mode shows it (history and pinboard).
    QString categoryLabel;
    // Empty when not shown.
    QString footerText;
    bool footerElidesInTheMiddle = false;
    bool footerStruck = false;
    std::optional<CardIcon> icon;
    std::optional<int> quickPasteIndex;
    bool cmdHeld = false;

    bool operator==(const Content &) const = default;
};

struct Layout
{
    QRectF strip;
    QRectF dot;
    QRectF titleLine;
    QRectF favicon;
    QRectF title;
    QRectF pin;
    QRectF metaLine;
    QRectF age;
    QRectF category;
    QRectF footer;
    QRectF icon;
    QRectF badgeFrame;
};

QFont titleFont();
// 10.5 with a title line, 11.5 without.
QFont metaFont(bool titleLineShown);
qreal metaOpacity(bool titleLineShown);

// The caption of a card whose square is `card`.
Layout layout(const QRectF &card, const Content &content);

// Paints the caption except the rename field, which is a widget of its own.
void paint(QPainter &p, const Layout &layout, const Content &content, Appearance appearance);

// Draws one line of text elided to its rectangle, with a line through it when struck.
void drawLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &color, Qt::TextElideMode elide, const QColor &strikeColor = {});

// The source icon stretched into `rect`, rounded by `radius`, with its thin emphasis outline.
void paintSourceIcon(QPainter &p, const QRectF &rect, const QIcon &icon, qreal radius,
                     Appearance appearance);
// The quick-paste badge of the content in its frame, if it has one.
void paintBadge(QPainter &p, const QRectF &frame, const Content &content, Appearance appearance);

} // namespace ItemCardCaption
} // namespace mopsel
