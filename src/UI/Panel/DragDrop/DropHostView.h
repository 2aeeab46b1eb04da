// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "Core/Model/ItemId.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Arrange/ArrangeGridLayout.h"
#include "UI/Panel/Lists/DropGeometry.h"

class QMimeData;

namespace mopsel {

class ClipboardStore;
class Motion;
class PanelSession;

// The panel's central widget and the only one in it that accepts drops, so every drag over the
// panel reaches it. It tells three drags apart by the panel session's drag state (never by what the
// drag carries): a category pill reorders the categories live as it passes other category pills;
// the panel's own cards light the pill they hover, show the insertion line in the card list and
// scroll the list or the tab rail near their edges, and are pinned, filed or moved where they are
// dropped; anything from another program becomes new cards of the view shown.
//
// Tabs and cards are found through the drop geometry registry. Qt reports a drag only when the
// pointer moves, so while own cards rest in an edge band a 0.08 s timer repeats the scroll step
// (the throttle still paces it).
//
// Made by the panel controller around the root view; lives as long as the panel. GUI thread only.
class DropHostView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DropHostView)

public:
    struct Services
    {
        const AppSettings *settings = nullptr;
        const Motion *motion = nullptr;
        // None: no tab or card is ever found and nothing scrolls.
        DropGeometry *dropGeometry = nullptr;
    };
    using Clock = std::function<AutoScrollThrottle::Clock::time_point()>;

    // The scrolling area an edge band belongs to, and the signed step it scrolls by.
    enum class ScrollArea { grid, strip, rail };
    struct EdgeStep
    {
        ScrollArea area = ScrollArea::grid;
        qreal step = 0;
        bool operator==(const EdgeStep &) const = default;
    };

    static constexpr int edgeBand = 120;
    static constexpr qreal gridStep = 52;
    static constexpr qreal stripStep = 60;
    static constexpr qreal railStep = 40;
    // Left of this the window layout's pointer is over the tab rail.
    static constexpr int railEdge = 192;
    // The window layout's scrolling area: the lowest 528 pixels above a 4-pixel margin.
    static constexpr int windowScrollArea = 532;
    static constexpr int tabHitSlop = 4;
    static constexpr qreal aboveTopSlack = 24;

    DropHostView(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~DropHostView() override;

    // Tests set the auto-scroll's clock.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // While own cards rest in an edge band.
    bool isRestingInBand() const { return m_restTimer.isActive(); }

    // The hover step at `p` (this widget's coordinates): the operation the drag is answered.
    Qt::DropAction hover(const QPoint &p);
    // The drag left the panel: no tab lit, no insertion line.
    void leave();

    // The tab whose frame, grown by 4 on every side, holds `p`; deleted categories never.
    std::optional<std::pair<QString, TabDropTarget>> hitTab(const QPoint &p) const;
    // The place in the visible list a drop at `p` goes to; none while the list is searched,
    // filtered or sorted.
    std::optional<int> insertIndex(const QPoint &p);
    // The pure rule: the number of cards before the cursor (rows above it and cards left of it in
    // its row), at most `total`; none with no card or the cursor more than 24 above the top.
    static std::optional<int> insertionIndex(const QPoint &cursor, const QList<QRect> &cards,
                                             int total);
    // The area and step of `p`'s edge band in a host of `size`; none outside every band.
    static std::optional<EdgeStep> edgeStep(const QPoint &p, QSize size, bool arrangeMode,
                                            PanelLayoutMode layout);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The drop at `p`: whether it was taken.
    bool performDrop(const QPoint &p, const QMimeData &mime);
    void autoScroll(const QPoint &p);
    // The dragged group: the dragged ids, else the pressed card, else none.
    QList<ItemId> draggedIDs() const;

    void setTabHighlight(const std::optional<QString> &key);
    void setIndicator(std::optional<int> index);
    void clearDragState();
    void logMiss(const QPoint &p) const;

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    Clock m_clock;
    AutoScrollThrottle m_throttle;
    QTimer m_restTimer;
    QPoint m_restPoint;
    // The line about frames read from the arrange list is written once per run.
    bool m_loggedSystemFrames = false;
};

} // namespace mopsel
