// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Arrange/ArrangeCollectionView.h"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSettings>

#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Lays the cards out in a grid computed from the area and the number of cards, and picks how each
// new list reaches the screen. New lists and resizes both end in sync, which stores the area and
// count, has reportColumns compute m_params from them and applyInsets derive m_insets, and then
// updates the model. The cell, extent and insertion line geometry is worked out from these stored
// values, so they have to be renewed before the model changes. The drop registry, where there is
// one, is told the columns and the scroll offset and is given a way to scroll the grid.
bool compactCards(const AppSettings *settings)
{
    return !settings || settings->compactCards();
}

// Keeps the order given: ids 3, 1 and 7 become "3,1,7", and an empty list gives an empty string.
QString joined(const QList<ItemId> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const ItemId id : ids)
        parts.append(QString::number(id.value));
    return parts.join(u',');
}

} // namespace

ArrangeCollectionView::ArrangeCollectionView(PanelSession &session, Services services,
                                             const QSettings *defaults, QWidget *parent)
    : CardListView(session, services, Qt::Vertical, compactCards(services.settings) ? 187.5 : 210,
                   parent)
    , m_defaults(defaults)
{
    setObjectName(u"arrangeGrid"_s);
    cardModel().setNumbered(false);
    if (DropGeometry *registry = dropGeometry()) {
        registry->setArrangeCollectionView(this);
        registry->setGridScrollY(0);
    }
    // Called here and not left to the base constructor, where a virtual call would not yet reach
    // this class's overrides.
    start();
}

ArrangeCollectionView::~ArrangeCollectionView() = default;

// Narrows the lists to the stretch between the first and last difference, then tests whether it is
// shifted by one place. From 1,2,3,4 to 1,3,4,2 the stretch is 1 to 3 and the result {1, 3}; to
// 1,4,2,3 it is {3, 1}. Swapped neighbours fit both ways and are reported as the forward move.
std::optional<std::pair<int, int>> ArrangeCollectionView::singleMove(const QList<ItemId> &from,
                                                                     const QList<ItemId> &to)
{
    if (from.size() != to.size() || from.isEmpty())
        return std::nullopt;
    qsizetype lo = 0;
    while (lo < from.size() && from.at(lo) == to.at(lo))
        ++lo;
    if (lo == from.size())
        return std::nullopt;
    // Needs no lower bound: the lists differ at lo, so the loop stops there at the latest.
    qsizetype hi = from.size() - 1;
    while (from.at(hi) == to.at(hi))
        --hi;
    // Forward: the card at lo went to hi, the ones between moved up by one.
    bool forward = from.at(lo) == to.at(hi);
    for (qsizetype i = lo; forward && i < hi; ++i)
        forward = from.at(i + 1) == to.at(i);
    if (forward)
        return std::pair { int(lo), int(hi) };
    bool back = from.at(hi) == to.at(lo);
    for (qsizetype i = lo; back && i < hi; ++i)
        back = from.at(i) == to.at(i + 1);
    if (back)
        return std::pair { int(hi), int(lo) };
    return std::nullopt;
}

QString ArrangeCollectionView::logReason(SyncOutcome outcome)
{
    // A move is logged as "reload" too, although the cards glide.
    return outcome == SyncOutcome::refresh || outcome == SyncOutcome::relayout ? u"refresh"_s
                                                                               : u"reload"_s;
}

QSizeF ArrangeCollectionView::areaSize() const
{
    return QSizeF(viewport()->size());
}

void ArrangeCollectionView::applyList(const QString &key, const QList<ClipboardItem> &items)
{
    sync(items, areaSize(), key);
}

void ArrangeCollectionView::sync(const QList<ClipboardItem> &items, QSizeF size, const QString &key)
{
    // The cap comes before the comparison, so a change beyond the last shown card counts as the
    // same list.
    const QList<ClipboardItem> shown = items.mid(0, CardListModel::itemCap);
    const QList<ItemId> oldIds = ClipboardItem::idsOf(cardModel().items());
    const QList<ItemId> newIds = ClipboardItem::idsOf(shown);
    const bool sameIds = oldIds == newIds;
    // Kept for the comparison below, because reportColumns reads the new area and count from the
    // members.
    const QSizeF oldSize = m_available;
    m_available = size;
    m_count = int(shown.size());

    if (sameIds && size == oldSize) {
        // Worked out even for the same cards and size, as the compact setting also feeds the
        // metrics and may have changed.
        reportColumns();
        applyInsets();
        // Every shown card is painted again from its new state.
        cardModel().setItems(shown);
        m_lastOutcome = SyncOutcome::refresh;
    } else {
        reportColumns();
        applyInsets();
        if (sameIds) {
            cardModel().setItems(shown);
            m_lastOutcome = SyncOutcome::relayout;
        } else if (animateReorder(oldIds, newIds, shown)) {
            m_lastOutcome = SyncOutcome::move;
        } else {
            cardModel().resetItems(shown);
            m_lastOutcome = SyncOutcome::reload;
        }
        // applyInsets does this only when the insets change, but a new count or card side alters
        // the content's extent as well.
        updateGeometries();
    }
    // A new view, filter or sort shows its top, whether or not the cards changed.
    if (key != lastIdentityKey())
        returnToStart(key);
    viewport()->update();
    // Comes last, so the line shows the scroll offset after any return to the top.
    logState(logReason(m_lastOutcome));
}

// Returns false before touching the model, which leaves sync free to reset it instead.
bool ArrangeCollectionView::animateReorder(const QList<ItemId> &from, const QList<ItemId> &to,
                                           const QList<ClipboardItem> &items)
{
    if (from.size() != to.size() || from.isEmpty())
        return false;
    if (QSet<ItemId>(from.cbegin(), from.cend()) != QSet<ItemId>(to.cbegin(), to.cend()))
        return false;
    if (!singleMove(from, to))
        return false;
    // Has to be read before setItems, while the model still holds the old order; the glide starts
    // from these places.
    const QHash<ItemId, QPointF> before = restingPositions();
    cardModel().setItems(items);
    animateMovesFrom(before, moveDuration);
    return true;
}

qreal ArrangeCollectionView::cellSide() const
{
    // Until a usable width has arrived, the side is the one the constructor gave the base; without
    // settings the cards count as compact.
    if (m_available.width() > 1)
        return m_params.side;
    return compactCards(settings()) ? 187.5 : 210;
}

void ArrangeCollectionView::reportColumns()
{
    // An area without width keeps the last metrics instead of computing a grid from nothing.
    if (m_available.width() <= 1)
        return;
    m_params = ArrangeGridLayout::compute(m_available.width(), m_available.height(), m_count,
                                          compactCards(settings()));
    cardDelegate().setSide(m_params.side);
    if (DropGeometry *registry = dropGeometry())
        registry->setArrangeCols(m_params.columns);
}

void ArrangeCollectionView::applyInsets()
{
    if (m_available.width() <= 1)
        return;
    // Positive padding is used at the top and the bottom alike. Without it the bottom gets
    // overscrollInset, so the last row can be scrolled up clear of the edge.
    const qreal padding = m_params.topPadding;
    const QMarginsF wanted(ArrangeGridLayout::inset, padding + ArrangeGridLayout::inset,
                           ArrangeGridLayout::inset, padding > 0 ? padding : overscrollInset);
    // Unchanged insets end here, which spares a geometry update on a plain repaint.
    if (wanted == m_insets)
        return;
    m_insets = wanted;
    updateGeometries();
}

QRectF ArrangeCollectionView::cardCell(int position) const
{
    // At least one column, or the division below would fail on a zero. Cards fill row by row: with
    // 4 columns, position 6 lies in row 1, column 2.
    const int columns = std::max(1, m_params.columns);
    const qreal side = cellSide();
    const qreal pitch = side + ArrangeGridLayout::spacing;
    const int row = position / columns;
    const int column = position % columns;
    return { m_insets.left() + column * pitch, m_insets.top() + row * pitch, side, side };
}

qreal ArrangeCollectionView::contentExtentFor(int count) const
{
    if (count <= 0)
        return 0;
    const int columns = std::max(1, m_params.columns);
    // Rounds up, so a part-filled row counts: 9 cards in 4 columns make 3 rows, with 2 gaps
    // between them.
    const int rows = (count + columns - 1) / columns;
    const qreal side = cellSide();
    return m_insets.top() + rows * side + (rows - 1) * ArrangeGridLayout::spacing
        + m_insets.bottom();
}

QRectF ArrangeCollectionView::insertionLineCell(int index, int count) const
{
    if (count <= 0 || index < 0)
        return {};
    // Left of the card at the index, or right of the last card.
    const bool after = index >= count;
    // An index at or past the count takes the last card as its anchor. For a card of side 210 the
    // line is 174 high and runs from 10 to 6 to the left of the card; cards under 60 get the
    // minimum height of 24.
    const QRectF card = cardCell(after ? count - 1 : index);
    const qreal x = after ? card.right() + lineGap : card.left() - lineGap;
    const qreal height = std::max(card.height() - lineShortening, lineMinHeight);
    return { x - lineWidth / 2, card.center().y() - height / 2, lineWidth, height };
}

std::optional<QRect> ArrangeCollectionView::cellFrame(int index) const
{
    if (index < 0 || index >= cardModel().rowCount())
        return std::nullopt;
    // The viewport's position is added to turn viewport coordinates into this widget's.
    const QRect rect = cardRect(index).translated(viewport()->geometry().topLeft());
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

void ArrangeCollectionView::publishScrollOffset(qreal offset)
{
    if (DropGeometry *registry = dropGeometry())
        registry->setGridScrollY(offset);
}

qreal ArrangeCollectionView::publishedScrollOffset() const
{
    const DropGeometry *registry = dropGeometry();
    // The registry's value goes first; the view's own scroll position serves only when there is no
    // registry.
    return registry ? registry->gridScrollY() : scrollMetrics().y;
}

// The hook passed in is left unused; the registry gets one that scrolls without animation.
void ArrangeCollectionView::installScrollHook(std::function<void(qreal)>)
{
    // The arrange grid moves at once, from where it is, and stops at both ends.
    if (DropGeometry *registry = dropGeometry())
        registry->setGridScrollBy([view = QPointer<ArrangeCollectionView>(this)](qreal delta) {
            // The registry may keep the hook longer than the view lives; the guarded pointer then
            // makes it do nothing.
            if (view)
                view->scrollByAtOnce(delta);
        });
}

void ArrangeCollectionView::scrollByAtOnce(qreal delta)
{
    // With the offset at 100 and a maximum of 500, a delta of -150 ends at 0 and one of 450 at
    // 500.
    const qreal target = std::min(std::max<qreal>(delta + scrollOffset(), 0), maxScrollOffset());
    scrollToOffset(target, ScrollAnimation::none);
}

void ArrangeCollectionView::resizeEvent(QResizeEvent *event)
{
    CardListView::resizeEvent(event);
    // Passing the last key back keeps a resize from counting as a new view, so it does not jump to
    // the top.
    sync(cardModel().items(), areaSize(), lastIdentityKey());
}

void ArrangeCollectionView::logState(const QString &reason) const
{
    // Read at each call, so the log follows a change of the setting while the view is open.
    if (!m_defaults || !m_defaults->value(u"debugArrangeLog"_s).toBool())
        return;
    const QList<ClipboardItem> &items = cardModel().items();
    QList<ItemId> selected = store().selection().selectedIDs();
    // Sorted, so the same selection gives the same text in whatever order it was made.
    std::sort(selected.begin(), selected.end());
    QStringList cells;
    const int logged = std::min(int(items.size()), loggedCells);
    for (int i = 0; i < logged && window(); ++i) {
        const std::optional<QRect> frame = cellFrame(i);
        if (!frame)
            continue;
        const QPointF centre = QRectF(*frame).center();
        // Card centres in screen coordinates, written as x:y. A card without a frame is skipped,
        // so the cells need not line up with the ids.
        const QPoint screen = mapToGlobal(centre.toPoint());
        cells.append(QString::number(screen.x()) + u':' + QString::number(screen.y()));
    }
    // All ids are listed, but cells for the first loggedCells cards at most. Fractions are cut
    // off: a side of 187.5 reads 187.
    qCInfo(lcUi).noquote() << u"arrange state["_s + reason + u"]: n="_s
            + QString::number(items.size()) + u" ids=["_s + joined(ClipboardItem::idsOf(items))
            + u"] sel=["_s + joined(selected) + u"] cells=["_s + cells.join(u';') + u"] tab="_s
            + store().search().viewMode().key() + u" cvItems="_s
            + QString::number(cardModel().rowCount()) + u" cellSide="_s
            + QString::number(int(cellSide())) + u" scrollY="_s
            + QString::number(int(scrollOffset()));
}

} // namespace mopsel
