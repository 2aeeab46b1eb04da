// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ItemId.h"

class QWidget;

namespace mopsel {

class CardListView;

// What a tab does with cards dropped on it.
struct TabDropTarget
{
    // The category of a category tab; none for the History and Pinboard tabs.
    std::optional<CategoryId> categoryID;
    // False for History, true for Pinboard and the categories.
    bool acceptsItems = false;

    bool operator==(const TabDropTarget &) const = default;
};

// The geometry the panel's drop routing needs and the widgets cannot give it by a walk: which
// widget covers each tab pill, which card list shows each card, and the scroll offsets and
// scroll hooks of the scrolling areas (card grid, card strip, arrange grid, tab rail). Nothing in
// it is shown and nothing observes it: writing to it never repaints anything.
//
// A pill registers its own widget; a card list registers itself for every card it shows and
// answers the card's frame from its layout. Both are held by QPointer, so a destroyed widget
// simply reads as a dead anchor; dead anchors are pruned when their key registers again and by
// compactCardAnchors(). Hooks are overwritten by whichever area installed itself last and never
// cleared.
//
// Owned by the panel window (test windows own one of their own) and handed to the card lists,
// the pills, the drop routing and the key map. GUI thread only.
class DropGeometry final
{
public:
    // Scrolls an area by a signed distance in pixels along its axis (negative: toward the start).
    using ScrollHook = std::function<void(qreal delta)>;

    struct TabAnchorEntry
    {
        QPointer<QWidget> anchor;
        TabDropTarget target;
    };

    // The frames of the visible cards in a drop host, in list order.
    struct CardFrames
    {
        QList<QRect> frames;
        // Cards without a live frame.
        int missing = 0;
    };

    DropGeometry();
    ~DropGeometry();
    DropGeometry(const DropGeometry &) = delete;
    DropGeometry &operator=(const DropGeometry &) = delete;

    // `view` now shows the card of `id`: put first in the id's list, after dropping the id's
    // anchors that are gone, not shown, or `view` itself.
    void registerCardAnchor(ItemId id, CardListView &view);
    // `view` no longer shows `id`: removes it (and dead anchors) from the id's list; an emptied
    // list removes the id. An id never registered is left alone.
    void dropCardAnchor(ItemId id, const CardListView *view);
    // Keeps only anchors that exist and are shown; ids left without one are removed.
    void compactCardAnchors();
    // Per item id, the lists showing it, newest first.
    const QHash<ItemId, QList<QPointer<CardListView>>> &cardAnchors() const
    {
        return m_cardAnchors;
    }

    // A tab pill's widget for the tab `key` ("history", "pinboard", "cat-<id>"): appended after
    // dropping the key's entries whose widget is gone. Two or more live entries are logged.
    void registerTabAnchor(const QString &key, QWidget &view, TabDropTarget target);
    const QHash<QString, QList<TabAnchorEntry>> &tabAnchors() const { return m_tabAnchors; }

    // The widget's rectangle in the host's coordinates, when the widget exists, is shown, lies
    // in the host's window and is not empty.
    static std::optional<QRect> liveFrame(const QWidget *anchor, const QWidget &host);
    // The card's frame in the host: the first of its lists that gives a live frame.
    std::optional<QRect> cardFrame(ItemId id, const QWidget &host) const;
    // The live frames of the cards of `ids` (the visible list, in order). When none is found,
    // the "no card frames" warning is logged once, until a later call finds frames again.
    CardFrames cardFrames(const QList<ItemId> &ids, const QWidget &host, bool arrangeMode);
    // The tab whose live frame, grown by 4 pixels on every side, holds `point` (host
    // coordinates); entries of a category not in `categories` are skipped. Keys are tried in
    // order, each key's entries oldest first.
    std::optional<std::pair<QString, TabDropTarget>>
    hitTab(const QPoint &point, const QWidget &host, const QSet<CategoryId> &categories) const;

    // The arrange mode's list while it exists.
    QAbstractItemView *arrangeCollectionView() const { return m_arrangeCollectionView; }
    void setArrangeCollectionView(QAbstractItemView *view) { m_arrangeCollectionView = view; }

    qreal stripScrollX() const { return m_stripScrollX; }
    void setStripScrollX(qreal x) { m_stripScrollX = x; }
    const ScrollHook &stripScrollBy() const { return m_stripScrollBy; }
    void setStripScrollBy(ScrollHook hook) { m_stripScrollBy = std::move(hook); }

    qreal gridScrollY() const { return m_gridScrollY; }
    void setGridScrollY(qreal y) { m_gridScrollY = y; }
    const ScrollHook &gridScrollBy() const { return m_gridScrollBy; }
    void setGridScrollBy(ScrollHook hook) { m_gridScrollBy = std::move(hook); }

    qreal railScrollY() const { return m_railScrollY; }
    void setRailScrollY(qreal y) { m_railScrollY = y; }
    const ScrollHook &railScrollBy() const { return m_railScrollBy; }
    void setRailScrollBy(ScrollHook hook) { m_railScrollBy = std::move(hook); }

    // The arrange grid's column count as last laid out; readers use at least 1.
    int arrangeCols() const { return m_arrangeCols; }
    void setArrangeCols(int columns) { m_arrangeCols = columns; }

private:
    QHash<QString, QList<TabAnchorEntry>> m_tabAnchors;
    QHash<ItemId, QList<QPointer<CardListView>>> m_cardAnchors;
    QPointer<QAbstractItemView> m_arrangeCollectionView;
    qreal m_stripScrollX = 0;
    ScrollHook m_stripScrollBy;
    qreal m_gridScrollY = 0;
    ScrollHook m_gridScrollBy;
    qreal m_railScrollY = 0;
    ScrollHook m_railScrollBy;
    int m_arrangeCols = 1;
    // The "no card frames" warning was written and no frame has been found since.
    bool m_insertCandidatesMissing = false;
};

} // namespace mopsel
