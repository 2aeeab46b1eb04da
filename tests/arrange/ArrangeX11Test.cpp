// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the X server with its real card lists, tab rail and drop host, dragged by the real
// pointer through xdotool: cards onto the Pinboard and a category pill, a category pill over
// another, a card inside the arrange grid, and a file and a text dragged in by another program.
// With MOPSEL_SCREENSHOT_DIR set, the lit pill and the insertion line are saved mid-drag.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/Bar/BarTabGroup.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Panel/Tabs/TabRailView.h"
#include "panelwindow/PanelFixture.h"
#include "support/DesktopTools.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

QStringList moveTo(QPoint p)
{
    return { u"mousemove"_s, QString::number(p.x()), QString::number(p.y()) };
}

const QStringList pause { u"sleep"_s, u"0.25"_s };

class ArrangeX11Test : public PanelFixture
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        PanelFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        animationsOff();
    }
    void TearDown() override
    {
        if (m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished(3000);
        }
        PanelFixture::TearDown();
    }

    // With `barDrops`, the bar's tab pills register for drops (the classic layout's tabs).
    void showPanel(bool barDrops = false)
    {
        PanelController::Options o = options();
        if (barDrops)
            o.parts.bar.dropGeometry = &m_registry;
        const CardListView::Services lists { .settings = m_settings.get(),
                                             .motion = m_motion.get(),
                                             .dropGeometry = &m_registry,
                                             .loaders = std::nullopt,
                                             .linkGeneration = {} };
        o.parts.cardGrid = [lists](QWidget *parent, PanelSession &session) -> QWidget * {
            return new CardGrid(session, lists, parent);
        };
        o.parts.cardStrip = [lists](QWidget *parent, PanelSession &session) -> QWidget * {
            return new CardStrip(session, lists, parent);
        };
        o.parts.arrangeGrid = [this, lists](QWidget *parent, PanelSession &session) -> QWidget * {
            return new ArrangeCollectionView(session, lists, &m_settings->store(), parent);
        };
        o.parts.tabRail = [this](QWidget *parent, PanelSession &session) -> QWidget * {
            return new TabRailView(session,
                                   { .settings = m_settings.get(),
                                     .motion = m_motion.get(),
                                     .dropGeometry = &m_registry },
                                   parent);
        };
        o.dropGeometry = &m_registry;
        makeController(std::move(o));
        controller().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller().window()));
        waitUntilPlaced();
    }

    // Waits until the X server has the panel's window where Qt has it, so that the pointer
    // xdotool moves to a place Qt reports meets the widget there. Qt maps points to the screen
    // from the place the window manager last reported, not from the frame the panel asked for:
    // a window manager that reports the old place late (after the panel asked for a new frame)
    // leaves them apart until its report of the new frame is read, while the server may already
    // show that frame.
    void waitUntilPlaced()
    {
        QWidget *window = m_controller->window();
        const QString id = QString::number(window->winId());
        QRect onServer;
        QPoint mapped;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                onServer = geometryOf(id);
                mapped = window->mapToGlobal(QPoint(0, 0));
                return window->isVisible() && onServer == window->geometry()
                    && mapped == onServer.topLeft();
            },
            10000))
            << "on the server " << onServer.x() << ',' << onServer.y() << ' ' << onServer.width()
            << 'x' << onServer.height() << ", mapped from " << mapped.x() << ',' << mapped.y();
    }

    CardGrid &grid() const
    {
        return *qobject_cast<CardGrid *>(m_controller->rootView()->cardGrid());
    }
    TabPillView &pill(const QString &key) const
    {
        auto *rail = qobject_cast<TabRailView *>(m_controller->rootView()->tabRail());
        return *rail->pill(key);
    }
    static QPoint centreOf(const QWidget &widget)
    {
        return widget.mapToGlobal(widget.rect().center());
    }
    static QPoint cardCentre(const CardListView &list, int row)
    {
        return list.viewport()->mapToGlobal(list.cardRect(row).center());
    }

    // Presses at `from`, moves past the drag threshold and on to `to`, rests there and releases;
    // waits until xdotool is done and, for a drag of the panel's own card or pill, until the
    // panel has told the drag's end.
    void drag(QPoint from, QPoint to, bool fromPanel = true)
    {
        const qsizetype ended = m_uiLog.count(u"drag ended: op="_s);
        const QStringList script = moveTo(from) + pause + QStringList { u"mousedown"_s, u"1"_s }
            + pause + moveTo(from + QPoint(12, 0)) + pause + moveTo(from + QPoint(40, 20)) + pause
            + moveTo(to - QPoint(10, 6)) + pause + moveTo(to) + QStringList { u"sleep"_s, u"0.6"_s }
            + QStringList { u"mouseup"_s, u"1"_s } + pause;
        QProcess xdotool;
        xdotool.start(u"xdotool"_s, script);
        ASSERT_TRUE(xdotool.waitForStarted(5000));
        // The drag runs its own event loop inside this wait, as it does in the program.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 20000));
        if (fromPanel) {
            EXPECT_TRUE(m_uiLog.waitForCount(u"drag ended: op="_s, ended + 1, 10000))
                << m_uiLog.text().toStdString();
        }
    }

    // Saves the screen as `name` a moment after `ready()` first holds during a drag (the next
    // paint has happened by then); `seen` tells whether it held.
    void screenshotWhen(const QString &name, std::function<bool()> ready, bool &seen)
    {
        const auto check = [this, name, ready, &seen] {
            if (seen || !ready())
                return;
            seen = true;
            QTimer::singleShot(150, m_controller.get(), [name] {
                const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
                if (folder.isEmpty())
                    return;
                QDir().mkpath(folder);
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name);
            });
        };
        QObject::connect(&m_store->ui(), &PanelUIState::targetedTabKeyChanged, m_controller.get(),
                         check);
        QObject::connect(&m_store->ui(), &PanelUIState::dropIndicatorIndexChanged,
                         m_controller.get(), check);
    }

    QList<QString> texts()
    {
        QList<QString> out;
        // Whole, as a paste reads them: the list holds none of a plain text's words.
        for (const ClipboardItem &item : m_store->search().filtered())
            out.append(m_store->fullItem(item)->content);
        return out;
    }

    void startHelper(const QString &kind, const QString &payload)
    {
        QObject::connect(&m_helper, &QProcess::readyReadStandardOutput, [this] {
            while (m_helper.canReadLine())
                m_helperLines.append(QString::fromUtf8(m_helper.readLine().trimmed()));
        });
        m_helper.start(QStringLiteral(DRAG_HELPER), { kind, payload, u"100"_s, u"100"_s });
        // A program starting on a busy machine may take long.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_helperLines.contains(u"ready"_s); }, 30000));
        // Shown is not yet mapped: the drag starts once its window covers the press.
        const QPoint press = helperCentre;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList windows = visibleWindows(u"^drag helper$"_s);
                return windows.size() == 1 && geometryOf(windows.first()).contains(press);
            },
            10000));
    }

    // Where the helper's 200 × 200 window at 100, 100 is pressed.
    static constexpr QPoint helperCentre { 200, 200 };

    LogCapture m_uiLog { lcUi() };
    DropGeometry m_registry;
    QProcess m_helper;
    QStringList m_helperLines;
};

TEST_F(ArrangeX11Test, ACardDroppedOnThePinboardPillIsPinnedAndThePillLightsOnTheWay)
{
    copy(u"stays in the history"_s);
    const ClipboardItem card = copy(u"goes to the pinboard"_s);
    showPanel();
    bool lit = false;
    screenshotWhen(
        u"arrange-pinboard-pill-lit.png"_s,
        [this] { return m_store->ui().targetedTabKey() == u"pinboard"_s; }, lit);
    drag(cardCentre(grid(), 0), centreOf(pill(u"pinboard"_s)));
    EXPECT_TRUE(lit);
    EXPECT_TRUE(m_store->history().item(card.id)->pinned);
    EXPECT_FALSE(session().draggingItemID());
    EXPECT_FALSE(m_store->ui().targetedTabKey());
}

TEST_F(ArrangeX11Test, ACardDroppedOnACategoryPillIsFiled)
{
    const Category work = m_store->boards().createCategory(u"Work"_s).value();
    const ClipboardItem card = copy(u"filed under work"_s);
    showPanel();
    drag(cardCentre(grid(), 0), centreOf(pill(ViewMode::category(work.id).key())));
    EXPECT_EQ(m_store->history().item(card.id)->categoryID, work.id);
}

TEST_F(ArrangeX11Test, ACategoryPillDraggedOverAnotherReordersThem)
{
    const Category first = m_store->boards().createCategory(u"First"_s).value();
    const Category second = m_store->boards().createCategory(u"Second"_s).value();
    showPanel();
    const QPointer<TabPillView> dragged = &pill(ViewMode::category(first.id).key());
    const QPointer<TabPillView> passed = &pill(ViewMode::category(second.id).key());
    const QPointer<TabPillView> history = &pill(u"history"_s);
    drag(centreOf(*dragged), centreOf(*passed));
    const QList<Category> &categories = m_store->boards().categories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(0).id, second.id);
    EXPECT_EQ(categories.at(1).id, first.id);
    EXPECT_FALSE(session().draggingCategoryID());

    // The rail moved its pills instead of making them anew, the dragged one included.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dragged);
    ASSERT_TRUE(passed);
    ASSERT_TRUE(history);
    EXPECT_EQ(&pill(ViewMode::category(first.id).key()), dragged.data());
    EXPECT_EQ(&pill(ViewMode::category(second.id).key()), passed.data());
    EXPECT_EQ(&pill(u"history"_s), history.data());
    EXPECT_TRUE(dragged->isVisible());
    EXPECT_LT(passed->geometry().top(), dragged->geometry().top());
}

TEST_F(ArrangeX11Test, ABarPillDraggedOverAnotherKeepsItsWidgetWhileTheCategoriesReorder)
{
    // The classic layout's bar: the categories reorder live under the dragged pill, and the bar
    // moves its pills instead of making them anew, the dragged one included.
    const Category first = m_store->boards().createCategory(u"First"_s).value();
    const Category second = m_store->boards().createCategory(u"Second"_s).value();
    const Category third = m_store->boards().createCategory(u"Third"_s).value();
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    showPanel(true);
    UnifiedBar &bar = *m_controller->rootView()->bar();
    const QString firstKey = ViewMode::category(first.id).key();
    const QString secondKey = ViewMode::category(second.id).key();
    const QString thirdKey = ViewMode::category(third.id).key();
    ASSERT_NE(bar.tabGroup().tabPill(firstKey), nullptr);
    ASSERT_NE(bar.tabGroup().tabPill(secondKey), nullptr);
    const QPointer<TabPillView> dragged = bar.tabGroup().tabPill(firstKey);
    const QPointer<TabPillView> passed = bar.tabGroup().tabPill(secondKey);
    const QPointer<TabPillView> still = bar.tabGroup().tabPill(thirdKey);
    const QPointer<TabPillView> history = bar.tabGroup().tabPill(u"history"_s);

    drag(centreOf(*dragged), centreOf(*passed));

    const QList<Category> &categories = m_store->boards().categories();
    ASSERT_EQ(categories.size(), 3);
    EXPECT_EQ(categories.at(0).id, second.id);
    EXPECT_EQ(categories.at(1).id, first.id);
    EXPECT_EQ(categories.at(2).id, third.id);
    EXPECT_FALSE(session().draggingCategoryID());
    // The drag ended on its own and every pill is the widget it was, now in the new order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dragged);
    ASSERT_TRUE(passed);
    ASSERT_TRUE(still);
    ASSERT_TRUE(history);
    EXPECT_EQ(bar.tabGroup().tabPill(firstKey), dragged.data());
    EXPECT_EQ(bar.tabGroup().tabPill(secondKey), passed.data());
    EXPECT_TRUE(dragged->isVisible());
    QStringList order;
    for (const TabPillView *pill : bar.tabGroup().tabPills())
        order.append(pill->fields().tabKey);
    EXPECT_EQ(order, (QStringList { u"history"_s, u"pinboard"_s, secondKey, firstKey, thirdKey }));
    EXPECT_LT(passed->geometry().left(), dragged->geometry().left());

    // The pill still works: a click on it shows its category.
    QTest::mouseClick(dragged.data(), Qt::LeftButton);
    EXPECT_EQ(m_store->search().viewMode(), ViewMode::category(first.id));
    EXPECT_TRUE(dragged->fields().isActive);
}

TEST_F(ArrangeX11Test, ACardDraggedInsideTheArrangeGridMovesWithTheInsertionLine)
{
    for (const QString &text : { u"d"_s, u"c"_s, u"b"_s, u"a"_s })
        copy(text);
    showPanel();
    const qsizetype placed = m_uiLog.count(u"panel in place"_s);
    const qsizetype laidOut = m_uiLog.count(u"first card at "_s);
    controller().showArrangeMode();
    // Arrange mode gives the panel another frame, and its grid tells where its first card lies
    // once it is laid out in it.
    ASSERT_TRUE(m_uiLog.waitForCount(u"panel in place"_s, placed + 1))
        << m_uiLog.text().toStdString();
    ASSERT_TRUE(m_uiLog.waitForCount(u"first card at "_s, laidOut + 1))
        << m_uiLog.text().toStdString();
    auto *arrange = qobject_cast<ArrangeCollectionView *>(m_controller->rootView()->arrangeGrid());
    ASSERT_TRUE(arrange);
    ASSERT_TRUE(arrange->isVisible());
    waitUntilPlaced();
    ASSERT_EQ(texts(), (QList<QString> { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));
    bool line = false;
    screenshotWhen(
        u"arrange-insertion-line.png"_s, [this] { return m_store->ui().dropIndicatorIndex() == 3; },
        line);
    // "a" to just right of the middle of "c": before "d".
    const QRect third = arrange->cardRect(2);
    drag(cardCentre(*arrange, 0),
         arrange->viewport()->mapToGlobal(third.center() + QPoint(third.width() / 4, 0)));
    EXPECT_TRUE(line);
    EXPECT_EQ(texts(), (QList<QString> { u"b"_s, u"c"_s, u"a"_s, u"d"_s }));
    EXPECT_FALSE(m_store->ui().dropIndicatorIndex());
}

TEST_F(ArrangeX11Test, AFileAndATextFromAnotherProgramBecomeCardsOfTheViewShown)
{
    const Category work = m_store->boards().createCategory(u"Work"_s).value();
    copy(u"already here"_s);
    showPanel();
    m_store->search().setViewMode(ViewMode::category(work.id));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pill(ViewMode::category(work.id).key()).fields().isActive; }, 5000));
    const QPoint intoPanel = centreOf(*m_controller->rootView()) + QPoint(100, 60);

    startHelper(u"text"_s, u"dragged in as text"_s);
    drag(helperCentre, intoPanel, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_helperLines.contains(u"ended 1"_s); }, 5000));
    EXPECT_EQ(texts(), (QList<QString> { u"dragged in as text"_s }));
    m_helper.kill();
    m_helper.waitForFinished(3000);
    m_helper.disconnect();
    m_helperLines.clear();

    const QString path = m_dir.filePath(u"report.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a report");
    file.close();
    startHelper(u"file"_s, path);
    drag(helperCentre, intoPanel, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_helperLines.contains(u"ended 1"_s); }, 5000));
    const QList<ClipboardItem> shown = m_store->search().filtered();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.front().type, ItemType::file);
    EXPECT_EQ(shown.front().content, path);
    EXPECT_EQ(shown.front().categoryID, work.id);
}

} // namespace
} // namespace mopsel::test
