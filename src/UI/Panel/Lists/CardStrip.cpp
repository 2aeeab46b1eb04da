// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/CardStrip.h"

#include "Core/Panel/PanelUIState.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/SpringEasing.h"

namespace mopsel {

namespace {

// Supplies a shared card list with the geometry of one horizontal row, treating cards as compact
// when there are no settings. Card cells, content width and the insertion line come from a layout
// value built afresh from the card side, the gaps and a slot index. Changes to these inputs are
// followed by a geometry update and a repaint. The slot index outlives the drop indicator until a
// timer fires, so a slot can close gradually.
bool compactCards(const AppSettings *settings)
{
    return !settings || settings->compactCards();
}

} // namespace

CardStrip::CardStrip(PanelSession &session, Services services, QWidget *parent)
    : CardListView(session, services, Qt::Horizontal,
                   CardMetrics::cardSide(compactCards(services.settings)), parent)
    , m_side(CardMetrics::cardSide(compactCards(services.settings)))
{
    connect(&this->store().ui(), &PanelUIState::dropIndicatorIndexChanged, this,
            &CardStrip::followDropIndicator);
    if (services.settings)
        connect(services.settings, &AppSettings::compactCardsChanged, this, &CardStrip::followSide);
    m_slotClosed.setSingleShot(true);
    m_slotClosed.setInterval(SpringEasing::duration(lineSpringResponse));
    connect(&m_slotClosed, &QTimer::timeout, this, [this] {
        if (!this->store().ui().dropIndicatorIndex())
            m_slotIndex.reset();
        updateGeometries();
        viewport()->update();
    });
    // An indicator may already be set when the strip is made, and no change signal would announce
    // it.
    m_slotIndex = this->store().ui().dropIndicatorIndex();
    followSide();
    // Comes last, once the fields read by the overrides are set; during the base constructor,
    // virtual calls would not reach them.
    start();
}

CardStrip::~CardStrip() = default;

void CardStrip::setGaps(qreal gap, qreal leadingGap)
{
    m_gap = gap;
    m_leadingGap = leadingGap;
    updateGeometries();
    viewport()->update();
}

void CardStrip::followSide()
{
    const bool compact = compactCards(settings());
    m_side = CardMetrics::cardSide(compact);
    cardDelegate().setSide(m_side);
    setFixedHeight(StripGeometry::height(compact));
    updateGeometries();
    viewport()->update();
}

StripGeometry CardStrip::layoutFor(int count) const
{
    StripGeometry geometry { .side = m_side, .gap = m_gap, .leadingGap = m_leadingGap,
                             .count = count, .lineIndex = std::nullopt };
    // An index equal to the count is the place after the last card: with 3 cards, 0 to 3 get a
    // slot and 4 gets none. The check also covers an index left over from a longer list.
    if (m_slotIndex && *m_slotIndex >= 0 && *m_slotIndex <= count) {
        geometry.lineIndex = m_slotIndex;
        // The slot opens and closes with the line.
        geometry.lineGrowth = insertionLineOpacity(*m_slotIndex);
    }
    return geometry;
}

StripGeometry CardStrip::layout() const
{
    return layoutFor(cardModel().rowCount());
}

QRectF CardStrip::cardCell(int position) const
{
    return layout().cardRect(position);
}

qreal CardStrip::contentExtentFor(int count) const
{
    return layoutFor(count).contentWidth();
}

QRectF CardStrip::insertionLineCell(int index, int count) const
{
    const StripGeometry geometry = layoutFor(count);
    // Without a slot the line index is empty and equals no number, so the result is an empty
    // rectangle.
    return index == geometry.lineIndex ? geometry.lineRect(index) : QRectF();
}

void CardStrip::followDropIndicator()
{
    // Runs after the shared list started the line's spring.
    if (const std::optional<int> index = store().ui().dropIndicatorIndex()) {
        // A line shown again while the last one closes cancels the pending cleanup.
        m_slotClosed.stop();
        m_slotIndex = index;
    } else if (m_slotIndex) {
        // The index is kept for now: after a line at 2 is withdrawn, the layout still has its slot
        // at 2, sized by the line's fading opacity, until the timer clears it.
        m_slotClosed.start();
    }
    updateGeometries();
    viewport()->update();
}

void CardStrip::publishScrollOffset(qreal offset)
{
    if (DropGeometry *registry = dropGeometry())
        registry->setStripScrollX(offset);
}

qreal CardStrip::publishedScrollOffset() const
{
    const DropGeometry *registry = dropGeometry();
    // Without a registry the list's own scroll position stands in.
    return registry ? registry->stripScrollX() : scrollMetrics().x;
}

void CardStrip::installScrollHook(std::function<void(qreal)> hook)
{
    if (DropGeometry *registry = dropGeometry())
        registry->setStripScrollBy(std::move(hook));
}

} // namespace mopsel
