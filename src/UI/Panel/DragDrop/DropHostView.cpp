// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/DragDrop/DropHostView.h"

#include <algorithm>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSet>

#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Session/PanelSession.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel {

namespace {

// Takes the drags that pass over the panel and turns them into new orders, categories, pins or new
// items. Each enter or move event goes through hover(), which tells a dragged category, content of
// another program and a dragged card apart by the session's dragging ids, and updates the
// highlight, the insertion line and the scrolling. performDrop() makes the same distinction again
// at release and changes the store. The session says what is dragged, the store's UI state holds
// what is shown for it, and the optional drop geometry finds tabs and cards. Without that geometry
// no tab is hit.
QString flag(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// A frame at 10, 20 of 100 by 50 reads "(10,20,100x50)".
QString frameText(const std::optional<QRect> &frame)
{
    if (!frame)
        return u"nil"_s;
    return u'(' + QString::number(frame->x()) + u',' + QString::number(frame->y()) + u','
        + QString::number(frame->width()) + u'x' + QString::number(frame->height()) + u')';
}

// Answers a drag with `action`, or with what it proposes when it does not offer that.
void answer(QDropEvent &event, Qt::DropAction action)
{
    if (event.possibleActions() & action)
        event.setDropAction(action);
    else
        event.setDropAction(event.proposedAction());
    event.accept();
}

} // namespace

DropHostView::DropHostView(PanelSession &session, Services services, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(services)
    , m_clock([] { return AutoScrollThrottle::Clock::now(); })
{
    setObjectName(u"dropHost"_s);
    setAcceptDrops(true);
    // The same interval as the throttle's, which the ticks have to pass as well.
    m_restTimer.setInterval(AutoScrollThrottle::interval);
    connect(&m_restTimer, &QTimer::timeout, this, [this] {
        // The drag can end without a leave event arriving here; the next tick notices and stops
        // the timer.
        if (!m_session.draggingItemID() || m_session.draggingCategoryID()) {
            m_restTimer.stop();
            return;
        }
        autoScroll(m_restPoint);
    });
}

DropHostView::~DropHostView() = default;

// The list of a multiple selection goes before the single id; empty when no card is dragged.
QList<ItemId> DropHostView::draggedIDs() const
{
    if (!m_session.draggingItemIDs().isEmpty())
        return m_session.draggingItemIDs();
    if (const std::optional<ItemId> id = m_session.draggingItemID())
        return { *id };
    return {};
}

// Runs on every enter and move, so it has to bear being repeated at the same point. The category
// is tested first, and the action returned is only what this side would like: answer() settles it
// with the source.
Qt::DropAction DropHostView::hover(const QPoint &p)
{
    if (const std::optional<CategoryId> dragged = m_session.draggingCategoryID()) {
        const auto hit = hitTab(p);
        // Categories change places while the pill is still moving, so the drop itself has nothing
        // left to do. Over its own tab, or one without a category, nothing happens.
        if (hit && hit->second.categoryID && *hit->second.categoryID != *dragged)
            m_store.boards().reorderCategory(
                { .draggedID = *dragged, .over = *hit->second.categoryID });
        return Qt::MoveAction;
    }
    // Content of another program: no highlight, no line, no scrolling.
    if (!m_session.draggingItemID())
        return Qt::CopyAction;

    PanelUIState &ui = m_store.ui();
    ui.setDropTargetingSeen(true);
    if (const auto hit = hitTab(p)) {
        // A tab that takes no cards gets no highlight, but it still hides the insertion line and
        // stops the scrolling.
        setTabHighlight(hit->second.acceptsItems ? std::optional(hit->first) : std::nullopt);
        setIndicator(std::nullopt);
        m_restTimer.stop();
    } else {
        setTabHighlight(std::nullopt);
        autoScroll(p);
        setIndicator(insertIndex(p));
    }
    return Qt::MoveAction;
}

// Returns whether anything was taken. The drag state of a card is cleared in either case, and only
// after the ids have been read from it.
bool DropHostView::performDrop(const QPoint &p, const QMimeData &mime)
{
    // Stopped before anything else, or the list would go on scrolling after the release.
    m_restTimer.stop();
    if (m_session.draggingCategoryID()) {
        // The categories were reordered while the pill moved.
        m_session.setDraggingCategoryID(std::nullopt);
        return true;
    }
    if (!m_session.draggingItemID())
        return m_store.handleExternalDrop(mime) > 0;

    bool taken = false;
    const auto hit = hitTab(p);
    if (hit && hit->second.acceptsItems) {
        const QList<ItemId> ids = draggedIDs();
        // A tab that takes cards but names no category stands for the pinboard.
        if (hit->second.categoryID)
            m_store.boards().categorizeBatch(ids, *hit->second.categoryID);
        else
            m_store.boards().pinBatch(ids);
        taken = true;
    } else if (const std::optional<int> index = insertIndex(p)) {
        m_store.pins().moveDragged(m_session.draggedGroup(), *index);
        taken = true;
    } else {
        logMiss(p);
    }
    clearDragState();
    return taken;
}

// Clears only what is shown. The session keeps its dragging ids, so the same drag can come back
// and go on.
void DropHostView::leave()
{
    m_restTimer.stop();
    setTabHighlight(std::nullopt);
    setIndicator(std::nullopt);
}

// Ends a card drag in both places: what is dragged in the session, what is shown in the UI state.
void DropHostView::clearDragState()
{
    m_session.setDraggingItemID(std::nullopt);
    m_session.setDraggingItemIDs({});
    setIndicator(std::nullopt);
    setTabHighlight(std::nullopt);
}

std::optional<std::pair<QString, TabDropTarget>> DropHostView::hitTab(const QPoint &p) const
{
    if (!m_services.dropGeometry)
        return std::nullopt;
    // Rebuilt at each call from the categories the store holds at this moment.
    QSet<CategoryId> categories;
    for (const Category &category : m_store.boards().categories())
        categories.insert(category.id);
    return m_services.dropGeometry->hitTab(p, *this, categories);
}

// Counts the cards that come before the cursor in reading order: those in rows that end above it,
// and those in its own row whose centre is left of it. With three cards of 100 by 100 at x 0, 110
// and 220, a cursor at (170, 50) has passed the centres 50 and 160, giving 2. In a second row
// starting at y 110, (10, 150) gives 3, the whole first row. The order of the frames does not
// matter.
std::optional<int> DropHostView::insertionIndex(const QPoint &cursor, const QList<QRect> &cards,
                                                int total)
{
    if (cards.isEmpty())
        return std::nullopt;
    qreal top = QRectF(cards.front()).top();
    for (const QRect &card : cards)
        top = std::min<qreal>(top, card.top());
    const qreal x = cursor.x();
    const qreal y = cursor.y();
    // Too far above the topmost card means no position, not the first one.
    if (y < top - aboveTopSlack)
        return std::nullopt;
    int before = 0;
    for (const QRect &rect : cards) {
        // As a QRectF the bottom is top plus height; QRect's own bottom() is one less.
        const QRectF card(rect);
        if (card.bottom() < y || (card.top() <= y && y <= card.bottom() && card.center().x() < x))
            ++before;
    }
    return std::min(before, total);
}

// Finds where a card dropped at this point would go, for both the insertion line and the drop. No
// value means that there is no place for it. Frames come from the arrange view when it is showing
// in this window, otherwise from the registered card anchors.
std::optional<int> DropHostView::insertIndex(const QPoint &p)
{
    SearchModel &search = m_store.search();
    // A new order is only taken in the list as stored.
    if (search.sortOption() != SortOption::defaultOrder || !search.searchText().isEmpty()
        || search.typeFilter())
        return std::nullopt;
    const FilteredItems items = search.filtered();
    // Capped like the card list, so no position beyond the cards it can show is offered.
    const int total = int(std::min<qsizetype>(items.size(), CardListModel::itemCap));
    // An empty list needs no frames: the card becomes its first.
    if (items.isEmpty())
        return 0;
    DropGeometry *registry = m_services.dropGeometry;
    if (!registry)
        return std::nullopt;

    QList<QRect> frames;
    int missing = 0;
    auto *arrange = qobject_cast<ArrangeCollectionView *>(registry->arrangeCollectionView());
    if (arrange && arrange->isVisible() && arrange->window() == window()
        && arrange->cardModel().rowCount() > 0) {
        // The view's model and the filtered list can differ in length; only rows present in both
        // are asked for.
        const int shown = std::min(total, arrange->cardModel().rowCount());
        for (int i = 0; i < shown; ++i) {
            const std::optional<QRect> frame = arrange->cellFrame(i);
            if (!frame) {
                ++missing;
                continue;
            }
            // The two widgets need not contain one another, so the point goes by way of the window
            // they share. The check for the same window above is what makes this mapping valid.
            const QPoint topLeft = mapFrom(window(), arrange->mapTo(window(), frame->topLeft()));
            frames.append(QRect(topLeft, frame->size()));
        }
        // Logged once per view, not on every move.
        if (!frames.isEmpty() && !m_loggedSystemFrames) {
            m_loggedSystemFrames = true;
            qCInfo(lcUi).noquote() << u"insert: frames from NSCollectionView (items="_s
                    + QString::number(total) + u" missing="_s + QString::number(missing) + u')';
        }
    }
    // Also reached when the arrange view is showing but gave no frame for any row.
    if (frames.isEmpty()) {
        QList<ItemId> ids;
        ids.reserve(total);
        for (int i = 0; i < total; ++i)
            ids.append(items.at(i).id);
        const DropGeometry::CardFrames found
            = registry->cardFrames(ids, *this, m_store.ui().arrangeMode());
        if (found.frames.isEmpty())
            return std::nullopt;
        frames = found.frames;
        missing = found.missing;
    }

    const std::optional<int> index = insertionIndex(p, frames, total);
    const std::optional<int> shownIndex = m_store.ui().dropIndicatorIndex();
    // The shown index is still the previous one here, as hover() stores the new one only
    // afterwards. A log line is therefore written when the position changes, not on each move.
    if (index != shownIndex) {
        const auto text
            = [](std::optional<int> value) { return value ? QString::number(*value) : u"nil"_s; };
        QStringList spans;
        spans.reserve(frames.size());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QRectF frame(frames.at(i));
            spans.append(QString::number(i) + u":["_s + QString::number(int(frame.left())) + u'-'
                         + QString::number(int(frame.right())) + u']');
        }
        qCInfo(lcUi).noquote() << u"insert: cursor=("_s + QString::number(p.x()) + u','
                + QString::number(p.y()) + u") → "_s + text(index) + u" (was "_s + text(shownIndex)
                + u") cards="_s + QString::number(frames.size()) + u" missing="_s
                + QString::number(missing) + u" | "_s + spans.join(u' ');
    }
    return index;
}

// Says which area to scroll and by how much, or nothing away from the edges. Arrange mode is
// tested first and scrolls up and down in either layout; the classic strip scrolls sideways.
// Otherwise the scrolling part is the lowest windowScrollArea of the height, where x decides
// between rail and grid. Negative steps lead towards the start. Where two edge bands overlap, the
// one at the start wins.
std::optional<DropHostView::EdgeStep>
DropHostView::edgeStep(const QPoint &p, QSize size, bool arrangeMode, PanelLayoutMode layout)
{
    const int w = size.width();
    const int h = size.height();
    if (arrangeMode) {
        if (p.y() < edgeBand)
            return EdgeStep { ScrollArea::grid, -gridStep };
        if (p.y() > h - edgeBand)
            return EdgeStep { ScrollArea::grid, gridStep };
        return std::nullopt;
    }
    if (layout == PanelLayoutMode::classic) {
        if (p.x() < edgeBand)
            return EdgeStep { ScrollArea::strip, -stripStep };
        if (p.x() > w - edgeBand)
            return EdgeStep { ScrollArea::strip, stripStep };
        return std::nullopt;
    }
    // The band for scrolling up lies just below this line, not at the top of the widget; at or
    // above the line nothing scrolls.
    const int gridTop = h - windowScrollArea;
    const bool overRail = p.x() < railEdge;
    const ScrollArea area = overRail ? ScrollArea::rail : ScrollArea::grid;
    const qreal step = overRail ? railStep : gridStep;
    if (p.y() > gridTop && p.y() < gridTop + edgeBand)
        return EdgeStep { area, -step };
    if (p.y() > gridTop && p.y() > h - edgeBand)
        return EdgeStep { area, step };
    return std::nullopt;
}

// Called both by pointer moves and by the rest timer, which pass the same throttle, so moving the
// pointer about does not speed up the scrolling. Away from the edges it stops the timer.
void DropHostView::autoScroll(const QPoint &p)
{
    const PanelLayoutMode layout = m_services.settings ? m_services.settings->panelLayoutMode()
                                                       : PanelLayoutMode::mopselWindow;
    const std::optional<EdgeStep> step = edgeStep(p, size(), m_store.ui().arrangeMode(), layout);
    if (!step) {
        m_restTimer.stop();
        return;
    }
    // Qt reports no move while the pointer rests: the timer repeats the step meanwhile.
    m_restPoint = p;
    // Not restarted while active: a steady stream of moves would keep putting off its next tick.
    if (!m_restTimer.isActive())
        m_restTimer.start();
    // Comes after the rest point is stored, so a move that is turned away here still tells the
    // timer where the pointer is.
    if (!m_throttle.take(m_clock()))
        return;
    DropGeometry *registry = m_services.dropGeometry;
    if (!registry)
        return;
    const DropGeometry::ScrollHook &hook = step->area == ScrollArea::grid ? registry->gridScrollBy()
        : step->area == ScrollArea::strip ? registry->stripScrollBy()
                                          : registry->railScrollBy();
    // An area that has set no hook does not scroll.
    if (hook)
        hook(step->step);
}

// Writes only a changed key, so a row of moves over one tab sets the state once. setIndicator()
// does the same for the insertion line.
void DropHostView::setTabHighlight(const std::optional<QString> &key)
{
    if (m_store.ui().targetedTabKey() != key)
        m_store.ui().setTargetedTabKey(key);
}

void DropHostView::setIndicator(std::optional<int> index)
{
    if (m_store.ui().dropIndicatorIndex() != index)
        m_store.ui().setDropIndicatorIndex(index);
}

// Records why a card drop found no target: the point, the mode and sort order, how many registered
// cards have a frame right now, and the frames of every tab. It changes nothing.
void DropHostView::logMiss(const QPoint &p) const
{
    const DropGeometry *registry = m_services.dropGeometry;
    int live = 0;
    int registered = 0;
    QStringList parts;
    qsizetype tabKeys = 0;
    if (registry) {
        registered = int(registry->cardAnchors().size());
        for (auto it = registry->cardAnchors().cbegin(); it != registry->cardAnchors().cend();
             ++it) {
            // A registered card without a frame at this moment counts as registered but not live,
            // as in "3/5".
            if (registry->cardFrame(it.key(), *this))
                ++live;
        }
        tabKeys = registry->tabAnchors().size();
        for (auto it = registry->tabAnchors().cbegin(); it != registry->tabAnchors().cend(); ++it) {
            QStringList frames;
            for (const DropGeometry::TabAnchorEntry &entry : it.value())
                frames.append(frameText(DropGeometry::liveFrame(entry.anchor, *this)));
            parts.append(it.key() + u"=["_s + frames.join(u' ') + u']');
        }
        // Sorted by key, so that two log lines can be compared.
        std::sort(parts.begin(), parts.end());
    }
    qCInfo(lcUi).noquote() << u"drop miss: p=("_s + QString::number(p.x()) + u','
            + QString::number(p.y()) + u") arrange="_s + flag(m_store.ui().arrangeMode())
            + u" sort="_s + toStorageString(m_store.search().sortOption()).toString() + u" cards="_s
            + QString::number(live) + u'/' + QString::number(registered) + u" tabs["_s
            + QString::number(tabKeys) + u"]: "_s + parts.join(u' ');
}

void DropHostView::dragEnterEvent(QDragEnterEvent *event)
{
    answer(*event, hover(event->position().toPoint()));
}

void DropHostView::dragMoveEvent(QDragMoveEvent *event)
{
    answer(*event, hover(event->position().toPoint()));
}

void DropHostView::dragLeaveEvent(QDragLeaveEvent *event)
{
    leave();
    event->accept();
}

void DropHostView::dropEvent(QDropEvent *event)
{
    // Read before the drop, because performDrop() clears the ids it depends on.
    const bool own = m_session.draggingItemID() || m_session.draggingCategoryID();
    if (!performDrop(event->position().toPoint(), *event->mimeData())) {
        // Tells the source that nothing was taken.
        event->ignore();
        return;
    }
    // Content of another program is copied, so its source has no reason to remove the original;
    // the panel's own cards and categories are moved.
    answer(*event, own ? Qt::MoveAction : Qt::CopyAction);
}

} // namespace mopsel
