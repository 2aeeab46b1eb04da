// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox, driven as a user drives it: copies made with
// xclip, Ctrl+Alt+V while a receiving window is active, Ctrl+E on a card, words typed and
// formatted with xdotool in the editor window, Ctrl+S, Return; Ctrl+N and Escape; typing and
// quitting at once; Pinyin composing in the editor. What the database holds afterwards, read with
// the sqlite3 command, and what the receiver is given tell what the editor did.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/RichText/RtfReader.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class TextEditorRun : public test::ProgramRun
{
protected:
    // The editor window with `title` is up and active, its text view holding the focus (after
    // `after` in the log).
    void expectEditor(const QString &title, qsizetype after)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() == title; }, 10000))
            << activeWindowName().toStdString();
        ASSERT_TRUE(waitForLog("text editor has the focus", 10000, after)) << m_log.constData();
    }

    // The panel on the screen again after an editor (its frame counted before `before`).
    void expectPanelBack(qsizetype before)
    {
        ASSERT_TRUE(waitForLogCount("panel first frame painted", before + 1, 10000))
            << m_log.constData();
    }

    bool editorGone(const QString &title) const
    {
        return QTest::qWaitFor(
            [&] { return test::visibleWindows(u"^"_s + title + u"$"_s).isEmpty(); }, 10000);
    }
};

TEST_F(TextEditorRun, EditKeyTypedWordsBoldAndCtrlSSaveRichTextThatReturnPastes)
{
    launch();
    copy(u"alpha one"_s);
    copy(u"bravo two"_s);

    // The newest card is selected; Ctrl+E opens it in the editor as the active window.
    openPanel();
    const qsizetype editing = log().size();
    keys({ u"ctrl+e"_s });
    expectEditor(u"Edit Text"_s, editing);
    typeText(u" gets bold"_s);
    keys({ u"ctrl+shift+Left"_s, u"ctrl+b"_s });
    screenshot(u"text-editor-bold"_s);

    // Ctrl+S saves and closes; the panel comes back with the edited card.
    const qsizetype shown = log().count("panel first frame painted");
    keys({ u"ctrl+s"_s });
    ASSERT_TRUE(editorGone(u"Edit Text"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(u"SELECT type FROM items WHERE preview = 'bravo two gets bold';"_s)
                == u"rtf"_s;
        },
        5000))
        << sql(u"SELECT type, preview FROM items;"_s).toStdString();
    const QString saved
        = sql(u"SELECT content FROM items WHERE preview = 'bravo two gets bold';"_s);
    EXPECT_EQ(QFileInfo(saved).absolutePath(),
              QFileInfo(path(u"data/Mopsel/files"_s)).absoluteFilePath());
    QFile file(saved);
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
    screenshot(u"text-editor-panel-after-save"_s);

    // Return pastes the edited text into the receiving window, once the panel is back on the
    // screen with its grab from before.
    expectPanelBack(shown);
    keys({ u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 10000)) << m_log.constData();
    EXPECT_EQ(pasted(), QStringList { u"bravo two gets bold"_s });
}

TEST_F(TextEditorRun, ANewCardCancelledWithEscapeIsGone)
{
    launch();
    copy(u"only card"_s);
    openPanel();
    const qsizetype editing = log().size();
    keys({ u"ctrl+n"_s });
    expectEditor(u"Edit Text"_s, editing);
    ASSERT_EQ(sql(u"SELECT count(*) FROM items;"_s), u"2"_s);
    keys({ u"Escape"_s });
    ASSERT_TRUE(editorGone(u"Edit Text"_s));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sql(u"SELECT count(*) FROM items;"_s) == u"1"_s; }, 5000));
    EXPECT_EQ(history(), QStringList { u"only card"_s });
}

TEST_F(TextEditorRun, AKeyTypedJustBeforeQuittingIsSaved)
{
    launch();
    copy(u"quit while typing"_s);
    openPanel();
    const qsizetype editing = log().size();
    keys({ u"ctrl+e"_s });
    expectEditor(u"Edit Text"_s, editing);
    // Well inside the editor's rest before it writes its drafts.
    xdotool({ u"type"_s, u"--delay"_s, u"0"_s, u"!"_s });
    xdotool({ u"key"_s, u"ctrl+q"_s });
    // The question takes the keyboard.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindowName() != u"Edit Text"_s; }, 10000));
    screenshot(u"text-editor-quit-question"_s);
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
    launchWithPinyin();
    if (IsSkipped() || HasFatalFailure())
        return;

    copy(u"中文"_s);
    openPanel();
    qsizetype editing = log().size();
    keys({ u"ctrl+e"_s });
    expectEditor(u"編輯文字"_s, editing);
    // Ctrl+Space reaches Fcitx only through the editor window's input context, once the input
    // module has it; the panel's context, made as the panel gives way, may be listed first.
    ASSERT_TRUE(waitForFcitxFocusOnTextFieldOf(u"mopsel"_s))
        << "no input context for the editor:\n"
        << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString();
    keys({ u"ctrl+space"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinyinState() == u"2"_s; }, 10000))
        << "Fcitx5 did not turn Pinyin on: " << pinyinState().toStdString() << "\n"
        << fcitxInputContexts().value_or(u"(no answer)"_s).toStdString();
    // The keys pass through Fcitx in the order they are sent.
    typeText(u"nihao"_s);
    screenshot(u"text-editor-pinyin-preedit"_s);
    // Space commits the first candidate.
    keys({ u"space"_s });
    // A second composition, cancelled by Escape: the editor stays (the save below shows it).
    typeText(u"shijie"_s);
    keys({ u"Escape"_s });
    // Back to the layout; a word bolded for the screenshot, then saved.
    keys({ u"ctrl+space"_s, u"ctrl+shift+Left"_s, u"ctrl+b"_s });
    screenshot(u"text-editor-bold-zh"_s);
    const qsizetype shown = log().count("panel first frame painted");
    keys({ u"ctrl+s"_s });
    ASSERT_TRUE(editorGone(u"編輯文字"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT preview FROM items WHERE type = 'rtf';"_s) == u"中文你好"_s; },
        5000))
        << sql(u"SELECT type, preview FROM items;"_s).toStdString();

    // The panel came back with the keyboard; Escape without a composition cancels the editor.
    expectPanelBack(shown);
    editing = log().size();
    keys({ u"ctrl+e"_s });
    expectEditor(u"編輯文字"_s, editing);
    keys({ u"Escape"_s });
    EXPECT_TRUE(editorGone(u"編輯文字"_s));
}

} // namespace
} // namespace mopsel
