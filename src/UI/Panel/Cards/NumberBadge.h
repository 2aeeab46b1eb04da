// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>
#include <QString>

#include "Core/Model/DynamicColor.h"

class QPainter;

namespace mopsel {

// The quick-paste number on the first nine cards: a grey capsule with a gold paw and the digit,
// which turns into a gold "Ctrl+digit" capsule while Ctrl is held. The paw form sits centred in
// a 34 × 22 frame; the Ctrl form is wider than that and grows leftwards from the frame's right
// edge. While Ctrl is held the card's layout keeps room for the wider form (reservedWidth), so
// the capsule never runs into what stands beside it; otherwise the badge takes only its frame
// and the caption's text the rest. GUI thread only.
namespace NumberBadge {

inline constexpr qreal frameWidth = 34;
inline constexpr qreal frameHeight = 22;

// The width a card keeps for the badge: the 34-pixel frame, or while Ctrl is held the widest
// Ctrl form when that is wider.
qreal reservedWidth(bool cmdHeld);
// The centre of the badge's frame at the right end of the room a card keeps for it.
QPointF frameCenter(const QRectF &reserved);

struct Layout
{
    QRectF frame;
    QRectF capsule;
    // The paw; empty in the Ctrl form.
    QRectF symbol;
    QRectF text;
    QString label;
};

// The badge for card number `number` (1 to 9) in the frame centred at `center`; none for any
// other number (the tenth card on has no badge).
std::optional<Layout> layout(QPointF center, int number, bool cmdHeld);

// Paints a layout for the appearance. Each badge is painted once and kept: the first nine cards
// of every list show one, and its antialiased capsule is the costliest fill of a card.
void paint(QPainter &p, const Layout &layout, bool cmdHeld, Appearance appearance);
// Paints a layout without keeping it.
void paintInPlace(QPainter &p, const Layout &layout, bool cmdHeld, Appearance appearance);

} // namespace NumberBadge
} // namespace mopsel
