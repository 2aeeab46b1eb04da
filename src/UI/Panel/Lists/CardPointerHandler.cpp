// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/CardPointerHandler.h"

#include <cmath>

#include <QAbstractItemView>
#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>

#include "Core/Panel/EditFlow.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel {

namespace {

// Turns the mouse events of a list's viewport into hover changes, selection, paste requests and
// drag requests. Events enter through the event filter, and presses, moves and releases share one
// remembered press: the press stores it, and a long enough move or the release uses it up. Hover
// runs beside this: moves, leaving, scrolling and model changes end in one setter that keeps the
// hovered card, the viewport's tooltip and the signals in step. Both cards are held as persistent
// indexes, which turn invalid when their row is removed.
std::optional<ItemId> idOf(const QModelIndex &index)
{
    if (!index.isValid())
        return std::nullopt;
    return ItemId { index.data(CardListModel::IdRole).toLongLong() };
}

} // namespace

CardPointerHandler::CardPointerHandler(QAbstractItemView &view, ClipboardStore &store)
    : QObject(&view)
    , m_view(view)
    , m_store(store)
    , m_toolTipSource([](const QModelIndex &index) { return index.data(Qt::ToolTipRole).toString(); })
{
    // A press must not move the keyboard focus: it would end an inline rename of the pressed
    // card. A single click gives the focus up itself.
    view.setFocusPolicy(Qt::NoFocus);
    QWidget *viewport = view.viewport();
    viewport->setMouseTracking(true);
    // The filter installed last runs first, so an event answered with true here never reaches the
    // view's own mouse handling.
    viewport->installEventFilter(this);
    // Cards move under a pointer that stands still when the list scrolls or changes.
    connect(view.horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CardPointerHandler::refreshHoverAtCursor);
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CardPointerHandler::refreshHoverAtCursor);
    if (QAbstractItemModel *model = view.model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                &CardPointerHandler::refreshHoverAtCursor);
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                &CardPointerHandler::refreshHoverAtCursor);
        connect(model, &QAbstractItemModel::rowsMoved, this,
                &CardPointerHandler::refreshHoverAtCursor);
        connect(model, &QAbstractItemModel::modelReset, this,
                &CardPointerHandler::refreshHoverAtCursor);
        // Changed data moves no card, so only the tooltip can be stale. With rows 2 to 5 changed,
        // a hovered row 3 asks for its text again and a hovered row 7 does not.
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    if (m_hoveredIndex.isValid() && m_hoveredIndex.row() >= from.row()
                        && m_hoveredIndex.row() <= to.row())
                        syncToolTip();
                });
    }
}

CardPointerHandler::~CardPointerHandler() = default;

void CardPointerHandler::setToolTipSource(ToolTipSource source)
{
    m_toolTipSource = std::move(source);
    syncToolTip();
}

QRect CardPointerHandler::cardRect(const QModelIndex &index) const
{
    // The card's fractional rectangle is widened to whole pixels, then cut to the cell so that the
    // rounding cannot reach into a neighbour. With another kind of delegate the whole cell counts
    // as the card.
    const QRect cell = m_view.visualRect(index);
    if (const auto *cards = qobject_cast<const ItemCardDelegate *>(m_view.itemDelegate()))
        return cards->layout(cell).card.toAlignedRect().intersected(cell);
    return cell;
}

QModelIndex CardPointerHandler::cardAt(QPointF viewportPos) const
{
    const QModelIndex index = m_view.indexAt(viewportPos.toPoint());
    if (!index.isValid() || !cardRect(index).contains(viewportPos.toPoint()))
        return {};
    return index;
}

bool CardPointerHandler::isRenaming(const QModelIndex &index) const
{
    const std::optional<ItemId> renaming = m_store.edit().renamingItemID();
    // Both optionals are empty when nothing is renamed and the index is invalid, and would then
    // compare equal; the first test rules that out.
    return renaming && renaming == idOf(index);
}

bool CardPointerHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view.viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends this in place of the second press, so it takes the same path; otherwise the click
    // count would miss a press.
    case QEvent::MouseButtonDblClick:
        return onPress(static_cast<const QMouseEvent &>(*event));
    case QEvent::MouseMove:
        return onMove(static_cast<const QMouseEvent &>(*event));
    case QEvent::MouseButtonRelease:
        return onRelease(static_cast<const QMouseEvent &>(*event));
    case QEvent::Leave:
        setHovered({});
        return false;
    case QEvent::ToolTip: {
        const auto &help = static_cast<const QHelpEvent &>(*event);
        const QModelIndex index = cardAt(help.pos());
        const QString tip = m_view.viewport()->toolTip();
        // The viewport's text belongs to the hovered card, so it must not be shown for a different
        // card under the event's position.
        if (!index.isValid() || index != m_hoveredIndex || tip.isEmpty())
            return false;
        // Given the card's rectangle, Qt hides the tip once the pointer leaves the card.
        QToolTip::showText(help.globalPos(), tip, m_view.viewport(), cardRect(index));
        return true;
    }
    default:
        return false;
    }
}

int CardPointerHandler::countClick(const QMouseEvent &event)
{
    const QStyleHints *hints = QGuiApplication::styleHints();
    const ulong time = event.timestamp();
    const QPointF at = event.globalPosition();
    // Each press is measured against the one before it, not against the first. With an interval of
    // 400 ms, presses on one spot at 1000, 1300 and 1600 count 1, 2 and 3, and one at 2100 starts
    // again at 1. The times are unsigned, so a timestamp that went back is ruled out before the
    // subtraction could wrap.
    const bool continues = m_lastPressPos && time >= m_lastPressTime
        && time - m_lastPressTime <= ulong(hints->mouseDoubleClickInterval())
        && (at - *m_lastPressPos).manhattanLength() <= hints->mouseDoubleClickDistance();
    m_clickCount = continues ? m_clickCount + 1 : 1;
    m_lastPressTime = time;
    m_lastPressPos = at;
    return m_clickCount;
}

bool CardPointerHandler::onPress(const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    const int clicks = countClick(event);
    // Dropped before the early returns, so a later release cannot act on an older press.
    m_press.reset();
    const QModelIndex index = cardAt(event.position());
    if (!index.isValid())
        return false;
    // A press on the card being renamed is consumed but not remembered, so neither a move nor the
    // release acts on it.
    if (!isRenaming(index))
        m_press = Press { index, event.scenePosition(), event.position(), clicks };
    return true;
}

bool CardPointerHandler::onMove(const QMouseEvent &event)
{
    // While the left button is down, moves leave the hover as it was.
    if (!(event.buttons() & Qt::LeftButton))
        setHovered(cardAt(event.position()));
    if (!m_press)
        return false;
    if (!(event.buttons() & Qt::LeftButton)) {
        // The release went elsewhere (a grab taken away): the press is over.
        m_press.reset();
        return false;
    }
    const QPointF moved = event.scenePosition() - m_press->windowPos;
    // The distance is a straight line: a move by (3, 2) is about 3.6 and stays a press, one by (3,
    // 3) is about 4.2 and becomes a drag.
    if (std::hypot(moved.x(), moved.y()) > dragThreshold) {
        // Copied and cleared before the signal: a receiver may run a drag in a nested event loop,
        // and events arriving there must not find this press.
        const Press press = *m_press;
        m_press.reset();
        if (press.index.isValid())
            Q_EMIT dragRequested(press.index.data(CardListModel::ItemRole).value<ClipboardItem>(),
                                 press.viewportPos);
    }
    return true;
}

bool CardPointerHandler::onRelease(const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton || !m_press)
        return false;
    const Press press = *m_press;
    m_press.reset();
    // The card was removed while the button was down; the release is still consumed, as its press
    // was.
    if (!press.index.isValid())
        return true;
    const auto item = press.index.data(CardListModel::ItemRole).value<ClipboardItem>();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // The first release of a double click has already taken the single-click path below, so the
    // selection changes before the paste is requested.
    if (press.clickCount >= 2) {
        Q_EMIT pasteRequested({ item }, shift);
        return true;
    }
    if (QWidget *focused = m_view.window()->focusWidget())
        focused->clearFocus();
    SelectionModel &selection = m_store.selection();
    if (shift)
        selection.selectRange(item);
    else if (modifiers.testFlag(Qt::ControlModifier))
        selection.toggle(item.id);
    else
        selection.setSelectedIDs({ item.id });
    return true;
}

void CardPointerHandler::setHovered(const QModelIndex &index)
{
    const std::optional<ItemId> id = idOf(index);
    // Stored even when the id is the same: a model reset invalidates the old index although the
    // same card may be back under the pointer.
    m_hoveredIndex = index;
    if (id == m_hoveredID)
        return;
    const std::optional<ItemId> old = m_hoveredID;
    m_hoveredID = id;
    // The state and tooltip are settled before the signals, so a receiver asking for the hovered
    // id gets the new one. Going from card 4 to card 9 reports 4 as left, then 9 as entered.
    syncToolTip();
    if (old)
        Q_EMIT hoverChanged(*old, false);
    if (id)
        Q_EMIT hoverChanged(*id, true);
}

void CardPointerHandler::refreshHoverAtCursor()
{
    QWidget *viewport = m_view.viewport();
    // The cursor's position alone is not enough, since it can lie within the viewport's area while
    // another window covers it.
    if (!viewport->underMouse()) {
        setHovered({});
        return;
    }
    setHovered(cardAt(viewport->mapFromGlobal(QCursor::pos())));
}

void CardPointerHandler::syncToolTip()
{
    const QString tip = m_hoveredIndex.isValid() && m_toolTipSource
        ? m_toolTipSource(m_hoveredIndex)
        : QString();
    QWidget *viewport = m_view.viewport();
    // Setting a tooltip, even the same one, makes the widget process a tooltip change.
    if (viewport->toolTip() != tip)
        viewport->setToolTip(tip);
}

} // namespace mopsel
