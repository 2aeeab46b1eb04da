// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <list>
#include <optional>

#include <QHash>
#include <QImage>
#include <QString>

namespace mopsel {

// Decoded images in memory, bounded both by the number of entries and by their total cost
// (approximate pixel bytes). When either bound is passed, the least recently used entries go
// first. GUI thread only.
class ImageMemoryCache
{
public:
    ImageMemoryCache(int countLimit, qint64 totalCostLimit);

    // The entry, now the most recently used; nothing when it is not cached.
    std::optional<QImage> object(const QString &key);
    bool contains(const QString &key) const { return m_entries.contains(key); }
    // Stores or replaces the entry. An entry costing more than the whole limit is not kept.
    void insert(const QString &key, const QImage &image, qint64 cost);
    void remove(const QString &key);
    void clear();

    int count() const { return int(m_entries.size()); }
    qint64 totalCost() const { return m_totalCost; }

private:
    struct Entry
    {
        QImage image;
        qint64 cost = 0;
        std::list<QString>::iterator use;
    };

    void trim();

    int m_countLimit;
    qint64 m_totalCostLimit;
    qint64 m_totalCost = 0;
    std::list<QString> m_uses; // least recently used first
    QHash<QString, Entry> m_entries;
};

} // namespace mopsel
