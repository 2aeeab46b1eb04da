// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/LinkImageMemoryCache.h"

namespace mopsel {

// Keeps images in a hash, with a list of names ordered by use. Each entry holds its list position,
// so a hit moves its name to the front without a search. Hash, list and total cost must change
// together, so replacing and trimming both go through remove().
LinkImageMemoryCache::LinkImageMemoryCache(int countLimit, qint64 costLimit)
    : m_countLimit(countLimit)
    , m_costLimit(costLimit)
{
}

QImage LinkImageMemoryCache::object(const QString &name)
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return {};
    m_recency.splice(m_recency.begin(), m_recency, found->recency);
    return found->image;
}

void LinkImageMemoryCache::insert(const QString &name, const QImage &image)
{
    if (image.isNull())
        return;
    remove(name);
    m_recency.push_front(name);
    const qint64 cost = approximateByteCost(image);
    m_entries.insert(name, Entry { image, cost, m_recency.begin() });
    m_totalCost += cost;
    trim();
}

void LinkImageMemoryCache::remove(const QString &name)
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return;
    m_totalCost -= found->cost;
    m_recency.erase(found->recency);
    m_entries.erase(found);
}

void LinkImageMemoryCache::clear()
{
    m_entries.clear();
    m_recency.clear();
    m_totalCost = 0;
}

void LinkImageMemoryCache::trim()
{
    // The name is copied because remove() erases the list node that holds it. An image above the
    // cost limit alone is dropped at once.
    while (!m_recency.empty() && (count() > m_countLimit || m_totalCost > m_costLimit))
        remove(QString(m_recency.back()));
}

} // namespace mopsel
