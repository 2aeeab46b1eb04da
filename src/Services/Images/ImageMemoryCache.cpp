// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Images/ImageMemoryCache.h"

namespace mopsel {

// Keeps the images in a hash and their keys in a list ordered by use, where each hash entry holds
// an iterator to its own list node. A lookup can therefore move its key to the recent end, and a
// removal unlink it, without searching the list. Hash, list and running cost must change together.
ImageMemoryCache::ImageMemoryCache(int countLimit, qint64 totalCostLimit)
    : m_countLimit(countLimit)
    , m_totalCostLimit(totalCostLimit)
{
}

std::optional<QImage> ImageMemoryCache::object(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    m_uses.splice(m_uses.end(), m_uses, it->use);
    return it->image;
}

void ImageMemoryCache::insert(const QString &key, const QImage &image, qint64 cost)
{
    // Takes the old entry's cost and list node out first, even when the new image is then refused.
    remove(key);
    if (cost > m_totalCostLimit)
        return;
    m_uses.push_back(key);
    m_entries.insert(key, Entry { image, cost, std::prev(m_uses.end()) });
    m_totalCost += cost;
    trim();
}

void ImageMemoryCache::remove(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_totalCost -= it->cost;
    m_uses.erase(it->use);
    m_entries.erase(it);
}

void ImageMemoryCache::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_totalCost = 0;
}

void ImageMemoryCache::trim()
{
    while (!m_uses.empty() && (count() > m_countLimit || m_totalCost > m_totalCostLimit))
        remove(QString(m_uses.front())); // a copy: removing erases the list's own string
}

} // namespace mopsel
