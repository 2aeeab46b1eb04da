// SPDX-License-Identifier: GPL-3.0-or-later
// The paste stack of the built program, reached as a user reaches it: the stack's hot key pressed
// and released key by key in every order, or the status menu's entry in a tray; copies made by
// another program (xclip); plain Ctrl+V typed into the receiving window of the keyboard tests'
// helper.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "Core/Model/HotkeyCombo.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Runs a program to its end while this process's event loop keeps running; its output.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    return test::runToolServing(program, arguments, exitCode);
}

// The ids of the visible windows whose title matches `pattern`.
QStringList visibleWindows(const QString &pattern)
{
    return run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern })
        .split(u'\n', Qt::SkipEmptyParts);
}

bool stackShown()
{
    return !visibleWindows(u"^Paste Stack$"_s).isEmpty();
}

QString clipboard()
{
    return run(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
}

class PasteStackProgram : public test::ProgramRun
{
protected:
    PasteStackProgram()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s };
        m_options.quiet = false;
        m_options.receiver = false;
        // The stack tells in the debug log when it lets a press pass.
        m_options.debugLog = true;
        m_options.stopTimeoutMs = 5000;
        // Whatever a failed row left held goes up.
        m_options.release = { u"keyup"_s, u"c"_s, u"alt"_s, u"ctrl"_s };
    }

    // The panel on Ctrl+Alt+P: a Ctrl+Alt+V typed with Alt still held must reach the receiving
    // window rather than open the panel.
    void writeSettings(QSettings &settings) override
    {
        HotkeyCombo { 35, HotkeyCombo::command | HotkeyCombo::option }.save(settings,
                                                                            u"panelHotkey"_s);
    }

    // Another program copies `text` and keeps the clipboard until the stack takes it back
    // with the item the next paste takes (`onTop`).
    void copy(const QString &text, const QString &onTop)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000))
            << "the copy of " << text.toStdString() << " was not collected";
        EXPECT_EQ(clipboard(), onTop);
    }

    // Once A, B and C are collected the user presses a plain Ctrl+V three times: the receiving
    // window gets A, B and C.
    void pasteThree()
    {
        const qsizetype before = pasted().size();
        for (const QString &next : { u"B"_s, u"C"_s, QString() }) {
            const qsizetype count = pasted().size();
            xdotool({ u"key"_s, u"ctrl+v"_s });
            ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() == count + 1; }, 5000));
            // The next item is on the clipboard before the next Ctrl+V.
            if (!next.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard() == next; }, 5000))
                    << clipboard().toStdString();
            }
        }
        EXPECT_EQ(pasted().mid(before), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
    }

    void stopStack()
    {
        xdotool({ u"key"_s, u"ctrl+alt+c"_s });
        ASSERT_TRUE(QTest::qWaitFor([] { return !stackShown(); }, 5000));
    }
};

// The stack starts while the hot key's grab is active, with Ctrl and Alt down; whichever order
// the keys then go up in, the next Ctrl+V is a plain paste.
TEST_F(PasteStackProgram, TheHotKeyReleasedInAnyOrderLeavesCtrlVAPaste)
{
    launch();
    startReceiver();
    struct Row
    {
        const char *name;
        QStringList releases;
    };
    const Row rows[] = {
        { "C first", { u"c"_s, u"ctrl"_s, u"alt"_s } },
        { "Ctrl and Alt first", { u"ctrl"_s, u"alt"_s, u"c"_s } },
        { "Alt, then C, then Ctrl", { u"alt"_s, u"c"_s, u"ctrl"_s } },
        { "Alt stays held", { u"c"_s, u"ctrl"_s } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        xdotool({ u"keydown"_s, u"ctrl"_s });
        xdotool({ u"keydown"_s, u"alt"_s });
        xdotool({ u"keydown"_s, u"c"_s });
        ASSERT_TRUE(QTest::qWaitFor(stackShown, 5000)) << log().constData();
        for (const QString &key : row.releases)
            xdotool({ u"keyup"_s, key });

        copy(u"A"_s, u"A"_s);
        if (!row.releases.contains(u"alt"_s)) {
            // Ctrl+Alt+V pastes nothing in the receiving window and takes nothing from the stack.
            const qsizetype passed = log().count("not a paste");
            xdotool({ u"key"_s, u"ctrl+v"_s });
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return lines().contains(u"control-alt-v"_s); }, 5000))
                << lines().join(u' ').toStdString() << log().constData();
            // Once the stack has let the press pass, nothing of it can swap the clipboard.
            ASSERT_TRUE(waitForLogCount("not a paste", passed + 1, 5000)) << log().constData();
            EXPECT_EQ(clipboard(), u"A"_s);
            xdotool({ u"keyup"_s, u"alt"_s });
        }
        copy(u"B"_s, u"A"_s);
        copy(u"C"_s, u"A"_s);
        pasteThree();
        stopStack();
    }
    EXPECT_FALSE(log().contains("Ctrl+V needs")) << log().constData();
}

// The status menu's entry in a tray (trayer) starts the stack just as well.
TEST_F(PasteStackProgram, TheStatusMenuEntryStartsAStackThatFollowsCtrlV)
{
    if (QStandardPaths::findExecutable(u"trayer"_s).isEmpty())
        GTEST_SKIP() << "needs trayer";
    startTrayer();
    launch();
    startReceiver();

    // The program's only visible window is its icon in the tray.
    QStringList icon;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            icon = run(u"xdotool"_s,
                       { u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"^mopsel$"_s })
                       .split(u'\n', Qt::SkipEmptyParts);
            return icon.size() == 1;
        },
        10000))
        << icon.join(u' ').toStdString();
    xdotool({ u"mousemove"_s, u"--window"_s, icon.first(), u"8"_s, u"8"_s, u"click"_s, u"3"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return run(u"xdotool"_s,
                       { u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"^mopsel$"_s })
                       .split(u'\n', Qt::SkipEmptyParts)
                       .size()
                == 2;
        },
        5000));
    // "Open Mopsel", then "Paste Stack".
    xdotool({ u"key"_s, u"Down"_s, u"Down"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor(stackShown, 5000)) << log().constData();

    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copy(text, u"A"_s);
    pasteThree();
    stopStack();
}

} // namespace
} // namespace mopsel
