// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox, driven as a user drives it: copies made with
// xclip, Ctrl+Alt+V while a receiving window is active, Ctrl+E on a card, words typed and
// formatted with xdotool in the editor window, Ctrl+S, Return; Ctrl+N and Escape; typing and
// quitting at once; Pinyin composing in the editor. What the database holds afterwards, read with
// the sqlite3 command, and what the receiver is given tell what the editor did.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QTextCursor>
#include <QTextDocument>

#include "Core/RichText/RtfReader.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class TextEditorRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xclip", "sqlite3" }) {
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
        settings.setValue(u"interfaceAnimations"_s, false);
        settings.setValue(u"soundEffects"_s, false);
        if (const QString language = languageSetting(); !language.isEmpty())
            settings.setValue(u"appLanguage"_s, language);

        m_receiver.start(QString::fromUtf8(MOPSEL_INPUT_HELPER), { u"receive"_s });
        ASSERT_TRUE(m_receiver.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines().contains(u"ready"_s); }, 10000));
        m_receiverId = output(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Paste receiver$"_s });
        ASSERT_FALSE(m_receiverId.isEmpty());
    }

    virtual QString languageSetting() const { return {}; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        return env;
    }

    void launch(const QProcessEnvironment &env)
    {
        m_program.setProcessEnvironment(env);
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
    }

    void TearDown() override
    {
        if (!test::isX11())
            return;
        output(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"shift"_s, u"v"_s });
        for (QProcess *process : { &m_program, &m_receiver, &m_inputMethod, &m_bus }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(20000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    bool waitForLog(const QByteArray &text, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.contains(text);
            },
            timeoutMs);
    }

    QString sql(const QString &query) const
    {
        return output(u"sqlite3"_s, { m_home.filePath(u"data/Mopsel/mopsel.sqlite3"_s), query });
    }

    // The history, newest first as the panel shows it.
    QStringList history() const
    {
        return sql(u"SELECT content FROM items WHERE in_history = 1 "
                   "ORDER BY created_at DESC, id DESC;"_s)
            .split(u'\n', Qt::SkipEmptyParts);
    }

    void copy(const QString &text)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-i"_s });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == text; }, 10000))
            << history().join(u", "_s).toStdString();
    }

    QStringList lines()
    {
        m_received += m_receiver.readAllStandardOutput();
        return QString::fromUtf8(m_received).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList pasted()
    {
        QStringList texts;
        for (const QString &line : lines()) {
            if (line.startsWith(u"pasted:"))
                texts.append(line.mid(7));
        }
        return texts;
    }

    void xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(u"xdotool"_s, arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString();
    }

    void keys(const QStringList &names)
    {
        QStringList arguments { u"key"_s, u"--delay"_s, u"60"_s };
        arguments += names;
        xdotool(arguments);
    }

    void typeText(const QString &text) { xdotool({ u"type"_s, u"--delay"_s, u"40"_s, text }); }

    void openPanel()
    {
        xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
        const qsizetype shown = m_log.count("panel shown");
        xdotool({ u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s, u"v"_s, u"keyup"_s,
                  u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s, u"ctrl"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.count("panel shown") > shown;
            },
            10000))
            << m_log.constData();
        QTest::qWait(300);
    }

    QString activeWindowName() const
    {
        return output(u"xdotool"_s, { u"getactivewindow"_s, u"getwindowname"_s });
    }

    // The editor window with `title` is up and active.
    void expectEditor(const QString &title)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() == title; }, 10000))
            << activeWindowName().toStdString();
        // The view takes the focus on the next turn of the event loop.
        QTest::qWait(300);
    }

    bool editorGone(const QString &title) const
    {
        return QTest::qWaitFor(
            [&] {
                return output(u"xdotool"_s,
                              { u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                                u"^"_s + title + u"$"_s })
                    .isEmpty();
            },
            10000);
    }

    void screenshot(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
            output(u"import"_s, { u"-window"_s, u"root"_s, folder + u"/"_s + name });
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QProcess m_receiver;
    QProcess m_bus;
    QProcess m_inputMethod;
    QByteArray m_log;
    QByteArray m_received;
    QString m_receiverId;
};

TEST_F(TextEditorRun, EditKeyTypedWordsBoldAndCtrlSSaveRichTextThatReturnPastes)
{
    launch(environment());
    copy(u"alpha one"_s);
    copy(u"bravo two"_s);

    // The newest card is selected; Ctrl+E opens it in the editor as the active window.
    openPanel();
    keys({ u"ctrl+e"_s });
    expectEditor(u"Edit Text"_s);
    typeText(u" gets bold"_s);
    keys({ u"ctrl+shift+Left"_s, u"ctrl+b"_s });
    QTest::qWait(400);
    screenshot(u"text-editor-bold.png"_s);

    // Ctrl+S saves and closes; the panel comes back with the edited card.
    keys({ u"ctrl+s"_s });
    ASSERT_TRUE(editorGone(u"Edit Text"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(u"SELECT type FROM items WHERE preview = 'bravo two gets bold';"_s)
                == u"rtf"_s;
        },
        5000))
        << sql(u"SELECT type, preview FROM items;"_s).toStdString();
    const QString path = sql(u"SELECT content FROM items WHERE preview = 'bravo two gets bold';"_s);
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QFileInfo(m_home.filePath(u"data/Mopsel/files"_s)).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto document = RtfReader::read(file.readAll());
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)->toPlainText(), u"bravo two gets bold"_s);
    QTextCursor last(document->get());
    last.movePosition(QTextCursor::End);
    EXPECT_EQ(last.charFormat().fontWeight(), QFont::Bold);
    QTextCursor first(document->get());
    first.setPosition(1);
    EXPECT_NE(first.charFormat().fontWeight(), QFont::Bold);
    screenshot(u"text-editor-panel-after-save.png"_s);

    // Return pastes the edited text into the receiving window.
    QTest::qWait(300);
    keys({ u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 10000)) << m_log.constData();
    EXPECT_EQ(pasted(), QStringList { u"bravo two gets bold"_s });
}

TEST_F(TextEditorRun, ANewCardCancelledWithEscapeIsGone)
{
    launch(environment());
    copy(u"only card"_s);
    openPanel();
    keys({ u"ctrl+n"_s });
    expectEditor(u"Edit Text"_s);
    ASSERT_EQ(sql(u"SELECT count(*) FROM items;"_s), u"2"_s);
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorGone(u"Edit Text"_s));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sql(u"SELECT count(*) FROM items;"_s) == u"1"_s; }, 5000));
    EXPECT_EQ(history(), QStringList { u"only card"_s });
}

TEST_F(TextEditorRun, AKeyTypedJustBeforeQuittingIsSaved)
{
    launch(environment());
    copy(u"quit while typing"_s);
    openPanel();
    keys({ u"ctrl+e"_s });
    expectEditor(u"Edit Text"_s);
    // Well inside the editor's rest before it writes its drafts.
    xdotool({ u"type"_s, u"--delay"_s, u"0"_s, u"!"_s });
    xdotool({ u"key"_s, u"ctrl+q"_s });
    // The question takes the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() != u"Edit Text"_s; }, 10000));
    QTest::qWait(300);
    screenshot(u"text-editor-quit-question.png"_s);
    // "Keep Running" is the default; the next button is "Quit Mopsel".
    keys({ u"Tab"_s, u"space"_s });
    ASSERT_TRUE(m_program.waitForFinished(20000)) << m_log.constData();
    EXPECT_EQ(sql(u"SELECT content FROM items;"_s), u"quit while typing!"_s);
}

// Traditional Chinese texts, and Pinyin through Fcitx5 on a private session bus: the pre-edit
// shows in the view, Space commits it, Escape while composing cancels only the composition, the
// next Escape cancels the editor.
class TextEditorChineseRun : public TextEditorRun
{
protected:
    QString languageSetting() const override { return u"zh-Hant"_s; }
};

TEST_F(TextEditorChineseRun, PinyinComposesInTheEditorAndEscapeCancelsTheCompositionFirst)
{
    for (const char *tool : { "fcitx5", "dbus-daemon" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool << " (Debian: fcitx5, fcitx5-chinese-addons, "
                         << "fcitx5-frontend-qt6)";
    }
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(u"config/fcitx5"_s)));
    QFile profile(m_home.filePath(u"config/fcitx5/profile"_s));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                  "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                  "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n");
    profile.close();
    m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    ASSERT_TRUE(m_bus.waitForStarted(5000));
    ASSERT_TRUE(m_bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QProcessEnvironment env = environment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
    env.insert(u"QT_IM_MODULE"_s, u"fcitx"_s);
    m_inputMethod.setProcessEnvironment(env);
    m_inputMethod.start(u"fcitx5"_s, { u"--replace"_s });
    ASSERT_TRUE(m_inputMethod.waitForStarted(5000));
    QTest::qWait(3000);
    launch(env);

    copy(u"中文"_s);
    openPanel();
    keys({ u"ctrl+e"_s });
    expectEditor(u"編輯文字"_s);
    keys({ u"ctrl+space"_s });
    QTest::qWait(300);
    typeText(u"nihao"_s);
    QTest::qWait(400);
    screenshot(u"text-editor-pinyin-preedit.png"_s);
    // Space commits the first candidate.
    keys({ u"space"_s });
    QTest::qWait(300);
    // A second composition, cancelled by Escape: the editor stays.
    typeText(u"shijie"_s);
    QTest::qWait(300);
    keys({ u"Escape"_s });
    QTest::qWait(500);
    EXPECT_EQ(activeWindowName(), u"編輯文字"_s);
    // Back to the layout; a word bolded for the screenshot, then saved.
    keys({ u"ctrl+space"_s, u"ctrl+shift+Left"_s, u"ctrl+b"_s });
    QTest::qWait(400);
    screenshot(u"text-editor-bold-zh.png"_s);
    keys({ u"ctrl+s"_s });
    ASSERT_TRUE(editorGone(u"編輯文字"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT preview FROM items WHERE type = 'rtf';"_s) == u"中文你好"_s; },
        5000))
        << sql(u"SELECT type, preview FROM items;"_s).toStdString();

    // The panel came back with the keyboard; Escape without a composition cancels the editor.
    QTest::qWait(500);
    keys({ u"ctrl+e"_s });
    expectEditor(u"編輯文字"_s);
    keys({ u"Escape"_s });
    EXPECT_TRUE(editorGone(u"編輯文字"_s));
}

} // namespace
} // namespace mopsel
