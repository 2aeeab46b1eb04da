// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardChrome.h"

#include <QHashFunctions>
#include <QPainter>

namespace mopsel {

namespace {

// A list shows a handful of looks (hover and selection in one or two styles); more means the
// cards' size or the screen changed, and the old ones are of no more use.
constexpr qsizetype keptLooks = 16;

QPixmap painted(const CardChrome::Key &key, const CardChrome::Paint &paint)
{
    QPixmap pixmap(key.pixels);
    pixmap.setDevicePixelRatio(key.devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter);
    return pixmap;
}

} // namespace

const CardChrome::Layers &CardChrome::layers(const Key &key, const Paint &paintUnder,
                                             const Paint &paintOver)
{
    if (const auto found = m_layers.constFind(key); found != m_layers.cend())
        return *found;
    if (m_layers.size() >= keptLooks)
        m_layers.clear();
    return *m_layers.insert(key, { painted(key, paintUnder), painted(key, paintOver) });
}

size_t qHash(const CardChrome::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.card.x(), key.card.y(), key.card.width(), key.card.height(),
                      key.pixels.width(), key.pixels.height(), key.devicePixelRatio, key.style,
                      key.appearance, key.hovered, key.selected, key.flat);
}

} // namespace mopsel
