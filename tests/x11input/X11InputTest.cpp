// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "Core/Settings/AppSettings.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeystrokePoster.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "Services/Paste/PasteService.h"
#include "paste/PasteFakes.h"
#include "settings/SettingsFixture.h"
#include "support/DesktopTools.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel {
namespace {

// Another program on the display (see InputHelper.cpp); its output is collected line by line.
class Helper
{
public:
    explicit Helper(const QStringList &arguments, const QByteArray &resourceName = {})
    {
        if (!resourceName.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"RESOURCE_NAME"_s, QString::fromLatin1(resourceName));
            m_process.setProcessEnvironment(env);
        }
        m_process.setProgram(QStringLiteral(MOPSEL_INPUT_HELPER));
        m_process.setArguments(arguments);
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~Helper()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

    QStringList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        QStringList result;
        for (const QByteArray &line : m_buffer.split('\n')) {
            if (!line.isEmpty())
                result.append(QString::fromUtf8(line));
        }
        return result;
    }
    bool waitFor(const QString &line, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return lines().contains(line); }, ms);
    }
    QStringList pasted()
    {
        QStringList result;
        for (const QString &line : lines()) {
            if (line.startsWith(u"pasted:"))
                result.append(line.mid(7));
        }
        return result;
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

using test::xdotool;

// The modifier state of the keyboard as the server sees it.
quint16 keyboardState()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr), &std::free);
    return reply ? reply->mask & 0xff : 0;
}

class X11HotkeyTest : public ::testing::Test
{
protected:
    void SetUp() override { MOPSEL_REQUIRE_X11(); }

    test::SettingsFile settingsFile;
    AppSettings settings { settingsFile.open() };
};

TEST_F(X11HotkeyTest, EachPressFiresOnceWithOrWithoutLocks)
{
    X11GlobalHotkeys hotkeys;
    HotkeyService service(settings, hotkeys);
    QSignalSpy panel(&service, &HotkeyService::triggered);
    QSignalSpy stack(&service, &HotkeyService::stackTriggered);
    ASSERT_TRUE(service.registerHotkeys().isEmpty());

    xdotool({ u"key"_s, u"ctrl+alt+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.count() == 1; }, 5000));
    xdotool({ u"key"_s, u"ctrl+alt+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.count() == 2; }, 5000));

    struct Lock
    {
        const char *key;
        quint16 mask;
    };
    for (const Lock lock : { Lock { "Num_Lock", 0x10 }, Lock { "Caps_Lock", 0x02 } }) {
        SCOPED_TRACE(lock.key);
        const int before = int(panel.count());
        xdotool({ u"key"_s, QString::fromLatin1(lock.key) });
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyboardState() & lock.mask; }, 2000));
        xdotool({ u"key"_s, u"ctrl+alt+v"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.count() == before + 1; }, 5000));
    }
    xdotool({ u"key"_s, u"Num_Lock"_s, u"Caps_Lock"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return (keyboardState() & 0x12) == 0; }, 2000));

    // A key held down fires once, however long it repeats.
    const int before = int(panel.count());
    test::LogCapture log("mopsel.hotkey");
    xdotool({ u"keydown"_s, u"ctrl+alt+v"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.count() == before + 1; }, 10000));
    // Held until the keyboard repeats it (after the server's auto-repeat delay).
    ASSERT_TRUE(log.waitFor(u"repeated by the keyboard"_s, 10000)) << log.text().toStdString();
    xdotool({ u"keyup"_s, u"v"_s, u"alt"_s, u"ctrl"_s });
    // Every repeat came before the release; once that is handled, only a new press could fire.
    ASSERT_TRUE(log.waitFor(u"released"_s, 10000)) << log.text().toStdString();
    EXPECT_EQ(panel.count(), before + 1);

    xdotool({ u"key"_s, u"ctrl+alt+c"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.count() == 1; }, 5000));
    // The chord's one press fired the stack's key, so it has been handled: it could not have
    // fired the panel's as well.
    EXPECT_EQ(panel.count(), before + 1);
    service.unregisterHotkeys();
}

// The hot key that hides the panel ends the panel's grab while its key is still down, so the
// key's release goes to another window. A press right after it is a new press all the same, not
// the keyboard repeating the first one.
TEST_F(X11HotkeyTest, APressRightAfterOneWhoseReleaseWentElsewhereFires)
{
    X11GlobalHotkeys hotkeys;
    int presses = 0;
    hotkeys.setActivatedHandler([&](int) { ++presses; });
    ASSERT_EQ(hotkeys.registerHotkey(1, { 0x76, KeyChord::controlMask | KeyChord::altMask }),
              GlobalHotkeys::noError);
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const auto keysUp = qScopeGuard([] { xdotool({ u"keyup"_s, u"v"_s, u"alt"_s, u"ctrl"_s }); });

    // A window of this program holds the keyboard, as the shown panel does.
    QWindow panel;
    panel.resize(200, 100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> grab(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, xcb_window_t(panel.winId()),
                                                  XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &std::free);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    xdotool({ u"keydown"_s, u"ctrl+alt+v"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 5000));

    // The panel goes, and its grab with it, before the key is let go; the next press follows
    // before this program has looked at the keyboard again.
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    panel.hide();
    xcb_flush(c);
    xdotool({ u"keyup"_s, u"v"_s, u"alt"_s, u"ctrl"_s });
    xdotool({ u"keydown"_s, u"ctrl+alt+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 5000));
}

TEST_F(X11HotkeyTest, ACombinationAnotherProgramHoldsIsReported)
{
    Helper holder({ u"grab"_s, u"76"_s, u"c"_s }); // Ctrl+Alt+V
    ASSERT_TRUE(holder.waitFor(u"ready"_s));

    X11GlobalHotkeys hotkeys;
    HotkeyService service(settings, hotkeys);
    QSignalSpy stack(&service, &HotkeyService::stackTriggered);
    test::LogCapture log("mopsel.hotkey");
    EXPECT_EQ(
        service.registerHotkeys(),
        QStringList {
            u"Panel hotkey \"Ctrl+Alt+V\" failed to register (may be taken by another app)"_s });
    EXPECT_EQ(log.messages(), QStringList { u"panel hotkey register failed: 10"_s }); // BadAccess
    EXPECT_FALSE(service.isPanelHotkeyRegistered());

    xdotool({ u"key"_s, u"ctrl+alt+c"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.count() == 1; }, 5000));
    service.unregisterHotkeys();
}

TEST_F(X11HotkeyTest, OwnKeystrokesDoNotFireAHotkey)
{
    X11KeystrokePoster poster;
    X11GlobalHotkeys hotkeys(&poster);
    int presses = 0;
    hotkeys.setActivatedHandler([&](int) { ++presses; });
    ASSERT_EQ(hotkeys.registerHotkey(5, { 0x76, KeyChord::controlMask }), GlobalHotkeys::noError);

    ASSERT_TRUE(poster.postPaste(PasteChord::control));
    EXPECT_TRUE(poster.isPostingOwnKeystrokes());
    // The poster's end-of-post message comes after every event of its post on this
    // connection: no press of it can arrive later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !poster.isPostingOwnKeystrokes(); }, 2000));
    EXPECT_EQ(presses, 0);

    xdotool({ u"key"_s, u"ctrl+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 5000));
}

// The paste waits for Shift, Alt and Super to go up by reading the keyboard's state as the server
// keeps it, which stays right while the hot key's own grab is active, whatever order the keys go
// up in; and the hot key fires once for each press in every order.
TEST_F(X11HotkeyTest, HeldModifiersFollowTheKeysDuringTheHotkeysGrab)
{
    X11KeystrokePoster poster;
    X11GlobalHotkeys hotkeys(&poster);
    int presses = 0;
    hotkeys.setActivatedHandler([&](int) { ++presses; });
    ASSERT_EQ(hotkeys.registerHotkey(2, { 0x63, KeyChord::controlMask | KeyChord::altMask }),
              GlobalHotkeys::noError);
    const QStringList orders[] = { { u"c"_s, u"ctrl"_s, u"alt"_s },
                                   { u"ctrl"_s, u"alt"_s, u"c"_s },
                                   { u"alt"_s, u"c"_s, u"ctrl"_s } };
    for (const QStringList &order : orders) {
        SCOPED_TRACE(order.join(u',').toStdString());
        const int before = presses;
        for (const QString &key : { u"ctrl"_s, u"alt"_s, u"c"_s })
            xdotool({ u"keydown"_s, key });
        ASSERT_TRUE(QTest::qWaitFor([&] { return presses == before + 1; }, 5000));
        EXPECT_EQ(poster.heldModifiers(), (ModifierState { .control = true, .alt = true }));
        for (const QString &key : order) {
            xdotool({ u"keyup"_s, key });
            const bool ctrlUp = order.indexOf(key) >= order.indexOf(u"ctrl"_s);
            const bool altUp = order.indexOf(key) >= order.indexOf(u"alt"_s);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return poster.heldModifiers()
                        == ModifierState { .control = !ctrlUp, .alt = !altUp };
                },
                2000))
                << "after " << key.toStdString();
        }
    }
    EXPECT_EQ(presses, 3);
}

// A mapping change that leaves the hot key's key where it was keeps its grab (taken off and on
// again, a press in between would go to the focused window); one that moves the key grabs it
// where it went.
TEST_F(X11HotkeyTest, GrabsFollowAKeyboardMappingChange)
{
    const QString kept = u"hot keys kept through a keyboard mapping change"_s;
    const QString regrabbed = u"hot keys grabbed again after a keyboard mapping change"_s;
    test::LogCapture log("mopsel.hotkey");
    X11GlobalHotkeys hotkeys;
    int presses = 0;
    hotkeys.setActivatedHandler([&](int) { ++presses; });
    ASSERT_EQ(hotkeys.registerHotkey(1, { 0x76, KeyChord::controlMask | KeyChord::altMask }),
              GlobalHotkeys::noError);
    ASSERT_EQ(QProcess::execute(u"setxkbmap"_s, { u"-layout"_s, u"us"_s }), 0);
    ASSERT_TRUE(log.waitFor(kept)) << log.text().toStdString();
    EXPECT_EQ(hotkeys.mappingRefreshes(), 1);
    EXPECT_FALSE(log.contains(regrabbed));
    xdotool({ u"key"_s, u"ctrl+alt+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 5000));

    // Dvorak puts "v" on another key; the display's later tests get the layout back.
    const auto restore = qScopeGuard([&] {
        const qsizetype before = hotkeys.mappingRefreshes();
        QProcess::execute(u"setxkbmap"_s, { u"-layout"_s, u"us"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.mappingRefreshes() > before; }, 10000));
    });
    const std::vector<quint8> keys = x11::keycodesFor(x11::qtConnection(), 0x76);
    ASSERT_EQ(QProcess::execute(u"setxkbmap"_s,
                                { u"-layout"_s, u"us"_s, u"-variant"_s, u"dvorak"_s }),
              0);
    ASSERT_TRUE(log.waitFor(regrabbed)) << log.text().toStdString();
    EXPECT_NE(x11::keycodesFor(x11::qtConnection(), 0x76), keys);
    EXPECT_TRUE(hotkeys.isRegistered(1));
    xdotool({ u"key"_s, u"ctrl+alt+v"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 5000));
}

// The paste road on the real display: our clipboard, XTEST keystrokes, the window manager's
// activation, and receivers in another process.
class X11PasteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        settings = std::make_unique<AppSettings>(settingsFile.open());
        settings->setSoundEffects(false);
        pasteboard = std::make_unique<X11Pasteboard>();
        windows = std::make_unique<X11WindowSystem>();
        poster = std::make_unique<X11KeystrokePoster>();
        service = std::make_unique<PasteService>(*settings, *poster, *windows, *pasteboard);
        service->setPasteboardWriter([this](const ClipboardItem &item, bool,
                                            const PasteService::TextTransform &,
                                            const PasteService::WriteDone &done) {
            pasteboard->write(PasteboardPayload::plainText(item.content));
            done(true);
        });
        pasteboard->setOwnContentRequestedHandler([this] { service->clipboardContentRead(); });
    }

    // The active window, once it belongs to `helper`.
    std::optional<ActiveWindow> activeWindowOf(Helper &helper)
    {
        std::optional<ActiveWindow> found;
        const bool active = QTest::qWaitFor(
            [&] {
                found = windows->activeWindow();
                return found && found->pid == helper.pid();
            },
            5000);
        return active ? found : std::nullopt;
    }

    static QList<ClipboardItem> items(const QStringList &texts)
    {
        QList<ClipboardItem> result;
        for (const QString &text : texts) {
            ClipboardItem item;
            item.content = text;
            result.append(item);
        }
        return result;
    }

    test::SettingsFile settingsFile;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<X11KeystrokePoster> poster;
    std::unique_ptr<PasteService> service;
};

TEST_F(X11PasteTest, ThreeItemsArriveInOrderEvenAtASlowReader)
{
    for (const int slowMs : { 0, 700 }) {
        SCOPED_TRACE(slowMs);
        Helper receiver({ u"receive"_s, u"--slow"_s, QString::number(slowMs) });
        ASSERT_TRUE(receiver.waitFor(u"ready"_s));
        const auto target = activeWindowOf(receiver);
        ASSERT_TRUE(target);

        const test::LogCapture log("mopsel.paste");
        service->paste(items({ u"one"_s, u"two"_s, u"three"_s }), target, false,
                       [] { return false; });
        // One Ctrl+V an item: once the third is sent and three pastes are in, none is to come.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return log.count(u"sendCmdV route="_s) == 3 && receiver.pasted().size() >= 3; },
            15000))
            << log.text().toStdString();
        EXPECT_EQ(receiver.pasted(), (QStringList { u"one"_s, u"two"_s, u"three"_s }));
    }
}

TEST_F(X11PasteTest, TerminalsAreSentCtrlShiftV)
{
    Helper terminal({ u"receive"_s, u"--terminal"_s }, "kitty");
    ASSERT_TRUE(terminal.waitFor(u"ready"_s));
    const auto target = activeWindowOf(terminal);
    ASSERT_TRUE(target);
    service->paste(items({ u"ls -l"_s }), target, false, [] { return false; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !terminal.pasted().isEmpty(); }, 10000));
    EXPECT_EQ(terminal.pasted(), QStringList { u"ls -l"_s });
    EXPECT_FALSE(terminal.lines().contains(u"control-v"_s));
}

// Clipboard content must never be typed into a window that pushed itself in front.
TEST_F(X11PasteTest, AWindowThatStealsTheFocusReceivesNothing)
{
    Helper target({ u"receive"_s });
    ASSERT_TRUE(target.waitFor(u"ready"_s));
    const auto targetWindow = activeWindowOf(target);
    ASSERT_TRUE(targetWindow);
    Helper thief({ u"receive"_s });
    ASSERT_TRUE(thief.waitFor(u"ready"_s));
    const auto thiefWindow = activeWindowOf(thief);
    ASSERT_TRUE(thiefWindow);

    bool asked = false;
    bool stolen = false;
    test::LogCapture log("mopsel.paste");
    service->paste(items({ u"secret"_s }), targetWindow, false, [&] {
        // The paste has brought the target back; now the other window takes the focus.
        if (!asked) {
            asked = true;
            windows->activate(*thiefWindow);
            stolen = activeWindowOf(thief).has_value();
        }
        return false;
    });
    // The paste ends with this line, before any keystroke: nothing is typed afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(u"not active after"_s); }, 5000));
    EXPECT_FALSE(log.contains(u"sendCmdV route="_s)) << log.text().toStdString();
    EXPECT_TRUE(stolen);
    EXPECT_EQ(thief.lines(), QStringList { u"ready"_s });
    EXPECT_EQ(target.lines(), QStringList { u"ready"_s });
    EXPECT_EQ(pasteboard->string(), u"secret"_s) << "left on the clipboard for the user";
}

} // namespace
} // namespace mopsel
