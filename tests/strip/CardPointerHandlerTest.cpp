// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>

#include "../cards/CardsFixture.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Cards/InlineRenameField.h"
#include "UI/Panel/Lists/CardPointerHandler.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

// Cards 0 to 5 of the store's list carry "tip <row>" as their tooltip, except card 2.
class ToolTipProxy final : public QIdentityProxyModel
{
public:
    // Answers the tooltip role itself and passes the other roles to the card model. Row 2 gives an
    // empty text, which stands for a card without a tooltip.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ToolTipRole)
            return index.row() == 2 ? QString() : u"tip %1"_s.arg(index.row());
        return QIdentityProxyModel::data(index, role);
    }
    // Announces a change although nothing changed, which makes listeners read the card again and
    // get the same tooltip.
    void touch(int row) { Q_EMIT dataChanged(index(row, 0), index(row, 0)); }
};

// Counts how often the viewport is handed a tooltip.
class ToolTipChanges final : public QObject
{
public:
    // QWidget::setToolTip sends the event even for an equal text, so this counts the calls and not
    // just the visible changes.
    int count = 0;

protected:
    // Returns false so that the viewport still receives the events; the filter only watches.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange)
            ++count;
        return false;
    }
};

// Six stored cards in a plain horizontal list view beside a search field, painted by the card
// delegate, 10 pixels apart, with the pointer handler on the viewport. Mouse events are sent to
// the viewport with chosen times, modifiers and fractional positions.
class CardPointerHandlerTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        // Adds them backwards because the newest card comes first: "card 0" is added last and
        // lands in row 0, so text and row agree.
        for (int i = 5; i >= 0; --i)
            addUser(CapturedContent::text(u"card %1"_s.arg(i)));
        m_items = store().search().filtered();
        // A fatal failure in SetUp keeps the test body from running with rows that do not exist.
        ASSERT_EQ(m_items.size(), 6);
        m_model = std::make_unique<CardListModel>(store());
        m_model->setItems(m_items);
        m_proxy.setSourceModel(m_model.get());
        show(*m_model);
    }
    // The window around a view of `model` (the card list model, or the tooltip proxy over it).
    void show(QAbstractItemModel &model)
    {
        // A test may call this again to change the model. The assignment then destroys the earlier
        // window with its child widgets, and the plain pointers below are set to the new ones.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(m_window.get());
        m_search = new QLineEdit(m_window.get());
        m_view = new QListView(m_window.get());
        layout->addWidget(m_search);
        layout->addWidget(m_view);
        m_view->setFlow(QListView::LeftToRight);
        m_view->setWrapping(false);
        m_view->setSpacing(10);
        m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // The view itself selects nothing. The selection under test lives in the store and changes
        // only through the handler.
        m_view->setSelectionMode(QAbstractItemView::NoSelection);
        m_view->setModel(&model);
        // The delegate is given the card model even when the view shows the proxy, so painting
        // does not depend on the tooltip layer.
        m_view->setItemDelegate(new ItemCardDelegate(*m_view, *m_model, nullptr, nullptr, 250));
        m_handler = new CardPointerHandler(*m_view, store());
        m_view->setFixedSize(900, 300);
        m_window->show();
        // Card rectangles are meaningful only after the window is laid out, and the tests aim
        // their events by them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override
    {
        // The view goes before the model it shows, and the model before the store it was built on,
        // which the base class takes down last.
        m_window.reset();
        m_model.reset();
        CardsFixture::TearDown();
    }

    QWidget *viewport() const { return m_view->viewport(); }
    ItemId id(int row) const { return m_items.at(row).id; }
    // Keeps the order of the rows, because the comparisons with the store's selection depend on
    // order.
    QList<ItemId> ids(const QList<int> &rows) const
    {
        QList<ItemId> out;
        for (const int row : rows)
            out.append(id(row));
        return out;
    }
    // Asks the view's current model, so it works with the proxy too. The conversion to QRectF
    // keeps a half pixel that QRect::center() would round away.
    QPointF centreOf(int row) const
    {
        return QRectF(m_view->visualRect(m_view->model()->index(row, 0))).center();
    }

    // Hands the event straight to the viewport, synchronously and without the window's own
    // dispatch, so child widgets under the point are bypassed.
    bool send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, at, viewport()->mapTo(m_window.get(), at),
                          viewport()->mapToGlobal(at), button, buttons, modifiers);
        // Time comes from the test's own clock, so double-click intervals can be tested without
        // waiting.
        event.setTimestamp(m_time);
        return QApplication::sendEvent(viewport(), &event);
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = {})
    {
        // Qt reports the buttons held after the event, hence none at the release of the only
        // button.
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // A click well apart in time from the one before.
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // Five seconds lie beyond a usual double-click interval, so this counts as a first click.
        m_time += 5000;
        press(centreOf(row), modifiers);
        release(centreOf(row), modifiers);
    }
    // One more click `ms` after the previous one.
    void clickAgain(int row, int ms, Qt::KeyboardModifiers modifiers = {})
    {
        // Press and release share one timestamp, so `ms` is the full distance to the click before.
        m_time += ulong(ms);
        press(centreOf(row), modifiers);
        release(centreOf(row), modifiers);
    }
    void hover(QPointF at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }

    QList<ClipboardItem> m_items;
    std::unique_ptr<CardListModel> m_model;
    ToolTipProxy m_proxy;
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_search = nullptr;
    QListView *m_view = nullptr;
    CardPointerHandler *m_handler = nullptr;
    // In milliseconds and only ever increased, as event times of a real session would be.
    ulong m_time = 100000;
};

// Each case presses, moves in two steps, moves once more and releases. A drag must be reported
// once and leave the selection alone; anything shorter must end as a click.
TEST_F(CardPointerHandlerTest, APressBecomesADragOnlyPastFourPixels)
{
    struct Case
    {
        const char *name;
        QPointF move;
        bool drags;
    };
    // The straight-line distance must exceed 4. For 2.8 and 2.8 the sum is 5.6 but the distance
    // 3.96, so no drag; for 3 and 3 neither axis passes 4, but the distance is 4.24, so it drags.
    const Case cases[] = {
        { "4 pixels is still a click", { 4, 0 }, false },
        { "4.5 pixels drags", { 4.5, 0 }, true },
        { "3 across and 3 down is 4.24", { 3, 3 }, true },
        { "2.8 across and 2.8 down is 3.96", { 2.8, 2.8 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty, so a selection found afterwards was made by this case's click.
        store().selection().setSelectedIDs({});
        QSignalSpy drags(m_handler, &CardPointerHandler::dragRequested);
        m_time += 5000;
        const QPointF start = centreOf(1);
        press(start);
        // Half the way stays below the limit in every case. The distance counts from the press:
        // for 4.5 pixels both steps are 2.25, yet the second one starts the drag.
        send(QEvent::MouseMove, start + c.move / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, start + c.move, Qt::NoButton, Qt::LeftButton);
        // A drag starts once: moving on does not start another.
        const QPointF end = c.drags ? start + c.move * 3 : start + c.move;
        send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
        release(end);
        if (c.drags) {
            ASSERT_EQ(drags.size(), 1);
            EXPECT_EQ(drags.at(0).at(0).value<ClipboardItem>().id, id(1));
            // The drag reports where the button went down, not where the limit was passed, so the
            // grabbed point of the card is known.
            EXPECT_EQ(drags.at(0).at(1).toPointF(), start);
            // The release that ends a drag must not count as a click as well.
            EXPECT_TRUE(store().selection().selectedIDs().isEmpty());
        } else {
            EXPECT_EQ(drags.size(), 0);
            EXPECT_EQ(store().selection().selectedIDs(), ids({ 1 }));
        }
    }
}

// Sets up a selection, clicks one card and compares the result, including its order.
TEST_F(CardPointerHandlerTest, ClicksSelectByTheirModifiersAtTheRelease)
{
    struct Case
    {
        const char *name;
        QList<int> before;
        int row;
        Qt::KeyboardModifiers modifiers;
        QList<int> after;
    };
    // The order carries meaning: an extended range runs from the anchor to the clicked card, so
    // Shift from 4 to 1 gives 4, 3, 2, 1, and a card added with Ctrl goes to the end.
    const Case cases[] = {
        { "plain click selects the card alone", { 0, 1 }, 2, {}, { 2 } },
        { "Shift extends from the anchor", { 1 }, 3, Qt::ShiftModifier, { 1, 2, 3 } },
        { "Shift towards the start", { 4 }, 1, Qt::ShiftModifier, { 4, 3, 2, 1 } },
        { "Shift without a selection", {}, 3, Qt::ShiftModifier, { 3 } },
        { "Ctrl appends as the cursor", { 1, 4 }, 3, Qt::ControlModifier, { 1, 4, 3 } },
        { "Ctrl on the only selected card empties", { 2 }, 2, Qt::ControlModifier, {} },
        { "Ctrl removes a selected card", { 1, 2 }, 1, Qt::ControlModifier, { 2 } },
        { "Shift wins over Ctrl", { 1 }, 3, Qt::ShiftModifier | Qt::ControlModifier,
          { 1, 2, 3 } },
        { "Alt is ignored", { 1 }, 3, Qt::AltModifier, { 3 } },
        { "Super is ignored", { 1 }, 3, Qt::MetaModifier, { 3 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store().selection().setSelectedIDs(ids(c.before));
        // Only the release's modifiers count.
        m_time += 5000;
        // Pressed without modifiers, so a handler that decided at the press would treat every case
        // as a plain click.
        press(centreOf(c.row));
        release(centreOf(c.row), c.modifiers);
        EXPECT_EQ(store().selection().selectedIDs(), ids(c.after));
    }
}

TEST_F(CardPointerHandlerTest, SecondAndLaterQuickClicksPasteTheClickedCardOnly)
{
    QSignalSpy pastes(m_handler, &CardPointerHandler::pasteRequested);
    // Read from the platform, so the times below fit whatever interval is configured.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    store().selection().setSelectedIDs(ids({ 0, 1, 3 }));
    click(1);
    // The first click already reduces the selection of three cards to the clicked one, even though
    // that card was part of it.
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 1 }));
    clickAgain(1, interval / 2, Qt::ShiftModifier);
    clickAgain(1, interval / 2);
    // Two pastes from three clicks: the third quick click pastes again and does not start a new
    // pair.
    ASSERT_EQ(pastes.size(), 2);
    for (const QList<QVariant> &paste : pastes) {
        const auto items = paste.at(0).value<QList<ClipboardItem>>();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().id, id(1));
    }
    EXPECT_TRUE(pastes.at(0).at(1).toBool()) << "Shift at the second release: plain text";
    EXPECT_FALSE(pastes.at(1).at(1).toBool());
    // Shift on the second click chose plain text only; it did not extend the selection.
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 1 }));

    // Too late, or on another card further than the double-click distance: a new first click.
    clickAgain(1, interval + 1);
    // Quick enough in time but on another card, so it selects that card and does not paste.
    clickAgain(2, interval / 2);
    EXPECT_EQ(pastes.size(), 2);
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 2 }));

    // Qt's own double-click event counts as the second press.
    m_time += ulong(interval / 2);
    // Qt delivers the second press of a double click as this event in place of a normal press.
    // Ignoring it would lose the paste.
    send(QEvent::MouseButtonDblClick, centreOf(2), Qt::LeftButton, Qt::LeftButton);
    release(centreOf(2));
    ASSERT_EQ(pastes.size(), 3);
    EXPECT_EQ(pastes.at(2).at(0).value<QList<ClipboardItem>>().first().id, id(2));
}

TEST_F(CardPointerHandlerTest, ASingleClickTakesTheFocusFromTheSearchFieldAndGapsDoNothing)
{
    QApplication::setActiveWindow(m_window.get());
    // Keyboard focus is granted only in an active window, so the focus checks below would mean
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    m_search->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_search->hasFocus(); }, 2000));

    // The 10-pixel spacing between the first two cards.
    const QRect first = m_view->visualRect(m_view->model()->index(0, 0));
    // QRect::right() is the last column inside the card, so this point is the tenth column after
    // it.
    const QPointF gap(first.right() + 10, first.center().y());
    // Confirms first that the point hits no card; otherwise the checks after the click would test
    // something else.
    EXPECT_FALSE(m_handler->cardAt(gap).isValid());
    m_time += 5000;
    press(gap);
    release(gap);
    // A click that hits no card leaves the focus in the search field, so typing can go on.
    EXPECT_TRUE(m_search->hasFocus());
    EXPECT_TRUE(store().selection().selectedIDs().isEmpty());

    click(0);
    EXPECT_FALSE(m_search->hasFocus());
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 0 }));
}

// Four moves and a leave event must give exactly four signals, entering and leaving card 0 and
// then card 1. The second move stays on card 0 and reports nothing.
TEST_F(CardPointerHandlerTest, HoverFollowsThePointerOverCardsAndLeavesOnGapsAndExit)
{
    QSignalSpy hovers(m_handler, &CardPointerHandler::hoverChanged);
    const auto hoverAt = [&](int i) {
        return std::pair(hovers.at(i).at(0).value<ItemId>(), hovers.at(i).at(1).toBool());
    };
    hover(centreOf(0));
    hover(centreOf(0) + QPointF(20, 20));
    const QRect first = m_view->visualRect(m_view->model()->index(0, 0));
    hover(QPointF(first.right() + 10, first.center().y()));
    hover(centreOf(1));
    // Leaving the viewport sends no further move, so the hover has to end on this event.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave);
    // Must hold before the signals are read by index below.
    ASSERT_EQ(hovers.size(), 4);
    EXPECT_EQ(hoverAt(0), std::pair(id(0), true));
    EXPECT_EQ(hoverAt(1), std::pair(id(0), false));
    EXPECT_EQ(hoverAt(2), std::pair(id(1), true));
    EXPECT_EQ(hoverAt(3), std::pair(id(1), false));
    EXPECT_FALSE(m_handler->hoveredID());
}

TEST_F(CardPointerHandlerTest, TheTooltipIsHandedOverOnlyWhenItChanges)
{
    // Rebuilds the window over the proxy. The event filter is installed afterwards, because this
    // creates a new viewport.
    show(m_proxy);
    ToolTipChanges changes;
    viewport()->installEventFilter(&changes);
    hover(centreOf(0));
    EXPECT_EQ(viewport()->toolTip(), u"tip 0"_s);
    EXPECT_EQ(changes.count, 1);
    // The card is evaluated again with the same tooltip.
    m_proxy.touch(0);
    hover(centreOf(0) + QPointF(5, 5));
    // The card was read again and the pointer moved within it, but an equal text is not handed
    // over a second time.
    EXPECT_EQ(changes.count, 1);
    hover(centreOf(1));
    EXPECT_EQ(viewport()->toolTip(), u"tip 1"_s);
    EXPECT_EQ(changes.count, 2);
    // A card without a tooltip clears it; leaving a card without one sets nothing.
    hover(centreOf(2));
    EXPECT_TRUE(viewport()->toolTip().isEmpty());
    // Clearing the old text counts as a change, from "tip 1" to empty.
    EXPECT_EQ(changes.count, 3);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave);
    // The tooltip is empty already, so leaving has nothing left to clear.
    EXPECT_EQ(changes.count, 3);

    // The viewport's tooltip event shows the hovered card's tooltip over that card.
    hover(centreOf(1));
    QHelpEvent help(QEvent::ToolTip, centreOf(1).toPoint(),
                    viewport()->mapToGlobal(centreOf(1).toPoint()));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_EQ(QToolTip::text(), u"tip 1"_s);
    // The tooltip window is shared by the whole application, so it is hidden before the test goes
    // on.
    QToolTip::hideText();
    // Another source (the delegate's card tooltip) replaces the model's.
    m_handler->setToolTipSource([](const QModelIndex &) { return u"from the card"_s; });
    // The new source applies at once to the card under the pointer, without another mouse move.
    EXPECT_EQ(viewport()->toolTip(), u"from the card"_s);
}

TEST_F(CardPointerHandlerTest, WhileACardIsRenamedItsEditorTakesTheClicksAndHoverIsReported)
{
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Another card than the one renamed, so any click that wrongly gets through would change the
    // selection.
    store().selection().setSelectedIDs(ids({ 3 }));
    store().edit().setRenamingItemID(id(1));
    // Becomes null if the field is deleted, which lets the later checks notice a rename that ended
    // early.
    QPointer<InlineRenameField> field;
    // The field may appear only after events are processed, so this waits until it is visible and
    // lies within card 1.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            field = viewport()->findChild<InlineRenameField *>();
            return field && field->isVisible()
                && m_view->visualRect(m_view->model()->index(1, 0)).contains(field->geometry());
        },
        2000));
    QSignalSpy hovers(m_handler, &CardPointerHandler::hoverChanged);
    QSignalSpy pastes(m_handler, &CardPointerHandler::pasteRequested);

    // Real clicks, dispatched by the window to the widget under the pointer.
    QWindow *window = m_window->windowHandle();
    // The clicks are sent to the window, so the position has to be in window coordinates.
    const QPoint onField = field->mapTo(m_window.get(), field->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, onField);
    QTest::mouseDClick(window, Qt::LeftButton, {}, onField);
    // If the clicks had ended the rename, the field might be gone by now.
    ASSERT_TRUE(field);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field && field->hasFocus(); }, 2000));
    // Elsewhere on the renamed card nothing happens either.
    m_time += 5000;
    press(centreOf(1) + QPointF(0, -60));
    release(centreOf(1) + QPointF(0, -60));
    // A quick further click is tried as well, since it is the kind that would otherwise paste.
    clickAgain(1, 50);
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 3 }));
    EXPECT_EQ(pastes.size(), 0);
    // The clicks neither ended the rename nor moved it to another card.
    EXPECT_EQ(store().edit().renamingItemID(), id(1));

    hover(centreOf(1) + QPointF(0, -60));
    // Hovering is still reported while clicks are ignored, and the clicks before it caused no
    // hover signal of their own.
    ASSERT_EQ(hovers.size(), 1);
    EXPECT_EQ(hovers.at(0).at(0).value<ItemId>(), id(1));
    EXPECT_TRUE(hovers.at(0).at(1).toBool());
    // Other cards still answer clicks.
    click(4);
    // Only the renamed card is closed to clicks; a plain click elsewhere selects as usual.
    EXPECT_EQ(store().selection().selectedIDs(), ids({ 4 }));
}

} // namespace
} // namespace mopsel::test
