// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "UI/Shared/Alert.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QString run(const QString &program, const QStringList &arguments)
{
    int code = -1;
    const QString output = test::runTool(program, arguments, &code);
    return code == 0 ? output : QString();
}

// The window manager's stacking order of client windows, bottom first; empty without one.
QList<WId> clientStacking()
{
    QList<WId> windows;
    const QString output = run(u"xprop"_s, { u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s });
    static const QRegularExpression hex(u"0x[0-9a-fA-F]+"_s);
    for (auto it = hex.globalMatch(output); it.hasNext();)
        windows.append(WId(it.next().captured().toULongLong(nullptr, 16)));
    return windows;
}

bool isAbove(WId upper, WId lower)
{
    const QList<WId> stacking = clientStacking();
    const qsizetype up = stacking.indexOf(upper);
    const qsizetype low = stacking.indexOf(lower);
    return up >= 0 && low >= 0 && up > low;
}

// A floating panel as the panel controller makes it: a frameless tool window at the panel
// level, filling the middle of the screen so that the alert has to lie above it to be seen.
class Panel : public QWidget
{
public:
    explicit Panel(const QScreen &screen)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xd9, 0xa8, 0x52));
        setPalette(p);
        WindowLevels::setLevel(*this, WindowLevels::floatingPanel);
        const QRect area = screen.availableGeometry();
        setGeometry(area.adjusted(area.width() / 6, area.height() / 4, -area.width() / 6,
                                  -area.height() / 4));
    }
};

TEST(AlertOnX11, CentredOnThePointersScreenAndAboveAPanel)
{
    MOPSEL_REQUIRE_X11();
    WindowLevels::startEnforcing();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // With two screens the pointer goes to the second one, which is not where Qt would put a
    // dialog on its own.
    QScreen *target = screens.size() > 1 ? screens.at(1) : screens.first();
    if (screens.size() < 2)
        std::cout << "[ NOTE     ] one screen only; run on a two-screen display for the "
                     "second-screen case\n";
    const QPoint pointer = target->geometry().center() + QPoint(37, -21);
    QCursor::setPos(pointer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == pointer; }, 2000));
    ASSERT_EQ(mouseScreen(), target);

    Panel panel(*target);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel level keeps the panel above ordinary windows.
    QString state;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            state
                = run(u"xprop"_s, { u"-id"_s, QString::number(panel.winId()), u"_NET_WM_STATE"_s });
            return state.contains(u"_NET_WM_STATE_ABOVE"_s);
        },
        3000))
        << state.toStdString();

    Alert alert(AlertStyle::informational);
    alert.setMessageText(u"Automatic updates aren't available in this build"_s);
    alert.setInformativeText(u"This is a development build with no update feed configured. "
                             "Release builds check for new versions on their own."_s);
    alert.addButton(u"OK"_s);

    QRect placed;
    QRect expected;
    bool aboveAfterShow = false;
    bool aboveAfterPanelReshown = false;
    const bool haveWindowManager = !clientStacking().isEmpty();
    QMessageBox *box = &alert.messageBox();
    QTimer::singleShot(0, box, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        const QRect area = target->availableGeometry();
        // The window manager's frame can come after the first exposure and change the size the
        // alert must be centred with: the place is judged against the frame it has at the time.
        const auto centred = [&] {
            const QSize size = box->frameGeometry().size();
            return QRect(centredOrigin(area, size), size);
        };
        (void)QTest::qWaitFor([&] { return box->frameGeometry() == centred(); }, 3000);
        placed = box->frameGeometry();
        expected = centred();
        if (haveWindowManager) {
            aboveAfterShow
                = QTest::qWaitFor([&] { return isAbove(box->winId(), panel.winId()); }, 3000);
            // A panel shown while the alert is up must not cover it.
            panel.hide();
            panel.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
            aboveAfterPanelReshown
                = QTest::qWaitFor([&] { return isAbove(box->winId(), panel.winId()); }, 3000);
        }
        // Kept once the screen stands still: the alert has been drawn above the panel by then.
        test::grabScreenshot(u"alert-above-panel"_s);
        alert.buttons().first()->click();
    });
    EXPECT_EQ(alert.runModalCentered(true), AlertResponse::firstButton);

    EXPECT_EQ(placed, expected);
    EXPECT_TRUE(target->availableGeometry().contains(placed.center()));
    if (!haveWindowManager)
        GTEST_SKIP() << "no window manager: stacking not checked";
    EXPECT_TRUE(aboveAfterShow);
    EXPECT_TRUE(aboveAfterPanelReshown);
}

} // namespace
} // namespace mopsel
