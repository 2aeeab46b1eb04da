// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QTimer>

#include "UI/Panel/Lists/CardListView.h"
#include "UI/Panel/Lists/StripGeometry.h"

namespace mopsel {

// The classic layout's single row of cards: the shared card list laid out sideways
// (StripGeometry: squares of 250 or 280 with compact cards on or off, 8 above and below, a
// leading gap and a trailing gap after each card), scrolled without scroll bars. The cursor card
// is brought into view one gap from the edge it was cut by; a shown insertion line widens its
// slot by 4 (springing open and shut while motion is on), so the following cards move; cards cut
// by an edge fade while motion is on. It publishes stripScrollX and the stripScrollBy hook in the
// drop geometry registry.
//
// Made by the panel's root view for the classic layout (test windows make their own). GUI thread
// only.
class CardStrip final : public CardListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardStrip)

public:
    CardStrip(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~CardStrip() override;

    // The gap after every card (also the margin kept around the cursor card) and the space
    // before the first one.
    void setGaps(qreal gap, qreal leadingGap);
    // The layout now, the insertion line's slot included.
    StripGeometry layout() const;

protected:
    QRectF cardCell(int position) const override;
    qreal contentExtentFor(int count) const override;
    qreal selectionMargin() const override { return m_gap; }
    QRectF insertionLineCell(int index, int count) const override;
    void publishScrollOffset(qreal offset) override;
    qreal publishedScrollOffset() const override;
    void installScrollHook(std::function<void(qreal)> hook) override;
    bool fadesEdges() const override { return isMotionOn(); }

private:
    StripGeometry layoutFor(int count) const;
    void followSide();
    void followDropIndicator();

    qreal m_side;
    qreal m_gap = 0;
    qreal m_leadingGap = 0;
    // The line whose slot pushes the cards: the one shown, or the last one while it closes.
    std::optional<int> m_slotIndex;
    // Takes the scroll range in once a closing line's slot is gone.
    QTimer m_slotClosed;
};

} // namespace mopsel
