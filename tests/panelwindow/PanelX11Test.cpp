// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the X server with openbox, reached as a user reaches it: Ctrl+Alt+V typed key by
// key (xdotool) while the receiving window of the keyboard tests' helper is active, typing,
// clicks into the receiver, Ctrl held for the badges, another client holding the keyboard, the
// screen saver turned on (xset). Writes screenshots of both layouts into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeyboardGrab.h"
#include "Platform/X11/Input/X11PointerPressWatcher.h"
#include "Platform/X11/Input/X11ScreenSaverWatcher.h"
#include "Platform/X11/Input/X11AllDesktops.h"
#include "Platform/X11/X11SecureInput.h"
#include "Platform/X11/X11WindowSystem.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "panelwindow/PanelFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Form = PanelController::KeyboardForm;

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)
        || !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(3000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList &arguments)
{
    int status = 0;
    run(u"xdotool"_s, arguments, &status);
    EXPECT_EQ(status, 0) << arguments.join(u' ').toStdString();
}

QString activeWindow()
{
    return run(u"xdotool"_s, { u"getactivewindow"_s });
}

void screenshot(const QString &name)
{
    run(u"import"_s, { u"-window"_s, u"root"_s,
                       QStringLiteral(MOPSEL_BINARY_DIR "/") + name });
}

class PanelX11Test : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xset" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        PanelFixture::SetUp();
        auto deps = options();
        deps.windowSystem = &m_x11Windows;
        deps.keyboardGrab = &m_x11Grab;
        deps.pointerPressWatcher = &m_x11Presses;
        deps.screenSaverWatcher = &m_x11ScreenSaver;
        deps.showOnAllDesktops = [](quint64 id) { x11::showOnAllDesktops(id); };
        deps.keepOutOfTaskbar = [](quint64 id) { x11::keepOutOfTaskbar(id); };
        m_settings->setInterfaceAnimations(false);
        makeController(std::move(deps));
        // Ctrl+Alt+V toggles the panel, as the delegate wires the hot-key service.
        m_hotkeys.setActivatedHandler([this](int) {
            if (m_controller->isVisible())
                m_controller->hide();
            else
                m_controller->show();
        });
        ASSERT_EQ(m_hotkeys.registerHotkey(1, { 0x76, KeyChord::controlMask | KeyChord::altMask }),
                  GlobalHotkeys::noError);
        copy(u"first card"_s);
        copy(u"second card"_s);
        startReceiver();
    }

    void TearDown() override
    {
        if (!::mopsel::test::isX11())
            return;
        run(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s });
        for (QProcess *process : { &m_receiver, &m_holder }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(3000);
        }
        m_hotkeys.unregisterHotkey(1);
        m_hotkeys.setActivatedHandler({});
        PanelFixture::TearDown();
    }

    void startReceiver()
    {
        m_receiver.start(QStringLiteral(MOPSEL_INPUT_HELPER), { u"receive"_s });
        ASSERT_TRUE(m_receiver.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received().contains(u"ready"_s); }, 10000));
        m_receiverId = run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Paste receiver$"_s });
        ASSERT_FALSE(m_receiverId.isEmpty());
        ASSERT_EQ(activeWindow(), m_receiverId);
    }

    QStringList received()
    {
        m_receivedBuffer += m_receiver.readAllStandardOutput();
        return QString::fromUtf8(m_receivedBuffer).split(u'\n', Qt::SkipEmptyParts);
    }

    QString typedIntoReceiver()
    {
        QString typed;
        for (const QString &line : received()) {
            if (line.startsWith(u"typed:"))
                typed += line.mid(6);
        }
        return typed;
    }

    void openWithHotkey()
    {
        xdotool({ u"key"_s, u"ctrl+alt+v"_s });
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->keyboardForm() != Form::none; },
                                    5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_controller->window()));
    }

    X11WindowSystem m_x11Windows;
    X11GlobalHotkeys m_hotkeys;
    // After the hot keys, as the composition root makes it.
    X11KeyboardGrab m_x11Grab;
    X11PointerPressWatcher m_x11Presses;
    X11ScreenSaverWatcher m_x11ScreenSaver;
    QProcess m_receiver;
    QProcess m_holder;
    QByteArray m_receivedBuffer;
    QString m_receiverId;
};

TEST_F(PanelX11Test, TheHotKeyOpensThePanelWhichTakesTheKeysWhileTheReceiverStaysActive)
{
    openWithHotkey();
    PanelController &panel = *m_controller;
    EXPECT_EQ(panel.keyboardForm(), Form::grab);
    ASSERT_TRUE(panel.previousApp());
    EXPECT_EQ(QString::number(panel.previousApp()->windowId), m_receiverId);
    EXPECT_EQ(activeWindow(), m_receiverId);
    // On the screen under the pointer.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    ASSERT_TRUE(screen);
    EXPECT_EQ(panel.window()->geometry(), panel.targetFrame(screen));

    // The grab makes the panel Qt's focus window: the paste stack's Ctrl+V watch and the
    // application's shortcuts count on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() != nullptr; }, 2000));
    EXPECT_EQ(QGuiApplication::focusWindow(), panel.window()->windowHandle());
    EXPECT_EQ(QApplication::activeWindow(), panel.window());

    panel.rootView()->searchField()->setFocus();
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"card"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput() == u"card"; }, 5000))
        << m_store->search().searchInput().toStdString();
    EXPECT_EQ(typedIntoReceiver(), QString());
    EXPECT_EQ(activeWindow(), m_receiverId);

    // The own grab is no password prompt: the secure-input probe answers "not secure", where a
    // probe that does not know the grab would take it for one.
    X11SecureInput probe(&m_x11Grab);
    EXPECT_FALSE(probe.isSecureInputActive());
    X11SecureInput unaware;
    EXPECT_TRUE(unaware.isSecureInputActive());

    xdotool({ u"keydown"_s, u"ctrl"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().quickPasteBadgesVisible(); }, 3000));
    QTest::qWait(100);
    screenshot(u"panel-window-layout-ctrl.png"_s);
    xdotool({ u"keyup"_s, u"ctrl"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().quickPasteBadgesVisible(); }, 3000));

    // The hot key reaches the panel through its grab and hides it.
    xdotool({ u"key"_s, u"ctrl+alt+v"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 5000));
    EXPECT_FALSE(m_x11Grab.isHeld());
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"ok"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return typedIntoReceiver() == u"ok"; }, 5000))
        << typedIntoReceiver().toStdString();
}

TEST_F(PanelX11Test, AQuestionAskedFromThePanelGetsTheKeysAndThePanelTakesThemBack)
{
    openWithHotkey();
    PanelController &panel = *m_controller;
    ASSERT_EQ(panel.keyboardForm(), Form::grab);
    for (const auto &[key, expected] : { std::pair(u"Return"_s, true), std::pair(u"Escape"_s, false) }) {
        SCOPED_TRACE(key.toStdString());
        // The key is typed once the question is on screen, from inside its modal run.
        QTimer poll;
        poll.setInterval(20);
        bool typed = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (typed || !box || !box->windowHandle() || !box->windowHandle()->isExposed())
                return;
            typed = true;
            QTest::qWait(150);
            xdotool({ u"key"_s, key });
        });
        poll.start();
        EXPECT_EQ(ImageEditDialogs::askConvertToImage(), expected);
        poll.stop();
        EXPECT_TRUE(typed);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(activeWindow(), m_receiverId);
    }
    // The panel has the keys again, and the receiver got none of them.
    panel.rootView()->searchField()->setFocus();
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"card"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput() == u"card"; }, 5000))
        << m_store->search().searchInput().toStdString();
    EXPECT_EQ(typedIntoReceiver(), QString());
}

TEST_F(PanelX11Test, AClickIntoTheReceiverHidesThePanelAndTheNextKeysReachIt)
{
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    openWithHotkey();
    QTest::qWait(100);
    screenshot(u"panel-classic-layout.png"_s);
    // A click into the panel keeps it.
    const QPoint inside = m_controller->window()->geometry().center();
    xdotool({ u"mousemove"_s, QString::number(inside.x()), QString::number(inside.y()),
              u"click"_s, u"1"_s });
    QTest::qWait(200);
    EXPECT_TRUE(m_controller->isVisible());

    xdotool({ u"mousemove"_s, u"--window"_s, m_receiverId, u"20"_s, u"20"_s, u"click"_s, u"1"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller->isVisible(); }, 5000));
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"xy"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return typedIntoReceiver() == u"xy"; }, 5000))
        << typedIntoReceiver().toStdString();
}

TEST_F(PanelX11Test, WithTheKeyboardHeldElsewhereThePanelTakesTheFocusAndGivesItBack)
{
    m_holder.start(QStringLiteral(MOPSEL_INPUT_HELPER), { u"holdkeyboard"_s });
    ASSERT_TRUE(m_holder.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_holder.readAllStandardOutput().contains("ready"); },
                                5000));
    m_controller->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_controller->keyboardForm() != Form::none; }, 5000));
    EXPECT_EQ(m_controller->keyboardForm(), Form::focus);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == m_controller->window()->windowHandle(); },
        5000));
    m_controller->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == m_receiverId; }, 5000))
        << activeWindow().toStdString();
}

TEST_F(PanelX11Test, TheScreenSaverHidesThePanelAndEndsTheGrab)
{
    ASSERT_TRUE(m_x11ScreenSaver.isAvailable());
    openWithHotkey();
    ASSERT_TRUE(m_x11Grab.isHeld());
    run(u"xset"_s, { u"s"_s, u"activate"_s });
    const bool hidden = QTest::qWaitFor([&] { return !m_controller->isVisible(); }, 5000);
    run(u"xset"_s, { u"s"_s, u"reset"_s });
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(m_x11Grab.isHeld());
}

} // namespace
} // namespace mopsel
