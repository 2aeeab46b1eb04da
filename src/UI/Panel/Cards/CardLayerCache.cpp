// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardLayerCache.h"

#include <algorithm>

#include <QHashFunctions>

namespace mopsel {

CardLayerCache::CardLayerCache(qint64 budgetBytes)
    : m_layers(qsizetype(budgetBytes / 1024))
{
}

void CardLayerCache::insert(const Key &key, const QPixmap &layer)
{
    ++m_painted;
    // The cost is in kilobytes, so a large budget fits QCache's counter.
    const qint64 bytes = qint64(layer.width()) * layer.height() * 4;
    m_layers.insert(key, new QPixmap(layer), qsizetype(std::max<qint64>(1, bytes / 1024)));
}

void CardLayerCache::forget(ItemId id)
{
    const QList<Key> keys = m_layers.keys();
    for (const Key &key : keys) {
        if (key.id == id)
            m_layers.remove(key);
    }
}

size_t qHash(const CardLayerCache::Key &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.id.value, key.generation, key.cell.width(), key.cell.height(),
                      key.appearance, key.style, key.selected, key.hovered, key.age);
}

} // namespace mopsel
