// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <list>

#include <QHash>
#include <QImage>
#include <QString>

namespace mopsel {

// Decoded link previews and favicons by entry name, bounded by a count and a total byte cost;
// the least recently used entries leave first. GUI thread.
class LinkImageMemoryCache
{
public:
    LinkImageMemoryCache(int countLimit, qint64 costLimit);

    // A null image when the entry is absent; a hit makes the entry the most recent.
    QImage object(const QString &name);
    bool contains(const QString &name) const { return m_entries.contains(name); }
    void insert(const QString &name, const QImage &image);
    void remove(const QString &name);
    void clear();

    int count() const { return int(m_entries.size()); }
    qint64 totalCost() const { return m_totalCost; }

    static qint64 approximateByteCost(const QImage &image) { return image.sizeInBytes(); }

private:
    struct Entry
    {
        QImage image;
        qint64 cost = 0;
        std::list<QString>::iterator recency;
    };

    void trim();

    int m_countLimit;
    qint64 m_costLimit;
    qint64 m_totalCost = 0;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_recency; // most recent first
};

} // namespace mopsel
