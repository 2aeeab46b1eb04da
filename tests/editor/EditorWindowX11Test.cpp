// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include "App/MainMenu.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Shared/MouseScreen.h"
#include "editor/EditorFixture.h"
#include "support/DesktopTools.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// The decimal form matches what xdotool prints for a window, so the result can be compared as text
// with activeWindow(). Asking for winId() also makes Qt create the native window if it has none
// yet.
QString xid(const QWidget *window)
{
    return QString::number(window->winId());
}

// The outer frame of a client window, decoration included: its geometry grown by the window
// manager's frame extents.
QRectF outerFrame(const QString &window)
{
    const QString info = runTool(u"xwininfo"_s, { u"-id"_s, window });
    // Picks one whole number out of the tool's text, minus sign included, because a window may
    // start left of or above the origin. A label that is not found gives an empty capture and
    // therefore 0, so a failed xwininfo leads to a frame of width 0, which centredOn rejects.
    const auto number = [&info](const QString &label) {
        const QRegularExpression pattern(QRegularExpression::escape(label) + u":\\s+(-?\\d+)"_s);
        return pattern.match(info).captured(1).toInt();
    };
    QRectF frame(number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
                 number(u"Width"_s), number(u"Height"_s));
    const QString extents = runTool(u"xprop"_s, { u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s });
    const QRegularExpressionMatch match
        = QRegularExpression(u"=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"_s).match(extents);
    if (match.hasMatch()) {
        // The property lists left, right, top, bottom, while adjust() takes left, top, right,
        // bottom, hence the captures 1, 3, 2, 4. With extents 1, 1, 30, 1 a client of 400x300 at
        // (100, 100) becomes a frame of 402x331 at (99, 70). Without the property the client's own
        // geometry stands.
        frame.adjust(-match.captured(1).toInt(), -match.captured(3).toInt(),
                     match.captured(2).toInt(), match.captured(4).toInt());
    }
    return frame;
}

// Compares centres with one pixel of slack on each axis, because an odd difference in size cannot
// be halved into whole pixels: 401 in 1920 leaves 759.5 on each side. The positive width keeps a
// window that could not be measured from passing.
bool centredOn(const QString &window, const QRectF &area)
{
    const QRectF frame = outerFrame(window);
    return frame.width() > 0 && std::abs(frame.center().x() - area.center().x()) <= 1
        && std::abs(frame.center().y() - area.center().y()) <= 1;
}

// Asks the X server's side through xdotool instead of Qt, so the tests do not rely on Qt's own
// idea of which window is active.
QString activeWindow()
{
    return runTool(u"xdotool"_s, { u"getactivewindow"_s });
}

// The tests run in a child process started by SecondMonitorRun below, after the X screen was
// split into two monitors (Qt reads the monitors when it starts).
bool isChildRun()
{
    // Anything but exactly "1", an unset variable included, means the parent run.
    // OnTheSecondOfTwoMonitors sets it for the child.
    return qEnvironmentVariable("MOPSEL_EDITOR_X11_CHILD") == u"1"_s;
}

class EditorWindowX11 : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Returning here does not skip the test: the body still runs, with m_screen null. Each
        // test therefore repeats both conditions before it uses the screen or opens a window.
        if (!isX11() || !isChildRun())
            return;
        const QList<QScreen *> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            std::cout << "[ NOTE     ] one screen only: the second-screen case is not run\n";
        m_screen = screens.size() > 1 ? screens.at(1) : screens.first();
        // Off the exact centre, so that a window centred on the pointer instead of on the screen's
        // area would normally miss centredOn's one-pixel slack.
        const QPoint pointer = m_screen->geometry().center() + QPoint(23, -17);
        runTool(u"xdotool"_s,
                { u"mousemove"_s, QString::number(pointer.x()), QString::number(pointer.y()) });
        // The pointer is moved by another process, so Qt's side may lag behind. Opening an editor
        // before both agree could put it on the wrong screen.
        EXPECT_TRUE(QTest::qWaitFor([this] { return mouseScreen() == m_screen; }, 3000));
    }

    // Opens the kind through the edit flow and waits until the window manager made it active.
    QString open(const std::function<void()> &assign)
    {
        // The assignment has to create the window before it returns, since the controller is asked
        // for it on the next line. makeController() must have run before.
        assign();
        QWidget *window = m_controller->window();
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        // The expectation above only records a failure, so the null window needs its own way out
        // before its id is read.
        if (!window)
            return {};
        const QString id = xid(window);
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == id; }, 5000));
        return id;
    }

    void screenshot(const QString &name) { test::grabScreenshot(name); }

    // Null outside the child run. With a single monitor it is the first screen, so the centring
    // checks still run there.
    QScreen *m_screen = nullptr;
};

TEST_F(EditorWindowX11, EachKindOpensActiveAndCentredOnThePointersScreen)
{
    MOPSEL_REQUIRE_X11();
    if (!isChildRun())
        GTEST_SKIP() << "run by SecondMonitorRun";
    EditorWindowController &controller = makeController(testContents());
    const QRectF area = m_screen->availableGeometry();
    const ClipboardItem text = addText(u"text"_s);
    const ClipboardItem image = addImage(300, 200);

    for (const bool isImage : { false, true }) {
        SCOPED_TRACE(isImage ? "image" : "text");
        const QString id = open([&] {
            if (isImage)
                store().edit().setImageEditingItem(image);
            else
                store().edit().setEditingItem(text);
        });
        EXPECT_TRUE(controller.isKeyWindow());
        // Polled because the window manager places the window in its own time. The frame in the
        // message is measured again, and only when the expectation has failed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return centredOn(id, area); }, 3000))
            << "frame " << outerFrame(id).x() << "," << outerFrame(id).y() << " "
            << outerFrame(id).width() << "x" << outerFrame(id).height();
        // A normal window with a taskbar entry.
        const QString type = runTool(u"xprop"_s, { u"-id"_s, id, u"_NET_WM_WINDOW_TYPE"_s });
        EXPECT_TRUE(type.contains(u"_NET_WM_WINDOW_TYPE_NORMAL"_s)) << type.toStdString();
        const QString state = runTool(u"xprop"_s, { u"-id"_s, id, u"_NET_WM_STATE"_s });
        EXPECT_FALSE(state.contains(u"SKIP_TASKBAR"_s)) << state.toStdString();
        EXPECT_FALSE(state.contains(u"_NET_WM_STATE_ABOVE"_s)) << state.toStdString();
        // Both items are cleared whichever was set, and the window must be gone without any
        // waiting, so the image round starts with no window left from the text round.
        store().edit().setImageEditingItem(std::nullopt);
        store().edit().setEditingItem(std::nullopt);
        EXPECT_FALSE(controller.hasWindow());
    }
}

TEST_F(EditorWindowX11, CtrlWAndTheWindowManagersCloseTakeTheCloseRoad)
{
    MOPSEL_REQUIRE_X11();
    if (!isChildRun())
        GTEST_SKIP() << "run by SecondMonitorRun";
    EditorWindowController &controller = makeController(testContents());
    MainMenu menu([] {});

    // Ctrl+W saves the changed text and closes.
    const ClipboardItem text = addText(u"before"_s);
    open([&] { store().edit().setEditingItem(text); });
    // These are key events for whichever window has the focus, which is why open() waits for the
    // editor to be active. The text must have arrived in full before Ctrl+W is sent, or the save
    // would hold only a part of it.
    runTool(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"30"_s, u" after"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return field()->text() == u"before after"_s; }, 3000));
    runTool(u"xdotool"_s, { u"key"_s, u"ctrl+w"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.hasWindow(); }, 3000));
    EXPECT_EQ(liveText(text.id), u"before after"_s);

    // The window manager's close asks about unsaved image changes, on the window; Escape keeps
    // editing.
    const ClipboardItem image = addImage(300, 200);
    const QString id = open([&] { store().edit().setImageEditingItem(image); });
    runTool(u"xdotool"_s, { u"type"_s, u"x"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().edit().imageEditDirty(); }, 3000));
    QString transientFor;
    bool centred = false;
    // Becomes null by itself if the box is deleted, so the wait further down can tell a deleted
    // box from a hidden one without touching freed memory.
    QPointer<QMessageBox> question;
    // Set up before the close is requested, and run later while the events are processed. It
    // stores its findings in the locals above, which are checked once the box has been dealt with.
    whileAlert(u"You have unsaved changes"_s, [&](QMessageBox &box) {
        question = &box;
        const QString alert = xid(&box);
        transientFor = runTool(u"xprop"_s, { u"-id"_s, alert, u"WM_TRANSIENT_FOR"_s });
        centred = QTest::qWaitFor([&] { return centredOn(alert, outerFrame(id)); }, 3000);
        // Sent last, because Escape dismisses the box and the property and position can be read
        // only while it is there.
        runTool(u"xdotool"_s, { u"key"_s, u"Escape"_s });
    });
    runTool(u"xdotool"_s, { u"key"_s, u"alt+F4"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transientFor.isEmpty(); }, 8000));
    // xprop prints the owner in hexadecimal, so the decimal form from xid() would not match:
    // window 48234503 appears as 0x2e00007. Comparing the end of the text leaves the prefix out of
    // it.
    EXPECT_TRUE(transientFor.endsWith(QString::number(controller.window()->winId(), 16)))
        << transientFor.toStdString();
    EXPECT_TRUE(centred);
    // The window's close is decided when the question is answered: once it is gone, the
    // window stays or goes for good.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question || !question->isVisible(); }, 5000));
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(controller.hasWindow());
    EXPECT_TRUE(store().edit().imageEditDirty());
}

// Pictures of the dialogs and the toast in both languages, for a person to look at.
TEST_F(EditorWindowX11, Screenshots)
{
    MOPSEL_REQUIRE_X11();
    if (!isChildRun())
        GTEST_SKIP() << "run by SecondMonitorRun";
    if (qEnvironmentVariableIsEmpty("MOPSEL_SCREENSHOT_DIR"))
        GTEST_SKIP() << "set MOPSEL_SCREENSHOT_DIR to write the pictures";
    for (const auto &[language, suffix] :
         { std::pair(L10n::Language::en, u"en"_s), std::pair(L10n::Language::hant, u"zh"_s) }) {
        // The language is switched before the controller and its window are made, and the expected
        // alert texts below are looked up in that same language.
        L10n::setLanguage(language);
        makeController(testContents());
        const ClipboardItem image = addImage(300, 200);
        open([&] { store().edit().setImageEditingItem(image); });

        const auto shoot = [this](const QString &name) {
            // The name is captured by value because the handler runs later, when the argument
            // given to shoot() no longer exists.
            return [this, name](QMessageBox &box) {
                screenshot(name);
                box.reject();
                box.done(0);
            };
        };
        const QString splitMessage = L10n::text({ .en = u"This image is also in History and "
                                                        u"Pinboard",
                                                  .zh = u"這張圖也在歷史與Pinboard中" });
        whileAlert(splitMessage, shoot(u"editor-split-"_s + suffix));
        ImageEditDialogs::askSplit(ViewMode::category(CategoryId { 1 }), std::nullopt, true);

        type(u"x"_s);
        whileAlert(L10n::text({ .en = u"You have unsaved changes", .zh = u"圖片有未儲存的修改" }),
                   shoot(u"editor-close-"_s + suffix));
        // The typed letter left unsaved changes, so closing raises the question. The handler
        // rejects it, and the window is still used for the toast picture below.
        m_controller->window()->close();

        store().ui().showToast(L10n::text({ .en = u"No clear subject detected to cut out",
                                            .zh = u"偵測不到明顯主體，無法去背" }));
        screenshot(u"editor-toast-"_s + suffix);

        store().edit().discardPendingEdits();
        store().edit().setImageEditingItem(std::nullopt);

        const ClipboardItem text = addText(u"gone"_s);
        open([&] { store().edit().setEditingItem(text); });
        type(u" soon"_s);
        // The item is deleted while its changed text is still open, so the save that closing
        // triggers cannot succeed and the failure alert appears.
        store().deletion().deleteItems({ text });
        whileAlert(L10n::text({ .en = u"Couldn't save the edit", .zh = u"無法儲存這次的編輯" }),
                   shoot(u"editor-save-failed-"_s + suffix));
        m_controller->window()->close();
        store().edit().discardPendingEdits();
        store().edit().setEditingItem(std::nullopt);

        whileAlert(
            L10n::text({ .en = u"Convert to image item and edit?", .zh = u"轉成圖片項目後編輯？" }),
            shoot(u"editor-convert-"_s + suffix));
        ImageEditDialogs::askConvertToImage();
        m_controller.reset();
    }
}

// Splits the X screen first and then starts this same program again, so that the new process sees
// two monitors. The dot in the filter keeps this suite out of the child, and the variable makes
// isChildRun() true there.
TEST(EditorWindowX11Run, OnTheSecondOfTwoMonitors)
{
    MOPSEL_REQUIRE_X11();
    if (isChildRun())
        GTEST_SKIP() << "the child run itself";
    // Declared before the process, so it is destroyed after it and the split lasts for the child's
    // whole run.
    const SplitScreen split;
    if (!split.isSplit())
        std::cout << "[ NOTE     ] no RandR monitors: one screen only\n";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MOPSEL_EDITOR_X11_CHILD"_s, u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=EditorWindowX11.*"_s });
    ASSERT_TRUE(child.waitForStarted(5000));
    EXPECT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // The merged output carries the child's own failure messages and is printed only on failure.
    // Tests skipped in the child still give exit code 0.
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
}

} // namespace
} // namespace mopsel::test
