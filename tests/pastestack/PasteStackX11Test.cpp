// SPDX-License-Identifier: GPL-3.0-or-later
// The paste stack on a real X server: copies made by another program, the user's Ctrl+V typed
// into a small receiving window, the raw key watch, and the stack's window.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Localization/L10n.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "Platform/X11/Input/X11AllDesktops.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeystrokePoster.h"
#include "Platform/X11/Input/X11PasteKeyWatcher.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Services/PasteStack/PasteStackController.h"
#include "UI/PasteStack/PasteStackWindow.h"
#include "UI/PasteStack/StackView.h"
#include "support/DesktopTools.h"
#include "support/StoreHarness.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel {
namespace {

// Another program's process whose output is read line by line.
class Process
{
public:
    Process(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
        m_process.waitForStarted(5000);
    }
    ~Process()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    QProcess &process() { return m_process; }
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
    QStringList pasted()
    {
        QStringList result;
        for (const QString &line : lines()) {
            if (line.startsWith(u"pasted:"))
                result.append(line.mid(7));
        }
        return result;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// Runs a program to its end while this process's event loop keeps serving the clipboard.
int run(const QString &program, const QStringList &arguments)
{
    int code = -1;
    test::runToolServing(program, arguments, &code);
    return code;
}

int xdotool(const QStringList &arguments)
{
    return run(u"xdotool"_s, arguments);
}

// Counts the releases of V that reach a widget.
class VReleases final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease
            && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_V)
            ++count;
        return false;
    }
};

// Presses `keys`, a chord that ends in V, into `field`, which holds the focus, and waits for
// the V's release to reach it: the raw events of the keys come before it on the same
// connection, so every watch of this process has seen them by then.
bool typedIntoField(QWidget &field, const QString &keys)
{
    VReleases releases;
    field.installEventFilter(&releases);
    const bool typed = xdotool({ u"key"_s, keys }) == 0
        && QTest::qWaitFor([&] { return releases.count > 0; }, 5000);
    field.removeEventFilter(&releases);
    return typed;
}

class PasteStackX11 : public test::StoreHarness
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        L10n::setLanguage(L10n::Language::en);
        StoreHarness::SetUp();
        pasteboard = std::make_unique<X11Pasteboard>();
        windows = std::make_unique<X11WindowSystem>(QStringList {});
        poster = std::make_unique<X11KeystrokePoster>();
        watcher = std::make_unique<X11PasteKeyWatcher>(poster.get());
        makeStore(ContentServices {}, pasteboard.get());
        monitor = std::make_unique<ClipboardMonitor>(*pasteboard, *windows, secureInput,
                                                     *m_settings, m_pending);
        stack = std::make_unique<PasteStackController>(*m_store, *pasteboard, watcher.get());

        // As the composition root wires them.
        monitor->setOnCapture(
            [this](const CapturedContent &content, const std::optional<AppIdentity> &app) {
                return m_store->add(content, app).has_value();
            });
        QObject::connect(m_store.get(), &ClipboardStore::pasteboardWritten, monitor.get(),
                         &ClipboardMonitor::resync);
        QObject::connect(m_store.get(), &ClipboardStore::newCapture, stack.get(),
                         &PasteStackController::collect);
        QObject::connect(m_store.get(), &ClipboardStore::itemsDeleted, stack.get(),
                         &PasteStackController::purgeDeletedItems);
        pasteboard->setOwnContentRequestedHandler([this] { stack->clipboardContentRead(); });
        monitor->start(20ms);
    }
    void TearDown() override
    {
        if (pasteboard)
            pasteboard->setOwnContentRequestedHandler({});
        window.reset();
        stack.reset();
        monitor.reset();
        m_store.reset();
        watcher.reset();
        poster.reset();
        StoreHarness::TearDown();
    }

    void openWindow()
    {
        window = std::make_unique<PasteStackWindow>(*stack);
        window->setAllDesktopsPinner(&x11::showOnAllDesktops);
    }

    // Another program copies `text`; the monitor captures it and the stack collects it.
    void copyElsewhere(const QString &text)
    {
        const qsizetype before = stack->stackItems().size();
        auto xclip = std::make_unique<Process>(
            u"xclip"_s, QStringList { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s });
        xclip->process().write(text.toUtf8());
        xclip->process().closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->stackItems().size() == before + 1; }, 5000))
            << "the copy of " << text.toStdString() << " was not collected";
        // The stack's write took the clipboard over; xclip ends by itself.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return xclip->process().state() == QProcess::NotRunning; }, 3000));
    }

    // The user presses Ctrl+V in the receiving window; waits until it has pasted and the swap
    // is done: `next` is on the clipboard (nothing is put there after the last item).
    void pasteInto(Process &receiver, qsizetype expectedPastes, const QString &next)
    {
        const qsizetype before = stack->stackItems().size();
        ASSERT_EQ(xdotool({ u"key"_s, u"ctrl+v"_s }), 0);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return receiver.pasted().size() == expectedPastes; }, 5000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return stack->stackItems().size() == before - 1; }, 5000));
        // The next item is on the clipboard before the next Ctrl+V.
        if (!next.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard->string() == next; }, 5000))
                << pasteboard->string().value_or(QString()).toStdString();
        }
    }

    std::unique_ptr<Process> startReceiver(const QStringList &options = {})
    {
        auto receiver = std::make_unique<Process>(QStringLiteral(MOPSEL_INPUT_HELPER),
                                                  QStringList { u"receive"_s } + options);
        EXPECT_TRUE(QTest::qWaitFor([&] { return receiver->lines().contains(u"ready"_s); }, 10000));
        return receiver;
    }

    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11WindowSystem> windows;
    X11SecureInput secureInput;
    std::unique_ptr<X11KeystrokePoster> poster;
    std::unique_ptr<X11PasteKeyWatcher> watcher;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<PasteStackController> stack;
    std::unique_ptr<PasteStackWindow> window;
};

TEST_F(PasteStackX11, OldestFirstPastesABCInOrder)
{
    std::unique_ptr<Process> receiver = startReceiver();
    openWindow();
    stack->activate();
    ASSERT_FALSE(stack->keyWatchFailed());
    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copyElsewhere(text);
    EXPECT_EQ(pasteboard->string(), u"A"_s);

    pasteInto(*receiver, 1, u"B"_s);
    pasteInto(*receiver, 2, u"C"_s);
    pasteInto(*receiver, 3, QString());
    EXPECT_EQ(receiver->pasted(), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
    EXPECT_TRUE(stack->stackItems().isEmpty());
    EXPECT_EQ(pasteboard->string(), u"C"_s);
}

TEST_F(PasteStackX11, NewestFirstPastesCBA)
{
    std::unique_ptr<Process> receiver = startReceiver();
    stack->toggleOrder();
    stack->activate();
    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copyElsewhere(text);
    EXPECT_EQ(pasteboard->string(), u"C"_s);

    pasteInto(*receiver, 1, u"B"_s);
    pasteInto(*receiver, 2, u"A"_s);
    pasteInto(*receiver, 3, QString());
    EXPECT_EQ(receiver->pasted(), (QStringList { u"C"_s, u"B"_s, u"A"_s }));
}

// A program that reads the clipboard well after the key (here 0.4 s) still gets the item it
// pasted: the next one goes onto the clipboard only after the read.
TEST_F(PasteStackX11, ASlowTargetStillPastesInOrder)
{
    std::unique_ptr<Process> receiver = startReceiver({ u"--slow"_s, u"400"_s });
    stack->activate();
    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copyElsewhere(text);
    pasteInto(*receiver, 1, u"B"_s);
    pasteInto(*receiver, 2, u"C"_s);
    pasteInto(*receiver, 3, QString());
    EXPECT_EQ(receiver->pasted(), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
}

TEST_F(PasteStackX11, TheWatchReportsOnlyTheVKeyAndTellsOurOwnKeystrokes)
{
    QList<PasteKeyEvent> events;
    watcher->setKeyHandler([&](const PasteKeyEvent &event) { events.append(event); });
    ASSERT_TRUE(watcher->start());

    // A V with Super after the other keys: the keys come to the watch in their order, so the
    // others have had their chance once its two events are in, and only they may be there.
    ASSERT_EQ(xdotool({ u"key"_s, u"a"_s, u"ctrl+c"_s, u"shift+x"_s, u"super+ctrl+v"_s }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 3000));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].kind, PasteKeyEvent::Kind::press);
    EXPECT_EQ(events[0].modifiers, (ModifierState { .control = true, .super = true }));

    events.clear();
    ASSERT_EQ(xdotool({ u"key"_s, u"ctrl+v"_s }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 3000));
    EXPECT_EQ(events[0],
              (PasteKeyEvent { PasteKeyEvent::Kind::press, { .control = true }, false }));
    EXPECT_EQ(events[1].kind, PasteKeyEvent::Kind::release);
    EXPECT_FALSE(events[1].isOwn);

    events.clear();
    ASSERT_EQ(xdotool({ u"key"_s, u"shift+ctrl+v"_s, u"super+ctrl+v"_s, u"v"_s }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 6; }, 3000));
    EXPECT_EQ(events[0].modifiers, (ModifierState { .shift = true, .control = true }));
    EXPECT_EQ(events[2].modifiers, (ModifierState { .control = true, .super = true }));
    EXPECT_EQ(events[4].modifiers, ModifierState {});

    // The program's own Ctrl+V.
    events.clear();
    ASSERT_TRUE(poster->postPaste(PasteChord::control));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 3000));
    EXPECT_TRUE(events[0].isOwn);
    EXPECT_TRUE(events[0].modifiers.control);
    EXPECT_TRUE(events[1].isOwn);

    // Typed into a window of this program: not a paste into another program.
    {
        QLineEdit field;
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
        events.clear();
        ASSERT_TRUE(typedIntoField(field, u"ctrl+v"_s));
        for (const PasteKeyEvent &event : events)
            EXPECT_EQ(event.kind, PasteKeyEvent::Kind::release);
    }

    watcher->stop();
    events.clear();
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    ASSERT_TRUE(typedIntoField(field, u"ctrl+v"_s));
    EXPECT_TRUE(events.isEmpty());
}

// Started by the program's own hot key, the watch begins while that key's grab is active, and
// the server sends this program no raw events of the keys released under it; the modifiers of
// the next V still come out as they are.
TEST_F(PasteStackX11, TheWatchFollowsModifiersReleasedUnderTheHotkeysGrab)
{
    X11GlobalHotkeys hotkeys(poster.get());
    // As the hot-key service does, the press is acted on from the event loop.
    hotkeys.setActivatedHandler([&](int) { QTimer::singleShot(0, [&] { watcher->start(); }); });
    ASSERT_EQ(hotkeys.registerHotkey(2, { 0x63, KeyChord::controlMask | KeyChord::altMask }),
              GlobalHotkeys::noError);
    QList<PasteKeyEvent> events;
    watcher->setKeyHandler([&](const PasteKeyEvent &event) {
        if (event.kind == PasteKeyEvent::Kind::press)
            events.append(event);
    });

    for (const QString &key : { u"ctrl"_s, u"alt"_s, u"c"_s })
        ASSERT_EQ(xdotool({ u"keydown"_s, key }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->isWatching(); }, 5000));
    for (const QString &key : { u"ctrl"_s, u"alt"_s, u"c"_s })
        ASSERT_EQ(xdotool({ u"keyup"_s, key }), 0);

    ASSERT_EQ(xdotool({ u"key"_s, u"ctrl+v"_s }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 1; }, 3000));
    EXPECT_EQ(events[0].modifiers, (ModifierState { .control = true }));

    ASSERT_EQ(xdotool({ u"keydown"_s, u"alt"_s }), 0);
    ASSERT_EQ(xdotool({ u"key"_s, u"ctrl+v"_s }), 0);
    ASSERT_EQ(xdotool({ u"keyup"_s, u"alt"_s }), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 3000));
    EXPECT_EQ(events[1].modifiers, (ModifierState { .control = true, .alt = true }));
    watcher->stop();
}

TEST_F(PasteStackX11, OurOwnPasteConsumesNothing)
{
    std::unique_ptr<Process> receiver = startReceiver();
    const ClipboardItem other
        = m_store->add(CapturedContent::text(u"panel"_s), SourceApp(), { .userInitiated = true })
              .value();
    stack->activate();
    for (const QString &text : { u"A"_s, u"B"_s })
        copyElsewhere(text);

    // A paste from the panel: the paste service writes its item and posts Ctrl+V.
    m_store->writeToPasteboard(other, { .plainText = false, .bump = true });
    ASSERT_TRUE(poster->postPaste(PasteChord::control));
    // The receiver asked this process for the text after its key press, whose raw event came
    // before that request on this process's connection: the stack has seen the press by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->pasted().size() == 1; }, 5000));
    EXPECT_EQ(receiver->pasted(), QStringList { u"panel"_s });
    EXPECT_EQ(stack->stackItems().size(), 2);
}

TEST_F(PasteStackX11, TheWindowOpensTopRightOnEveryDesktopWithoutTakingFocus)
{
    std::unique_ptr<Process> receiver = startReceiver();
    const std::optional<ActiveWindow> before = windows->activeWindow();
    ASSERT_TRUE(before);
    openWindow();
    stack->activate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(),
              QRect(available.right() + 1 - 12 - 280, available.top() + 12, 280, 340));

    QProcess xprop;
    xprop.start(u"xprop"_s,
                { u"-id"_s, QString::number(window->winId()), u"_NET_WM_DESKTOP"_s,
                  u"_NET_WM_STATE"_s, u"WM_HINTS"_s });
    ASSERT_TRUE(xprop.waitForFinished(5000));
    const QString properties = QString::fromUtf8(xprop.readAllStandardOutput());
    EXPECT_TRUE(properties.contains(u"_NET_WM_DESKTOP(CARDINAL) = 4294967295"_s))
        << properties.toStdString();
    EXPECT_TRUE(properties.contains(u"_NET_WM_STATE_ABOVE"_s)) << properties.toStdString();
    EXPECT_TRUE(properties.contains(u"accepts input or input focus: False"_s))
        << properties.toStdString();

    // The window manager does not hand it the focus late. It handles its requests in order: a
    // window of the test's own, made like the stack's and shown after it, is put on screen
    // once everything about the stack's window has been handled.
    QWidget marker(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    marker.setAttribute(Qt::WA_ShowWithoutActivating);
    marker.setGeometry(available.left() + 12, available.top() + 12, 40, 40);
    marker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
    const std::optional<ActiveWindow> after = windows->activeWindow();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->windowId, before->windowId);

    // The close button switches the stack off.
    window->findChild<QToolButton *>(u"closeButton"_s)->click();
    EXPECT_FALSE(stack->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
}

// Pictures of the window for people to look at: three rows, and the empty hint, in English and
// Traditional Chinese (written where MOPSEL_SCREENSHOT_DIR says; the checks run either way).
TEST_F(PasteStackX11, Screenshots)
{
    for (const auto &[language, suffix] : { std::pair { L10n::Language::en, u"en"_s },
                                            std::pair { L10n::Language::hant, u"zh-Hant"_s } }) {
        L10n::setLanguage(language);
        openWindow();
        stack->activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test::grabScreenshot(u"stack-empty-"_s + suffix);
        for (const QString &text :
             { u"Meeting notes:\nroom 4, at ten"_s, u"https://example.org/pastes"_s,
               u"第三個項目 — a longer line that will not fit in the row at all"_s })
            m_store->add(CapturedContent::text(text), SourceApp(), { .userInitiated = true });
        EXPECT_EQ(stack->stackItems().size(), 3);
        test::grabScreenshot(u"stack-rows-"_s + suffix);
        stack->deactivate();
        window.reset();
    }

    // A desktop where Ctrl+V cannot be seen: the window says so.
    for (const auto &[language, suffix] : { std::pair { L10n::Language::en, u"en"_s },
                                            std::pair { L10n::Language::hant, u"zh-Hant"_s } }) {
        L10n::setLanguage(language);
        PasteStackController blind(*m_store, *pasteboard, nullptr);
        PasteStackWindow blindWindow(blind);
        blind.activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&blindWindow));
        EXPECT_TRUE(blindWindow.view().findChild<QLabel *>(u"keyWatchNotice"_s)->isVisible());
        EXPECT_TRUE(test::saveScreenshot(blindWindow.grab().toImage(), u"stack-no-watch-"_s + suffix));
        blind.deactivate();
    }
    L10n::setLanguage(L10n::Language::en);
}

} // namespace
} // namespace mopsel
