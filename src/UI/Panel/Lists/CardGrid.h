// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Panel/Lists/CardListView.h"
#include "UI/Panel/Lists/GridScrollProgress.h"

namespace mopsel {

class GridPageIndicator;

// The card list of the panel's window layout: the first 150 cards of the filtered list in three
// fixed columns of 250-pixel cards, 12 apart across and down, inset 12 left and right and 8 at
// top and bottom, centred across, exactly two rows (528 pixels) high, scrolling vertically. It
// feeds its page indicator (drawn over its trailing edge) and publishes gridScrollY and the
// gridScrollBy hook in the drop geometry registry. Cards fade at the scroll edges once the grid
// has left its top since the last change of view, while motion is on.
//
// Made by the panel's root view for the window layout (test windows make their own). GUI thread
// only.
class CardGrid final : public CardListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardGrid)

public:
    static constexpr qreal cardSide = 250;
    static constexpr int columns = 3;
    static constexpr qreal spacing = 12;
    static constexpr qreal pitch = cardSide + spacing;
    static constexpr qreal insetAcross = 12;
    static constexpr qreal insetAlong = 8;
    static constexpr int gridHeight = 528;
    static constexpr qreal insertionLineWidth = 4;
    static constexpr qreal insertionLineHeight = 214;
    static constexpr qreal indicatorTrack = 504;
    static constexpr qreal indicatorWidth = 4;
    static constexpr qreal indicatorMinThumb = 26;
    static constexpr qreal indicatorInset = 3;

    CardGrid(PanelSession &session, Services services, QWidget *parent = nullptr);
    ~CardGrid() override;

    GridScrollProgress &scrollProgress() { return m_progress; }
    GridPageIndicator &pageIndicator() const { return *m_indicator; }
    // The grid's offset went beyond 1 pixel since the last change of view.
    bool hasUserScrolled() const { return m_userScrolled; }

    QSize sizeHint() const override;

protected:
    QRectF cardCell(int position) const override;
    qreal contentExtentFor(int count) const override;
    qreal selectionMargin() const override { return insetAlong; }
    QRectF insertionLineCell(int index, int count) const override;
    void publishScrollOffset(qreal offset) override;
    qreal publishedScrollOffset() const override;
    void installScrollHook(std::function<void(qreal)> hook) override;
    bool fadesEdges() const override;
    void identityChanged() override;
    void scrollGeometryChanged(qreal offset, qreal viewport, qreal content) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeIndicator();

    GridScrollProgress m_progress;
    GridPageIndicator *m_indicator;
    bool m_userScrolled = false;
};

} // namespace mopsel
