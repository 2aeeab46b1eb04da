// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the X server with openbox, reached as a user reaches it: Ctrl+Alt+V typed key by
// key (xdotool) while the receiving window of the keyboard tests' helper is active, typing,
// clicks into the receiver, Ctrl held for the badges, another client holding the keyboard, the
// screen saver turned on (xset). Writes screenshots of both layouts into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStackedWidget>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Platform/X11/Input/X11AllDesktops.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeyboardGrab.h"
#include "Platform/X11/Input/X11PointerPressWatcher.h"
#include "Platform/X11/Input/X11ScreenSaverWatcher.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/X11WindowSystem.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Panel/Bar/BarSearchControl.h"
#include "UI/Panel/Bar/BarTabGroup.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Decorations/MascotPeek.h"
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Tabs/CategoryPromptView.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "UI/Shared/MouseScreen.h"
#include "panelwindow/OverlayFakes.h"
#include "panelwindow/PanelFixture.h"
#include "support/DesktopTools.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Form = PanelController::KeyboardForm;

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    return test::runToolServing(program, arguments, exitCode);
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
    test::grabScreenshot(QString(name).remove(u".png"_s));
}

// Counts the events of one type (of one key, for key events) that reach the program's widgets,
// of one window when given: an input xdotool made has been handled once its event has come.
// Counted at each widget it passes on its way up: only the growth of the count tells.
class Arrivals final : public QObject
{
public:
    Arrivals(QEvent::Type type, const QWidget *window = nullptr, int key = 0)
        : m_type(type)
        , m_window(window)
        , m_key(key)
    {
        qApp->installEventFilter(this);
    }
    ~Arrivals() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != m_type)
            return false;
        const auto *widget = qobject_cast<const QWidget *>(watched);
        if (!widget || (m_window && widget->window() != m_window))
            return false;
        if (m_key && static_cast<const QKeyEvent *>(event)->key() != m_key)
            return false;
        ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    const QWidget *m_window;
    int m_key;
    int m_count = 0;
};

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
        deps.overlays.previews = &m_previews;
        deps.overlays.frameMemory = &m_settings->store();
        // As the application wires it: the editors' questions keep the panel.
        deps.isDialogPresenting = [] { return ImageEditDialogs::isPresenting(); };
        // The key map, for the tests that make one.
        deps.keyHandler = [this](QKeyEvent &event) { return m_keys && m_keys->handleKey(event); };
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
        m_keys.reset();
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
        // Clicks aim at where the widgets lie once the window has moved into its place, and Qt
        // knows it there: the window manager's first frame around a new window may stand
        // elsewhere, and Qt takes the window's place from it until the frame has moved.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_controller->frameAnimation() == nullptr; }, 10000));
        QWidget *window = m_controller->window();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->geometry() == m_controller->targetFrame(window->screen()); },
            10000))
            << "the panel stays at " << window->x() << "," << window->y();
    }

    OverlayPanelController &overlay() { return m_controller->overlays().overlayController(); }

    // Waits until the overlay window is on screen and holds the keyboard.
    void waitForOverlayKeyboard()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return overlay().isVisible()
                    && overlay().keyboardForm() == OverlayPanelController::KeyboardForm::grab;
            },
            5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay().window()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QGuiApplication::focusWindow() == overlay().window()->windowHandle(); },
            5000));
    }

    // The panel's key map on the controller.
    void withKeyMap()
    {
        m_keys = std::make_unique<PanelKeyboard>(*m_controller, *m_store, *m_settings,
                                                 PanelKeyboard::Hooks {});
    }

    // A left click at the middle of the widget, by the X server's pointer.
    static void clickOn(const QWidget *widget)
    {
        ASSERT_TRUE(widget && widget->isVisible());
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        // The server has the pointer there before the press, so the motion reaches the widget
        // first. (A synchronous move waits for a motion: it is left out when the pointer is
        // there already.)
        const QString location = run(u"xdotool"_s, { u"getmouselocation"_s });
        if (!location.startsWith(u"x:%1 y:%2 "_s.arg(at.x()).arg(at.y())))
            xdotool({ u"mousemove"_s, u"--sync"_s, QString::number(at.x()),
                      QString::number(at.y()) });
        xdotool({ u"click"_s, u"1"_s });
    }

    UnifiedBar &bar() const { return *m_controller->rootView()->bar(); }

    std::unique_ptr<PanelKeyboard> m_keys;
    test::FakePreviewPresenter m_previews;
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
            if (typed || !box || !box->windowHandle() || !box->windowHandle()->isExposed()
                || QGuiApplication::focusWindow() != box->windowHandle())
                return;
            typed = true;
            xdotool({ u"key"_s, key });
        });
        poll.start();
        EXPECT_EQ(ImageEditDialogs::askConvertToImage(), expected);
        poll.stop();
        EXPECT_TRUE(typed);
        EXPECT_TRUE(panel.isVisible());
        // The window manager gives the receiver its activation back once the question is gone.
        QString active;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (active = activeWindow()) == m_receiverId; }, 5000))
            << active.toStdString() << " is active";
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
    screenshot(u"panel-classic-layout.png"_s);
    // A click into the panel keeps it. The press watch reads the raw press on the connection
    // that brings the click, before it: once the release has reached the panel, the watch has
    // had its say.
    const QPoint inside = m_controller->window()->geometry().center();
    const Arrivals releases(QEvent::MouseButtonRelease, m_controller->window());
    xdotool({ u"mousemove"_s, QString::number(inside.x()), QString::number(inside.y()),
              u"click"_s, u"1"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases.count() > 0; }, 10000));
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

TEST_F(PanelX11Test, ThePromptIsTypedIntoWhileTheReceiverStaysActiveAndReturnCreates)
{
    openWithHotkey();
    // As the tab rail's New Category button asks for it.
    m_store->ui().setCategoryPrompt(CategoryPrompt::create());
    waitForOverlayKeyboard();
    auto *prompt = qobject_cast<CategoryPromptView *>(overlay().content());
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt->nameField()->hasFocus(); }, 3000));

    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"Recipes"_s });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return prompt->nameField()->text() == u"Recipes"; }, 5000))
        << prompt->nameField()->text().toStdString();
    EXPECT_EQ(typedIntoReceiver(), QString());
    EXPECT_EQ(activeWindow(), m_receiverId);

    // The overlay's grab is the program's own, not a password prompt.
    X11SecureInput probe(&m_x11Grab);
    EXPECT_FALSE(probe.isSecureInputActive());
    X11SecureInput unaware;
    EXPECT_TRUE(unaware.isSecureInputActive()) << "the overlay really holds the keyboard";

    xdotool({ u"key"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().categoryPrompt(); }, 5000));
    ASSERT_EQ(m_store->boards().categories().size(), 1);
    EXPECT_EQ(m_store->boards().categories().first().name, u"Recipes");
    EXPECT_FALSE(overlay().isVisible());
    // The panel has the keyboard again: typing searches, and nothing reaches the receiver.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == m_controller->window()->windowHandle(); },
        5000));
    EXPECT_TRUE(m_x11Grab.isHeld());
    m_controller->rootView()->searchField()->setFocus();
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"card"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput() == u"card"; }, 5000));
    EXPECT_EQ(typedIntoReceiver(), QString());
    EXPECT_EQ(activeWindow(), m_receiverId);
}

TEST_F(PanelX11Test, TheThreePromptsInEnglishAndChineseCloseOnEscape)
{
    const Category work = *m_store->boards().createCategory(u"Work"_s);
    // A copy: filing changes the list the reference would point into.
    const ClipboardItem first = m_store->history().items().first();
    m_store->boards().categorize(first, work.id);
    openWithHotkey();
    const std::pair<L10n::Language, const char *> languages[]
        = { { L10n::Language::en, "en" }, { L10n::Language::hant, "zh" } };
    const std::pair<CategoryPrompt, const char *> prompts[]
        = { { CategoryPrompt::create(), "create" },
            { CategoryPrompt::rename(work), "rename" },
            { CategoryPrompt::remove(work), "delete" } };
    for (const auto &[language, tag] : languages) {
        L10n::setLanguage(language);
        for (const auto &[prompt, name] : prompts) {
            SCOPED_TRACE(std::string(tag) + " " + name);
            m_store->ui().setCategoryPrompt(prompt);
            waitForOverlayKeyboard();
            screenshot(u"category-prompt-%1-%2.png"_s.arg(QLatin1StringView(name),
                                                          QLatin1StringView(tag)));
            xdotool({ u"key"_s, u"Escape"_s });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().categoryPrompt(); }, 5000));
        }
    }
    L10n::setLanguage(L10n::Language::en);
    EXPECT_EQ(m_store->boards().categories().size(), 1);
    EXPECT_EQ(m_store->boards().categories().first().name, u"Work");
    EXPECT_TRUE(m_controller->isVisible());
}

TEST_F(PanelX11Test, AClickIntoAnotherWindowClosesThePromptAndThePanelAndTheKeysGoThere)
{
    // The window manager centres the receiver, under where the prompt opens.
    xdotool({ u"windowmove"_s, u"--sync"_s, m_receiverId, u"40"_s, u"40"_s });
    openWithHotkey();
    m_store->ui().setCategoryPrompt(CategoryPrompt::create());
    waitForOverlayKeyboard();
    // A corner of the receiver that neither the prompt nor the panel covers.
    QRect receiver;
    for (const QString &line : run(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s,
                                                   m_receiverId })
                                   .split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(u"X="))
            receiver.moveLeft(value.toInt());
        else if (line.startsWith(u"Y="))
            receiver.moveTop(value.toInt());
        else if (line.startsWith(u"WIDTH="))
            receiver.setWidth(value.toInt());
        else if (line.startsWith(u"HEIGHT="))
            receiver.setHeight(value.toInt());
    }
    const QRect margins = receiver.adjusted(8, 8, -8, -8);
    std::optional<QPoint> target;
    for (const QPoint corner : { margins.topLeft(), margins.topRight(), margins.bottomLeft(),
                                 margins.bottomRight() }) {
        if (!overlay().window()->frameGeometry().contains(corner)
            && !m_controller->window()->frameGeometry().contains(corner)) {
            target = corner;
            break;
        }
    }
    ASSERT_TRUE(target) << "receiver " << receiver.x() << "," << receiver.y();
    xdotool({ u"mousemove"_s, QString::number(target->x()), QString::number(target->y()),
              u"click"_s, u"1"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller->isVisible(); }, 5000));
    EXPECT_FALSE(m_store->ui().categoryPrompt());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_FALSE(m_x11Grab.isHeld());
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"xy"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return typedIntoReceiver() == u"xy"; }, 5000))
        << typedIntoReceiver().toStdString();
}

TEST_F(PanelX11Test, WithTheKeyboardHeldElsewhereThePromptTakesTheFocusAndHandsItBack)
{
    m_holder.start(QStringLiteral(MOPSEL_INPUT_HELPER), { u"holdkeyboard"_s });
    ASSERT_TRUE(m_holder.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_holder.readAllStandardOutput().contains("ready"); },
                                5000));
    m_controller->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == m_controller->window()->windowHandle(); },
        5000));
    m_store->ui().setCategoryPrompt(CategoryPrompt::create());
    EXPECT_EQ(overlay().keyboardForm(), OverlayPanelController::KeyboardForm::focus);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == overlay().window()->windowHandle(); },
        5000));
    // Closed by our own doing: the panel has the focus again and stays.
    m_store->ui().setCategoryPrompt(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == m_controller->window()->windowHandle(); },
        5000));
    // The panel hides when the focus leaves it; once the window manager, which moves the focus
    // after a window goes, names the panel its active window, nothing is left to take it.
    const QString panelId = QString::number(m_controller->window()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == panelId; }, 5000))
        << activeWindow().toStdString();
    EXPECT_EQ(QGuiApplication::focusWindow(), m_controller->window()->windowHandle());
    EXPECT_TRUE(m_controller->isVisible());
    m_controller->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == m_receiverId; }, 5000))
        << activeWindow().toStdString();
}

TEST_F(PanelX11Test, APreviewOpensCentredOnThePointersScreenAndAClickOnThePanelClosesIt)
{
    openWithHotkey();
    const ClipboardItem item = m_store->history().items().first();
    m_store->ui().setPreviewItem(item);
    waitForOverlayKeyboard();
    ASSERT_EQ(m_previews.presented.size(), 1u);
    const QScreen *screen = mouseScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(overlay().window()->geometry(),
              OverlayPanelController::initialFrame(screen->availableGeometry(), { 700, 500 }));
    EXPECT_EQ(activeWindow(), m_receiverId);
    screenshot(u"preview-window-fake.png"_s);

    // A click on the panel closes the preview and gives the panel the keyboard.
    const QRect panel = m_controller->window()->geometry();
    const QPoint inside = panel.bottomRight() - QPoint(40, 40);
    ASSERT_FALSE(overlay().window()->geometry().contains(inside));
    xdotool({ u"mousemove"_s, QString::number(inside.x()), QString::number(inside.y()),
              u"click"_s, u"1"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().previewItem(); }, 5000));
    EXPECT_TRUE(m_controller->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == m_controller->window()->windowHandle(); },
        5000));
    EXPECT_TRUE(m_settings->store().contains(u"overlayFrame.preview"_s));
}

TEST_F(PanelX11Test, TheBarsSearchIsClickedTypedIntoAndClearedByKeysWithoutTouchingTheCards)
{
    withKeyMap();
    openWithHotkey();
    UnifiedBar &b = bar();
    const qsizetype cards = m_store->history().items().size();
    screenshot(u"bar-window-layout.png"_s);

    // A click on the magnifier opens the field with the caret in it.
    clickOn(b.searchControl().button());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchControl().field()->hasFocus(); }, 5000));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    xdotool({ u"type"_s, u"--delay"_s, u"30"_s, u"card"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput() == u"card"; }, 5000))
        << m_store->search().searchInput().toStdString();
    screenshot(u"bar-window-layout-search.png"_s);
    EXPECT_EQ(b.countLabel()->text(), UnifiedBar::countText(2));

    // Backspace edits the query and then closes the empty field; no card goes.
    for (int i = 0; i < 4; ++i)
        xdotool({ u"key"_s, u"BackSpace"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput().isEmpty(); }, 5000));
    EXPECT_TRUE(m_store->ui().searchBarExpanded());
    // The key is handled when it goes down: once its release has come, nothing more of it is
    // left to delete a card.
    const Arrivals backspaceReleases(QEvent::KeyRelease, nullptr, Qt::Key_Backspace);
    xdotool({ u"key"_s, u"BackSpace"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().searchBarExpanded(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return backspaceReleases.count() > 0; }, 5000));
    EXPECT_EQ(m_store->history().items().size(), cards);
    EXPECT_TRUE(b.searchControl().button()->isVisible());

    // Typing into the panel opens the field with the letters in order; Escape empties and
    // closes it, and the panel stays.
    xdotool({ u"type"_s, u"--delay"_s, u"30"_s, u"sec"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchControl().field()->text() == u"sec"; }, 5000))
        << b.searchControl().field()->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.searchControl().field()->hasFocus(); }, 5000));
    EXPECT_EQ(b.searchControl().field()->cursorPosition(), 3);
    xdotool({ u"key"_s, u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().searchBarExpanded(); }, 5000));
    EXPECT_EQ(m_store->search().searchInput(), QString());
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_EQ(typedIntoReceiver(), QString());
    EXPECT_EQ(activeWindow(), m_receiverId);
}

TEST_F(PanelX11Test, TheClassicBarsTabsMenuAndArrangeModeAreWorkedWithThePointer)
{
    withKeyMap();
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    m_store->boards().createCategory(u"Recipes"_s);
    m_store->boards().createCategory(u"Work"_s);
    openWithHotkey();
    UnifiedBar &b = bar();
    screenshot(u"bar-classic-layout.png"_s);

    // A pill switches the view.
    clickOn(b.tabGroup().tabPill(u"pinboard"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_store->search().viewMode() == ViewMode::pinboard(); }, 5000));
    clickOn(b.tabGroup().tabPill(u"history"_s));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_store->search().viewMode() == ViewMode::history(); }, 5000));

    // The "…" menu opens on the press; a sort chosen with the keys selects the first card and
    // colours the button.
    clickOn(&b.moreMenu());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return b.moreMenu().menu() && b.moreMenu().menu()->isVisible(); }, 5000));
    screenshot(u"bar-more-menu.png"_s);
    // Down to "Sort" (the third entry), into it, to "Name" (the fourth choice); the keys after
    // Right wait for the submenu to be up.
    xdotool({ u"key"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Right"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget *popup = QApplication::activePopupWidget();
            return popup && popup != b.moreMenu().menu() && popup->isVisible();
        },
        5000));
    xdotool({ u"key"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_store->search().sortOption() == SortOption::byName; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.moreMenu().menu() == nullptr; }, 5000));
    EXPECT_TRUE(b.moreMenu().isAccented());
    EXPECT_TRUE(m_controller->isVisible());
    // The panel has its keys back after the menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_x11Grab.isHeld(); }, 5000));

    // The arrange toggle swaps the controls for the tabs and Done; Done brings them back.
    clickOn(b.arrangeToggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().arrangeMode(); }, 5000));
    EXPECT_EQ(m_store->search().sortOption(), SortOption::defaultOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.doneButton()->isVisible(); }, 5000));
    screenshot(u"bar-arrange-mode.png"_s);
    EXPECT_FALSE(b.emojiToggle()->isVisible());
    EXPECT_FALSE(b.moreMenu().isVisible());
    const int tick = m_store->selection().scrollToSelectionTick();
    clickOn(b.doneButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().arrangeMode(); }, 5000));
    EXPECT_EQ(m_store->selection().scrollToSelectionTick(), tick + 1);
    EXPECT_EQ(activeWindow(), m_receiverId);
}

TEST_F(PanelX11Test, TheWindowLayoutsEmojiToggleOpensThePopoverWhichEscapeOrAClickElsewhereCloses)
{
    withKeyMap();
    openWithHotkey();
    UnifiedBar &b = bar();
    clickOn(b.emojiToggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().emojiPopoverShown(); }, 5000));
    EmojiPopover *popover = m_controller->rootView()->emojiPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_TRUE(b.isEmojiToggleOn());
    screenshot(u"bar-emoji-popover.png"_s);
    // The popover takes no keys: typing still searches in the panel.
    xdotool({ u"type"_s, u"--delay"_s, u"30"_s, u"se"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput() == u"se"; }, 5000))
        << m_store->search().searchInput().toStdString();
    // Escape closes the popover alone: the query and the panel stay; the next one clears the
    // query, and the panel stays still.
    xdotool({ u"key"_s, u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().emojiPopoverShown(); }, 5000));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_EQ(m_store->search().searchInput(), u"se"_s);
    xdotool({ u"key"_s, u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->search().searchInput().isEmpty(); }, 5000));
    EXPECT_TRUE(m_controller->isVisible());

    // A click on the count reaches the bar beneath it, and closes the popover.
    clickOn(b.emojiToggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->ui().emojiPopoverShown(); }, 5000));
    popover = m_controller->rootView()->emojiPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    clickOn(b.countLabel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().emojiPopoverShown(); }, 5000));
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(b.isEmojiToggleOn());
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_EQ(activeWindow(), m_receiverId);
}

// Without a compositing manager (the test's X server runs none) what a window does not paint
// shows what lies behind it, read back from the screen: the band around the mascot, the rounded
// corners of the panel's body and of the category prompt's card.
TEST_F(PanelX11Test, WithoutACompositingManagerTheClearPartsOfThePanelAndThePromptShowWhatIsBehind)
{
    const QColor magenta(255, 0, 255);
    // Below every other window, and never the active one (a focused full-screen window would
    // rise above the panel).
    QWidget backdrop(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint
                                  | Qt::WindowDoesNotAcceptFocus);
    backdrop.setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, magenta);
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    backdrop.setGeometry(screen->geometry().adjusted(0, 0, -1, -1));
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    // What lies behind the panel: the backdrop, and the receiving window over part of it.
    const QImage behind = screen->grabWindow(0).toImage();
    openWithHotkey();
    const auto same = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
            && std::abs(a.blue() - b.blue()) <= 8;
    };
    // The screen as the X server holds it, once what is expected is there.
    const auto screenAt = [&](const std::function<bool(const QImage &)> &ready) {
        QImage shot;
        // Read once more after the wait when it never came: the checks then say what is there.
        if (!QTest::qWaitFor(
                [&] {
                    shot = screen->grabWindow(0).toImage();
                    return ready(shot);
                },
                5000))
            shot = screen->grabWindow(0).toImage();
        return shot;
    };
    const auto at = [&](const QImage &shot, QPoint global) {
        return shot.pixelColor(global - screen->geometry().topLeft());
    };
    const auto isBackdrop = [&](QColor c, QPoint global) { return same(c, at(behind, global)); };

    PanelRootView &root = *m_controller->rootView();
    const QWidget *band = root.mascotBand();
    ASSERT_TRUE(band && band->isVisible());
    const QWidget *picture = static_cast<const MascotPeek *>(band)->picture();
    ASSERT_TRUE(picture && picture->isVisible());
    const QRect bandRect(band->mapToGlobal(QPoint(0, 0)), band->size());
    const QRect pictureRect(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    const QWidget *body = m_controller->rootView()->bodies()->parentWidget();
    const QRect bodyRect(body->mapToGlobal(QPoint(0, 0)), body->size());
    // The band beside the picture, and the body's top corners.
    QList<QPoint> clear;
    for (int x = pictureRect.right() + 20; x < bandRect.right() - 20; x += 37) {
        for (int y = bandRect.top() + 4; y < bandRect.bottom() - 4; y += 9)
            clear.append({ x, y });
    }
    clear += { bodyRect.topLeft() + QPoint(1, 1), bodyRect.topRight() + QPoint(-1, 1) };
    const QImage panelShot = screenAt([&](const QImage &shot) {
        return std::all_of(clear.cbegin(), clear.cend(),
                           [&](QPoint p) { return isBackdrop(at(shot, p), p); });
    });
    for (const QPoint p : clear)
        EXPECT_TRUE(isBackdrop(at(panelShot, p), p)) << p.x() << "," << p.y();
    EXPECT_FALSE(isBackdrop(at(panelShot, bodyRect.center()), bodyRect.center()));
    // The mascot itself shows: some of its pixels are not the backdrop.
    int mascotPixels = 0;
    for (int y = pictureRect.top(); y <= pictureRect.bottom(); y += 2) {
        for (int x = pictureRect.left(); x <= pictureRect.right(); x += 2)
            mascotPixels += !isBackdrop(at(panelShot, { x, y }), { x, y });
    }
    EXPECT_GT(mascotPixels, 50);
    test::grabScreenshot(u"panel-without-compositing"_s);

    m_store->ui().setCategoryPrompt(CategoryPrompt::create());
    waitForOverlayKeyboard();
    const QWidget *window = overlay().window();
    const QRect frame = window->geometry();
    const auto *prompt = qobject_cast<const CategoryPromptView *>(overlay().content());
    ASSERT_TRUE(prompt);
    const QRect card(prompt->card()->mapToGlobal(QPoint(0, 0)), prompt->card()->size());
    // The card's corners that lie over the backdrop rather than over the panel.
    QList<QPoint> corners;
    for (const QPoint p : { card.topLeft() + QPoint(1, 1), card.topRight() + QPoint(-1, 1),
                            card.bottomLeft() + QPoint(1, -1), card.bottomRight() + QPoint(-1, -1) }) {
        if (frame.contains(p) && !m_controller->window()->geometry().contains(p))
            corners.append(p);
    }
    ASSERT_FALSE(corners.isEmpty());
    const QImage promptShot = screenAt([&](const QImage &shot) {
        return std::all_of(corners.cbegin(), corners.cend(),
                           [&](QPoint p) { return isBackdrop(at(shot, p), p); });
    });
    for (const QPoint p : corners)
        EXPECT_TRUE(isBackdrop(at(promptShot, p), p)) << p.x() << "," << p.y();
    EXPECT_FALSE(isBackdrop(at(promptShot, card.center()), card.center()));
    test::grabScreenshot(u"prompt-without-compositing"_s);
    xdotool({ u"key"_s, u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->ui().categoryPrompt(); }, 5000));
}

} // namespace
} // namespace mopsel
