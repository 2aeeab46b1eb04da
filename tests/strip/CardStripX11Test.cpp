// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "../cards/CardsFixture.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/Motion.h"
#include "UI/Panel/Cards/InlineRenameField.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/WheelSmoothScroller.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

// Drives a card strip through a real X server: xdotool moves the pointer, clicks with modifier
// keys and turns the wheel, and the tests check what reaches the selection, the hover state, the
// rename field and the scroll bar. The fixture stores the cards first, then builds a window that
// owns the search field and the strip. Input comes from another process at no fixed moment, so
// effects are awaited with a time limit. Two event filters help: one hands the viewport's wheel
// events to a smooth scroller, the other counts button releases.
void screenshot(const QString &name)
{
    grabScreenshot(name);
}

// What the panel's wheel redirection does for the strip under the pointer.
class WheelToScroller final : public QObject
{
public:
    WheelToScroller(CardStrip &strip, WheelSmoothScroller &scroller)
        : m_strip(strip)
        , m_scroller(scroller)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        // The type check above makes the cast valid. A true result ends the event here, so the
        // view does not scroll a second time by itself; false lets it go on to the viewport.
        return m_scroller.handleWheel(m_strip, static_cast<const QWheelEvent &>(*event));
    }

private:
    // Both are borrowed and must outlive the filter.
    CardStrip &m_strip;
    WheelSmoothScroller &m_scroller;
};

// Counts the button releases the application receives: a click from xdotool has been handled
// once its release has come.
class ReleaseCounter final : public QObject
{
public:
    ReleaseCounter() { qApp->installEventFilter(this); }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counted at each object it reaches: only the growth of the count tells.
        if (event->type() == QEvent::MouseButtonRelease)
            ++m_count;
        // The click must still reach its receiver, since its effect is what the test looks at.
        return false;
    }

private:
    int m_count = 0;
};

// A window with a search field above a strip of twelve stored cards, driven by xdotool on the
// real X server: the pointer's clicks with real modifier keys and the real wheel's notches.
class CardStripX11Test : public CardsFixture
{
protected:
    void SetUp() override
    {
        // Comes before the store is filled or a window is opened.
        MOPSEL_REQUIRE_X11();
        CardsFixture::SetUp();
        for (int i = 11; i >= 0; --i)
            addUser(CapturedContent::text(u"card %1"_s.arg(i)));
        m_items = store().search().filtered();
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_search = new QLineEdit(m_window.get());
        // The window owns the strip, so the member is a plain pointer, valid until the window is
        // reset. No registry is passed; these tests read the scroll bar directly.
        m_strip = new CardStrip(session(),
                                CardListView::Services { .settings = m_settings.get(),
                                                         .motion = &m_motion,
                                                         .dropGeometry = nullptr,
                                                         .loaders = std::nullopt,
                                                         .linkGeneration = {} },
                                m_window.get());
        m_strip->setGaps(10, 10);
        m_strip->setFixedWidth(900);
        layout->addWidget(m_search);
        layout->addWidget(m_strip);
        m_window->move(40, 40);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        // Keyboard focus exists only in an active window, and the tests check which widget has it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    void TearDown() override
    {
        // Deletes the search field and the strip with it, while the fixture's session and settings
        // still exist.
        m_window.reset();
        CardsFixture::TearDown();
    }

    ItemId id(int row) const { return m_items.at(row).id; }
    // Gives xdotool arguments for the card's centre in screen coordinates. The row has to be in
    // view, or the point lies outside the viewport.
    QStringList pointAt(int row) const
    {
        const QRect card = m_strip->visualRect(m_strip->cardModel().index(row));
        const QPoint global = m_strip->viewport()->mapToGlobal(card.center());
        return { u"mousemove"_s, QString::number(global.x()),
                 QString::number(global.y()) };
    }
    // The order of the ids counts too: rows 1, 0 is a different expectation from 0, 1.
    bool selectionBecomes(const QList<int> &rows)
    {
        QList<ItemId> expected;
        for (const int row : rows)
            expected.append(id(row));
        return QTest::qWaitFor(
            [&] { return store().selection().selectedIDs() == expected; }, 3000);
    }

    QList<ClipboardItem> m_items;
    Motion m_motion { [] { return std::optional<bool>(false); } };
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_search = nullptr;
    CardStrip *m_strip = nullptr;
};

TEST_F(CardStripX11Test, ClicksWithModifierKeysSelectAndHoverFollowsThePointer)
{
    // The field gets the focus first so that the click on a card can be seen to take it away.
    m_search->setFocus();
    xdotool(pointAt(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CardViewState *state = m_strip->cardModel().states().find(id(1));
            return state && state->hovered;
        },
        3000));
    xdotool({ u"click"_s, u"1"_s });
    EXPECT_TRUE(selectionBecomes({ 1 }));
    EXPECT_FALSE(m_search->hasFocus());

    xdotool(pointAt(0));
    // Key down, click and key up go in one xdotool run, so the key is held during the click and is
    // released before the next step.
    xdotool({ u"keydown"_s, u"ctrl"_s, u"click"_s, u"1"_s, u"keyup"_s, u"ctrl"_s });
    EXPECT_TRUE(selectionBecomes({ 1, 0 }));

    xdotool(pointAt(2));
    xdotool({ u"keydown"_s, u"shift"_s, u"click"_s, u"1"_s, u"keyup"_s, u"shift"_s });
    EXPECT_TRUE(selectionBecomes({ 1, 2 }));
    const CardViewState *first = m_strip->cardModel().states().find(id(1));
    // The pointer has gone on to card 2, so card 1 must have lost its mark; its state entry is
    // still expected to exist.
    EXPECT_TRUE(first && !first->hovered);
}

TEST_F(CardStripX11Test, RealClicksOnARenamedCardLeaveItsFieldEditingAndHoverIsReported)
{
    // Selected and renamed card differ on purpose: a click on card 1 that got through to the
    // selection would replace card 2.
    store().selection().setSelectedIDs({ id(2) });
    store().edit().setRenamingItemID(id(1));
    InlineRenameField *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again at each poll, because the field may not exist yet when the rename
            // starts.
            field = m_strip->viewport()->findChild<InlineRenameField *>();
            return field && field->isVisible() && field->hasFocus();
        },
        3000));
    const QPoint onField = field->mapToGlobal(field->rect().center());
    const QRect card = m_strip->visualRect(m_strip->cardModel().index(1));
    const QPoint onFace = m_strip->viewport()->mapToGlobal(card.topLeft() + QPoint(125, 60));
    const ReleaseCounter releases;
    // Face, field, face: the clicks also lead from the field back to the card, where focus could
    // be lost.
    for (const QPoint at : { onFace, onField, onFace }) {
        // Read before xdotool starts, or a quick release would already be in the count and the
        // wait would run out.
        const int before = releases.count();
        xdotool({ u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                  u"click"_s, u"1"_s });
        ASSERT_TRUE(QTest::qWaitFor([&] { return releases.count() > before; }, 10000));
        // What the click set off on the way is handled too.
        QCoreApplication::processEvents();
        EXPECT_EQ(store().edit().renamingItemID(), id(1));
    }
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId>({ id(2) }));
    const CardViewState *state = m_strip->cardModel().states().find(id(1));
    EXPECT_TRUE(state && state->hovered);
}

TEST_F(CardStripX11Test, WheelNotchesScrollTheStripSidewaysSmoothly)
{
    WheelSmoothScroller scroller;
    // Declared after the scroller, so it is destroyed first; both are gone before TearDown deletes
    // the strip.
    WheelToScroller redirect(*m_strip, scroller);
    m_strip->viewport()->installEventFilter(&redirect);
    QSignalSpy offsets(m_strip->horizontalScrollBar(), &QScrollBar::valueChanged);
    xdotool(pointAt(1));
    // The wheel goes to the strip under the pointer once the strip has seen the pointer come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CardViewState *state = m_strip->cardModel().states().find(id(1));
            return state && state->hovered;
        },
        10000));
    screenshot(u"strip-before-wheel"_s);

    // Three notches down, 30 ms apart: 20 pixels each, towards the end of the row.
    xdotool({ u"click"_s, u"--repeat"_s, u"3"_s, u"--delay"_s, u"30"_s, u"5"_s });
    // The value alone would not show that the run has ended.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_strip->horizontalScrollBar()->value() == 60 && !scroller.isAnimating(); },
        3000));
    QSet<qreal> steps;
    for (const QList<QVariant> &offset : offsets)
        steps.insert(offset.at(0).toReal());
    // Jumping by whole notches would give only three different offsets: 20, 40 and 60.
    EXPECT_GE(steps.size(), 6) << "eased over several frames, not jumped";
    screenshot(u"strip-after-wheel"_s);

    // And back to the start.
    xdotool({ u"click"_s, u"--repeat"_s, u"4"_s, u"--delay"_s, u"30"_s, u"4"_s });
    // Four notches ask for 80 pixels where only 60 are left, so the strip has to stop at 0.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_strip->horizontalScrollBar()->value() == 0 && !scroller.isAnimating(); },
        3000));
}

} // namespace
} // namespace mopsel::test
