// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardLayerCache.h"

#include <algorithm>
#include <memory>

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
    m_keysOf.insert(key.id(), key);
    // The cache drops cards on its own, and a card it dropped may never be painted again: its
    // keys go once they outnumber the kept cards, so that a long session keeps no trail of them.
    if (m_keysOf.size() > 2 * m_layers.count() + 64) {
        for (auto it = m_keysOf.begin(); it != m_keysOf.end();)
            it = m_layers.contains(*it) ? std::next(it) : m_keysOf.erase(it);
    }
}

std::optional<QPixmap> CardLayerCache::takeOutdated(ItemId id, quint64 generation,
                                                    const QSize &pixels)
{
    std::optional<QPixmap> found;
    for (auto it = m_keysOf.find(id); it != m_keysOf.end() && it.key() == id;) {
        if (!m_layers.contains(*it)) {
            it = m_keysOf.erase(it);
            continue;
        }
        if (!found && it->generation < generation && m_layers.object(*it)->size() == pixels) {
            std::unique_ptr<QPixmap> taken(m_layers.take(*it));
            found = std::move(*taken);
            it = m_keysOf.erase(it);
            continue;
        }
        ++it;
    }
    return found;
}

void CardLayerCache::forget(ItemId id)
{
    m_keysOf.remove(id);
    const QList<Key> keys = m_layers.keys();
    for (const Key &key : keys) {
        if (key.id() == id)
            m_layers.remove(key);
    }
}

size_t qHash(const CardLayerCache::Key &key, size_t seed) noexcept
{
    const CardPaint &paint = key.paint;
    return qHashMulti(seed, paint.id.value, key.generation, paint.cell.width(), paint.cell.height(),
                      int(paint.appearance), int(paint.style), paint.selected, paint.hovered,
                      paint.caption.age);
}

} // namespace mopsel
