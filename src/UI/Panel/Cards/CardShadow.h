// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QPixmap>
#include <QRectF>

#include "Core/Model/DynamicColor.h"

class QPainter;

namespace mopsel {

// The card's black drop shadow: none for cards under 250 pixels, deeper while the card is hovered
// (with hover effects on), softer and lighter in the light appearance. The blurred shape is drawn
// once per size and kept until the palette changes. GUI thread only.
class CardShadow final
{
public:
    struct Style
    {
        qreal opacity = 0;
        qreal radius = 0;
        qreal yOffset = 0;

        bool operator==(const Style &) const = default;
    };

    // The radius follows only the appearance and the offset only `elevated`.
    static Style style(Appearance appearance, bool elevated);
    // Small cards lie flat.
    static bool isFlat(qreal side) { return side < 250; }

    // Paints the shadow of a card with rounded corners under where the card will be drawn.
    void paint(QPainter &p, const QRectF &card, qreal cornerRadius, const Style &style);

    // Forgets every drawn shadow (the palette or the screen changed).
    void clear() { m_cache.clear(); }
    qsizetype cachedCount() const { return m_cache.size(); }

private:
    // The rectangle the shadow of `card` covers (the card grown by the blur, moved down).
    static QRectF shadowRect(const QRectF &card, const Style &style);

    QHash<QString, QPixmap> m_cache;
};

} // namespace mopsel
