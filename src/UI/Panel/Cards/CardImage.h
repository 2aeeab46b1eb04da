// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

namespace mopsel {

// A picture a card paints, equal to another only when both are the same picture (QImage's cache
// key), never by comparing pixels. A card's painting is known by the value it is painted from,
// and that value is compared on every lookup of a kept painting: a pixel comparison there would
// cost more than the painting it spares, and a loader's new picture must count as new even when
// it looks the same. Used exactly like the QImage it is.
class CardImage final : public QImage
{
public:
    CardImage() = default;
    // Implicit, so that a QImage is assigned to a card's picture as before.
    CardImage(const QImage &image)
        : QImage(image)
    {
    }

    bool operator==(const CardImage &other) const { return cacheKey() == other.cacheKey(); }
};

// An icon a card paints, compared as CardImage compares pictures: QIcon has no equality of its
// own.
class CardIcon final : public QIcon
{
public:
    CardIcon() = default;
    CardIcon(const QIcon &icon)
        : QIcon(icon)
    {
    }

    bool operator==(const CardIcon &other) const { return cacheKey() == other.cacheKey(); }
};

} // namespace mopsel
