// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/CardGrid.h"

#include <algorithm>
#include <cmath>

#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Lists/GridPageIndicator.h"

namespace mopsel {

namespace {

// Lays cards out in a centred grid of fixed columns and keeps a page indicator over its trailing
// edge. The base list asks it for cells, content height and insertion lines in content
// coordinates, and reports scrolling back through scrollGeometryChanged, which feeds the
// indicator's progress. Offsets and the auto-scroll hook go to the drop geometry registry when
// there is one.
constexpr qreal gridWidth = CardGrid::columns * CardGrid::cardSide
    + (CardGrid::columns - 1) * CardGrid::spacing;

} // namespace

CardGrid::CardGrid(PanelSession &session, Services services, QWidget *parent)
    : CardListView(session, std::move(services), Qt::Vertical, cardSide, parent)
    , m_indicator(new GridPageIndicator(
          m_progress, indicatorTrack, indicatorWidth, indicatorMinThumb,
          [this] { return isMotionOn(); }, this))
{
    setFixedHeight(gridHeight);
    placeIndicator();
    // Must come last, and here rather than in the base constructor: it lays out through this
    // class's overrides and feeds m_progress.
    start();
}

CardGrid::~CardGrid() = default;

QSize CardGrid::sizeHint() const
{
    return { int(gridWidth + 2 * insetAcross), gridHeight };
}

QRectF CardGrid::cardCell(int position) const
{
    const int row = position / columns;
    const int column = position % columns;
    // The cards span 774 pixels, so a viewport of 801 leaves 13.5 at the left, floored to 13 to
    // keep cards on whole pixels. The inset is the least margin.
    const qreal left = std::max<qreal>(insetAcross, (viewport()->width() - gridWidth) / 2);
    return { std::floor(left) + column * pitch, insetAlong + row * pitch, cardSide, cardSide };
}

qreal CardGrid::contentExtentFor(int count) const
{
    if (count <= 0)
        return 0;
    const int rows = (count + columns - 1) / columns;
    // The last row has no gap below it, hence the spacing taken off: 4 cards make 2 rows, 2 * 262
    // + 16 - 12 = 528.
    return rows * pitch + 2 * insetAlong - spacing;
}

QRectF CardGrid::insertionLineCell(int index, int count) const
{
    if (count <= 0 || index < 0 || index > count)
        return {};
    // Each line stands in the middle of the gap before its card; the last one after the last
    // card.
    const bool after = index == count;
    const QRectF card = cardCell(after ? count - 1 : index);
    const qreal centre = after ? card.right() + spacing / 2 : card.left() - spacing / 2;
    return { centre - insertionLineWidth / 2, card.center().y() - insertionLineHeight / 2,
             insertionLineWidth, insertionLineHeight };
}

void CardGrid::publishScrollOffset(qreal offset)
{
    if (DropGeometry *registry = dropGeometry())
        registry->setGridScrollY(offset);
}

qreal CardGrid::publishedScrollOffset() const
{
    const DropGeometry *registry = dropGeometry();
    return registry ? registry->gridScrollY() : scrollMetrics().y;
}

void CardGrid::installScrollHook(std::function<void(qreal)> hook)
{
    if (DropGeometry *registry = dropGeometry())
        registry->setGridScrollBy(std::move(hook));
}

bool CardGrid::fadesEdges() const
{
    return m_userScrolled && isMotionOn();
}

void CardGrid::identityChanged()
{
    m_progress.reset();
    m_userScrolled = false;
}

void CardGrid::scrollGeometryChanged(qreal offset, qreal viewport, qreal content)
{
    // Stays set when the grid returns to its top; only identityChanged clears it.
    if (offset > 1)
        m_userScrolled = true;
    m_progress.update(offset, viewport, content);
}

void CardGrid::resizeEvent(QResizeEvent *event)
{
    CardListView::resizeEvent(event);
    placeIndicator();
}

void CardGrid::placeIndicator()
{
    // The indicator widget reaches beyond its bar by the glow margin, which is taken off to place
    // the bar itself.
    const int x = width() - int(indicatorInset) - int(indicatorWidth)
        - GridPageIndicator::glowMargin;
    const int y = (height() - int(indicatorTrack)) / 2 - GridPageIndicator::glowMargin;
    m_indicator->move(x, y);
    m_indicator->raise();
}

} // namespace mopsel
