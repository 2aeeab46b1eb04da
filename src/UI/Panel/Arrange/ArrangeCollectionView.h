// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QMarginsF>
#include <QSizeF>

#include "UI/Panel/Arrange/ArrangeGridLayout.h"
#include "UI/Panel/Lists/CardListView.h"

class QSettings;

namespace mopsel {

// Arrange mode's card list: the first 150 cards of the view in a grid sized to the whole arrange
// area by ArrangeGridLayout, without quick-paste numbers, scrolling vertically. The cards are
// dragged by their own drag source and dropped through the panel's drop host, which reads this
// list's frames (it registers itself as the registry's arrange list), draws the insertion line it
// asks for through the drop indicator, and scrolls it through the gridScrollBy hook it installs.
//
// Each new list or size is one of three changes: the same cards at the same size repaint the
// shown cards; one card moved to another place glides there in 0.25 s (while motion is on);
// anything else shows the new list at once. A new view, type filter or sort goes back to the top;
// the first list taken up never scrolls. With the user default "debugArrangeLog" set, every
// change writes a state line.
//
// Made by the panel's root view when arrange mode turns on and dropped when it ends. GUI thread
// only.
class ArrangeCollectionView final : public CardListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArrangeCollectionView)

public:
    // How a list was taken up.
    enum class SyncOutcome {
        refresh, // same cards, same size: the shown cards repainted
        relayout, // same cards, new size: metrics and insets anew, then repainted
        move, // one card moved: animated
        reload, // anything else: the new list at once
    };

    static constexpr qreal moveDuration = 0.25;
    static constexpr qreal lineGap = 8;
    static constexpr qreal lineWidth = 4;
    static constexpr qreal lineMinHeight = 24;
    static constexpr qreal lineShortening = 36;
    // Below the last row of a grid that does not fit the area.
    static constexpr qreal overscrollInset = 200;
    static constexpr int loggedCells = 12;

    // `defaults` holds the user default "debugArrangeLog" (the settings file); none: no state
    // line.
    ArrangeCollectionView(PanelSession &session, Services services,
                          const QSettings *defaults = nullptr, QWidget *parent = nullptr);
    ~ArrangeCollectionView() override;

    // The single move that turns `from` into `to`: one card taken out and put back elsewhere.
    // None when the lists differ in length, are empty or equal, or differ by more than one move.
    static std::optional<std::pair<int, int>> singleMove(const QList<ItemId> &from,
                                                         const QList<ItemId> &to);

    // Takes up `items` (only the first 150 are shown) at the area size `size` for the view
    // `key`.
    void sync(const QList<ClipboardItem> &items, QSizeF size, const QString &key);
    SyncOutcome lastOutcome() const { return m_lastOutcome; }

    // The metrics of the last size and count.
    const ArrangeGridLayout::Params &params() const { return m_params; }
    QSizeF available() const { return m_available; }
    qreal cellSide() const;
    // Left, top, right and bottom insets of the grid in its content.
    QMarginsF sectionInsets() const { return m_insets; }
    // The card at `index` in this widget's coordinates; none outside the list.
    std::optional<QRect> cellFrame(int index) const;

    // The state line of `reason`, or nothing while "debugArrangeLog" is off.
    void logState(const QString &reason) const;

protected:
    void applyList(const QString &key, const QList<ClipboardItem> &items) override;
    QRectF cardCell(int position) const override;
    qreal contentExtentFor(int count) const override;
    qreal selectionMargin() const override { return ArrangeGridLayout::inset; }
    QRectF insertionLineCell(int index, int count) const override;
    void publishScrollOffset(qreal offset) override;
    qreal publishedScrollOffset() const override;
    void installScrollHook(std::function<void(qreal)> hook) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // "refresh" for the same cards, else "reload": the reason of the state line.
    static QString logReason(SyncOutcome outcome);

    void reportColumns();
    void applyInsets();
    bool animateReorder(const QList<ItemId> &from, const QList<ItemId> &to,
                        const QList<ClipboardItem> &items);
    void scrollByAtOnce(qreal delta);
    QSizeF areaSize() const;

    const QSettings *m_defaults;
    QSizeF m_available;
    int m_count = 0;
    ArrangeGridLayout::Params m_params;
    QMarginsF m_insets { ArrangeGridLayout::inset, ArrangeGridLayout::inset,
                         ArrangeGridLayout::inset, ArrangeGridLayout::inset };
    SyncOutcome m_lastOutcome = SyncOutcome::reload;
};

} // namespace mopsel
