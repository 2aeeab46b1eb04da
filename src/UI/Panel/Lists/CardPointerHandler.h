// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointF>
#include <QRect>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

class QAbstractItemView;
class QMouseEvent;

namespace mopsel {

class ClipboardStore;

// The pointer on the cards of one card list, handled on the list's viewport rather than by a
// widget per card (the model must give CardListModel's ItemRole and IdRole):
// - hover: the card under the pointer, from the viewport's mouse tracking (X11 reports motion to
//   windows without focus, so hover works while the panel is not the active window);
// - a press is only remembered; a release with a click count of 2 or more pastes that card alone
//   (Shift: as plain text), so a third click pastes again; a single click takes the keyboard
//   focus from the window's focus widget and selects: Shift extends the range from the anchor,
//   else Ctrl toggles the card, else the card alone (Shift wins; Alt and Super are ignored);
// - a press that moves more than 4 pixels becomes a drag and its release does nothing;
// - the card's tooltip (the model's ToolTipRole) is given to the viewport only when it changes;
// - while a card is renamed its editor, a child of the viewport, takes the clicks that land on
//   it; presses elsewhere on that card do nothing, and its hover is still reported.
// Tooltip events over a card without a tooltip are left to the view (and its delegate).
// Clicks are counted with the style's double-click interval and distance, not from Qt's
// double-click events, which never count a third click.
//
// Made by the card list on its view (the parent), after the view has its model; it takes the
// view's click focus away. The store must outlive it. GUI thread only.
class CardPointerHandler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardPointerHandler)

public:
    // A press must move further than this, in logical pixels, to become a drag.
    static constexpr qreal dragThreshold = 4;

    CardPointerHandler(QAbstractItemView &view, ClipboardStore &store);
    ~CardPointerHandler() override;

    // Where a card's tooltip comes from; by default the model's ToolTipRole. Empty: none.
    using ToolTipSource = std::function<QString(const QModelIndex &)>;
    void setToolTipSource(ToolTipSource source);

    std::optional<ItemId> hoveredID() const { return m_hoveredID; }
    // The card under `viewportPos` (its cell less the gap around the card); invalid for none.
    QModelIndex cardAt(QPointF viewportPos) const;

Q_SIGNALS:
    void pasteRequested(const QList<mopsel::ClipboardItem> &items, bool plainText);
    void hoverChanged(mopsel::ItemId id, bool hovered);
    // A press moved past the threshold: the drag of `item` (and of the selection when it holds
    // the card) starts at `pressPosition`, in the viewport's coordinates.
    void dragRequested(const mopsel::ClipboardItem &item, QPointF pressPosition);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Press
    {
        QPersistentModelIndex index;
        QPointF windowPos;
        QPointF viewportPos;
        int clickCount = 1;
    };

    bool onPress(const QMouseEvent &event);
    bool onMove(const QMouseEvent &event);
    bool onRelease(const QMouseEvent &event);
    int countClick(const QMouseEvent &event);
    bool isRenaming(const QModelIndex &index) const;
    QRect cardRect(const QModelIndex &index) const;
    void setHovered(const QModelIndex &index);
    void refreshHoverAtCursor();
    void syncToolTip();

    QAbstractItemView &m_view;
    ClipboardStore &m_store;
    ToolTipSource m_toolTipSource;
    std::optional<Press> m_press;
    std::optional<ItemId> m_hoveredID;
    QPersistentModelIndex m_hoveredIndex;
    int m_clickCount = 0;
    ulong m_lastPressTime = 0;
    std::optional<QPointF> m_lastPressPos;
};

} // namespace mopsel
