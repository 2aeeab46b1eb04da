// SPDX-License-Identifier: GPL-3.0-or-later
// The paste stack of the built program, reached as a user reaches it: the stack's hot key pressed
// and released key by key in every order, or the status menu's entry in a tray; copies made by
// another program (xclip); plain Ctrl+V typed into the receiving window of the keyboard tests'
// helper.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Model/HotkeyCombo.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Runs a program to its end while this process's event loop keeps running; its output.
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

class PasteStackProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xclip" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : { "data", "config", "runtime" })
            ASSERT_TRUE(QDir(m_home.path()).mkdir(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QSettings settings(m_home.filePath(u"config/Mopsel/Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        // The panel on Ctrl+Alt+P: a Ctrl+Alt+V typed with Alt still held must reach the
        // receiving window rather than open the panel.
        HotkeyCombo { 35, HotkeyCombo::command | HotkeyCombo::option }.save(settings,
                                                                            u"panelHotkey"_s);
    }

    void TearDown() override
    {
        // Whatever a failed row left held goes up.
        if (::mopsel::test::isX11())
            run(u"xdotool"_s, { u"keyup"_s, u"c"_s, u"alt"_s, u"ctrl"_s });
        for (QProcess *process : { &m_program, &m_receiver, &m_trayer }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    void startProgram()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        m_program.setProcessEnvironment(env);
        m_program.start(QStringLiteral(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("launch finished"); }, 20000))
            << log().constData();
    }

    // The receiving window of another program, active, as a user's editor would be.
    void startReceiver()
    {
        m_receiver.start(QStringLiteral(MOPSEL_INPUT_HELPER), { u"receive"_s });
        ASSERT_TRUE(m_receiver.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received().contains(u"ready"_s); }, 10000));
    }

    const QByteArray &log()
    {
        m_log += m_program.readAllStandardError();
        return m_log;
    }

    QStringList received()
    {
        m_receivedBuffer += m_receiver.readAllStandardOutput();
        return QString::fromUtf8(m_receivedBuffer).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList pastes()
    {
        QStringList result;
        for (const QString &line : received()) {
            if (line.startsWith(u"pasted:"))
                result.append(line.mid(7));
        }
        return result;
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
        const qsizetype before = pastes().size();
        for (const QString &next : { u"B"_s, u"C"_s, QString() }) {
            const qsizetype count = pastes().size();
            xdotool({ u"key"_s, u"ctrl+v"_s });
            ASSERT_TRUE(QTest::qWaitFor([&] { return pastes().size() == count + 1; }, 5000));
            // The next item is on the clipboard before the next Ctrl+V.
            if (!next.isEmpty()) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard() == next; }, 5000))
                    << clipboard().toStdString();
            }
        }
        EXPECT_EQ(pastes().mid(before), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
    }

    void stopStack()
    {
        xdotool({ u"key"_s, u"ctrl+alt+c"_s });
        ASSERT_TRUE(QTest::qWaitFor([] { return !stackShown(); }, 5000));
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QProcess m_receiver;
    QProcess m_trayer;
    QByteArray m_log;
    QByteArray m_receivedBuffer;
};

// The stack starts while the hot key's grab is active, with Ctrl and Alt down; whichever order
// the keys then go up in, the next Ctrl+V is a plain paste.
TEST_F(PasteStackProgram, TheHotKeyReleasedInAnyOrderLeavesCtrlVAPaste)
{
    startProgram();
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
            xdotool({ u"key"_s, u"ctrl+v"_s });
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return received().contains(u"control-alt-v"_s); }, 5000))
                << received().join(u' ').toStdString() << log().constData();
            QTest::qWait(400);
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
    const QString trayer = QStandardPaths::findExecutable(u"trayer"_s);
    if (trayer.isEmpty())
        GTEST_SKIP() << "needs trayer";
    m_trayer.start(trayer,
                   { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                     u"--width"_s, u"120"_s, u"--height"_s, u"28"_s });
    ASSERT_TRUE(m_trayer.waitForStarted(5000));
    startProgram();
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
