// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QHash>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QPainter;

namespace mopsel {

// Keeps what every card of a list draws alike, painted once per look: under the content the
// shadow and the card's surface, over it the border. All cards of a list have one size, so a
// card painted for the first time takes both as blits instead of blurring, filling and stroking
// its outline again. A look is known by the card's place in its pixmap, the pixmap's size and
// device pixel ratio, and what the painting reads besides (style, appearance, hover, selection);
// the caller paints the two layers on a miss. GUI thread only.
class CardChrome final
{
public:
    struct Key
    {
        QRectF card;
        QSize pixels;
        qreal devicePixelRatio = 1;
        int style = 0;
        int appearance = 0;
        bool hovered = false;
        bool selected = false;
        bool flat = false;

        bool operator==(const Key &) const = default;
    };
    struct Layers
    {
        QPixmap under;
        QPixmap over;
    };
    using Paint = std::function<void(QPainter &)>;

    // The layers of `key`, painted by `paintUnder` and `paintOver` (onto transparent pixmaps of
    // `key.pixels` in logical coordinates) when none are kept.
    const Layers &layers(const Key &key, const Paint &paintUnder, const Paint &paintOver);

    void clear() { m_layers.clear(); }
    qsizetype count() const { return m_layers.size(); }

private:
    QHash<Key, Layers> m_layers;
};

size_t qHash(const CardChrome::Key &key, size_t seed = 0) noexcept;

} // namespace mopsel
