// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QCache>
#include <QMultiHash>
#include <QPixmap>
#include <QSize>

#include "Core/Model/ItemId.h"
#include "UI/Panel/Cards/CardPaint.h"

namespace mopsel {

// Keeps whole painted cards (shadow, shape, face, caption and border) as pixmaps, so that a card
// repainted while the list scrolls, another card is hovered or the lift animates is one blit. A
// card is known by the value it is painted from (CardPaint) and its item's and view state's
// generation (CardStateCache): any difference gives a new pixmap, so a kept card is never shown
// stale. The least recently drawn are dropped beyond the byte budget. GUI thread only.
class CardLayerCache final
{
public:
    static constexpr qint64 defaultBudgetBytes = qint64(64) * 1024 * 1024;

    struct Key
    {
        // First, as it tells nearly every two keys apart at once.
        quint64 generation = 0;
        CardPaint paint;

        ItemId id() const { return paint.id; }
        bool operator==(const Key &) const = default;
    };

    explicit CardLayerCache(qint64 budgetBytes = defaultBudgetBytes);

    // The kept card, or null.
    const QPixmap *find(const Key &key) const { return m_layers.object(key); }
    void insert(const Key &key, const QPixmap &layer);
    // Takes out a kept card of `id` that can never be shown again (painted under a generation
    // older than `generation`) and is `pixels` large, so that its new painting reuses the memory
    // instead of touching new pages.
    std::optional<QPixmap> takeOutdated(ItemId id, quint64 generation, const QSize &pixels);
    // Drops the cards of an item that left the list.
    void forget(ItemId id);
    void clear()
    {
        m_layers.clear();
        m_keysOf.clear();
    }
    qsizetype count() const { return m_layers.count(); }
    // The keys remembered to find a card's outdated paintings.
    qsizetype keyCount() const { return m_keysOf.size(); }
    // How many cards were painted into pixmaps since the cache was made.
    qint64 paintedCount() const { return m_painted; }

private:
    QCache<Key, QPixmap> m_layers;
    // The keys inserted for each card; the cache may have dropped some since.
    QMultiHash<ItemId, Key> m_keysOf;
    qint64 m_painted = 0;
};

size_t qHash(const CardLayerCache::Key &key, size_t seed = 0) noexcept;

} // namespace mopsel
