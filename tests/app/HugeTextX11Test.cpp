// SPDX-License-Identifier: GPL-3.0-or-later
// The built program over a history holding a text longer than the list holds of any item: the
// card shows its start, while the light preview counts the whole, a paste gives the whole, and
// the editor opens and saves the whole. And over a text longer than the program reads on the spot
// or edits at all.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "UI/OverlayWindow/PreviewOverlay/LightPreviewPopover.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;
using test::visibleWindows;

// "line of a log " this many times, then "THE END": some 1.9 MB of one-byte characters, which
// the editor still opens.
constexpr qsizetype kRepeats = 140000;
constexpr qsizetype kLength = kRepeats * 14 + 7;

class HugeTextRun : public test::ProgramRun
{
protected:
    QString clipboardText() const
    {
        return runTool(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    }

    void seedHugeText()
    {
        const QString seed = uR"(
WITH t(v) AS (SELECT replace(hex(zeroblob(%1)), '00', 'line of a log ') || 'THE END')
INSERT INTO items (type, hash, created_at, preview, content, search_blob)
SELECT 'text', printf('%064d', 7), strftime('%s', 'now'), substr(v, 1, 499), v, substr(v, 1, 1000000)
FROM t;)"_s.arg(kRepeats);
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
        ASSERT_EQ(sql(u"SELECT length(content) FROM items"_s), QString::number(kLength));
    }
};

TEST_F(HugeTextRun, PreviewPasteAndEditOfATextHeldByItsStartGiveTheWhole)
{
    launch();
    stopProgram();
    seedHugeText();
    launch();

    // Space: the light preview's note counts what it leaves out of the whole text.
    openPanel();
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLog("light preview leaves out ", 30000)) << log().constData();
    const QRegularExpressionMatch note
        = QRegularExpression(u"light preview leaves out (\\d+) characters"_s)
              .match(QString::fromUtf8(log()));
    ASSERT_TRUE(note.hasMatch());
    EXPECT_EQ(note.captured(1).toLongLong(), kLength - LightPreviewPopover::kShownCharacters);

    // Return pastes: the clipboard holds the whole text.
    keys({ u"Escape"_s });
    keys({ u"Return"_s });
    QString pastedText;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pastedText = clipboardText();
            return pastedText.size() == kLength;
        },
        30000))
        << pastedText.size() << "\n"
        << log().constData();
    EXPECT_TRUE(pastedText.endsWith(u"line of a log THE END"_s));

    // Ctrl+E: the editor holds the whole text; an edit at its end is saved after all of it.
    openPanel();
    keys({ u"ctrl+e"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleWindows(u"^Edit Text$"_s).isEmpty(); }, 30000))
        << log().constData();
    xdotool({ u"windowactivate"_s, u"--sync"_s, visibleWindows(u"^Edit Text$"_s).first() });
    keys({ u"ctrl+End"_s });
    typeText(u"!"_s);
    keys({ u"ctrl+s"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT length(content) FROM items"_s) == QString::number(kLength + 1); },
        30000))
        << sql(u"SELECT length(content) FROM items"_s).toStdString() << "\n"
        << log().constData();
    EXPECT_EQ(sql(u"SELECT substr(content, -22) FROM items"_s), u"line of a log THE END!"_s);
}

// The built program with the limits of long texts lowered, so that a text of some 18 MiB (past
// the 16 MiB an X request carries at most, so given by increments) takes their roads: copied by
// another X client, then previewed, copied from its card's menu, pasted into another program and
// opened for editing.
class LongTextRun : public test::ProgramRun
{
protected:
    static constexpr qsizetype kOffThreadBytes = 1024 * 1024;
    static constexpr qsizetype kEditableBytes = 2 * 1024 * 1024;

    LongTextRun()
    {
        // Started with --digest: the text is too long for one line of its report.
        m_options.receiver = false;
    }

    QProcessEnvironment lowLimits() const
    {
        QProcessEnvironment env = ProgramRun::environment();
        env.insert(u"MOPSEL_OFF_THREAD_TEXT_BYTES"_s, QString::number(kOffThreadBytes));
        env.insert(u"MOPSEL_EDITABLE_TEXT_BYTES"_s, QString::number(kEditableBytes));
        return env;
    }

    // Lines of a log with Chinese in them, some 18 MiB.
    static QByteArray longText()
    {
        QByteArray text;
        for (int line = 1; text.size() < 18 * 1024 * 1024; ++line)
            text += "第 " + QByteArray::number(line) + " 行：日誌 line of a log, nothing more\n";
        return text + "THE END";
    }

    static QByteArray digestOf(const QByteArray &text)
    {
        return QByteArray::number(text.size()) + ' '
            + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    }

    // The clipboard's text as xclip reads it (by increments for a long one), byte for byte.
    static QByteArray clipboardBytes()
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
        if (!xclip.waitForFinished(30000))
            return {};
        return xclip.readAllStandardOutput();
    }

    QStringList clipboardTargets() const
    {
        return runTool(u"xclip"_s,
                       { u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"TARGETS"_s })
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList digestsPasted()
    {
        QStringList digests;
        for (const QString &line : lines()) {
            if (line.startsWith(u"pasted-digest:"))
                digests.append(line.mid(14));
        }
        return digests;
    }
};

TEST_F(LongTextRun, ALongTextIsPreviewedByItsStartAndCopiedPastedAndRefusedForEditingWhole)
{
    startReceiver({ u"--digest"_s });
    launch(lowLimits());
    const QByteArray text = longText();
    const QByteArray digest = digestOf(text);
    const qsizetype characters = QString::fromUtf8(text).toUcs4().size();
    putOnClipboard(text, u"UTF8_STRING"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(u"SELECT length(CAST(content AS BLOB)) FROM items"_s)
                == QString::number(text.size());
        },
        30000))
        << log().constData();

    // The card may reach the list a moment after its row: the panel shows it once it holds it,
    // and selects it when shown again.
    qsizetype before = log().size();
    openPanel();
    ASSERT_TRUE(waitForLog("first card at ", 30000, before)) << log().constData();
    before = log().size();
    keys({ u"Escape"_s });
    ASSERT_TRUE(waitForLog("panel hidden", 10000, before)) << log().constData();

    // Space: the preview reads the start it shows, and counts the rest where it lies.
    openPanel();
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLog("light preview leaves out ", 30000)) << log().constData();
    const QRegularExpressionMatch read
        = QRegularExpression(u"a preview reads (\\d+) of the (\\d+) bytes of a stored text"_s)
              .match(QString::fromUtf8(log()));
    ASSERT_TRUE(read.hasMatch()) << log().constData();
    EXPECT_LE(read.captured(1).toLongLong(), LightPreviewPopover::kReadBytes);
    EXPECT_EQ(read.captured(2).toLongLong(), text.size());
    const QRegularExpressionMatch note
        = QRegularExpression(u"light preview leaves out (\\d+) characters"_s)
              .match(QString::fromUtf8(log()));
    ASSERT_TRUE(note.hasMatch());
    EXPECT_EQ(note.captured(1).toLongLong(), characters - LightPreviewPopover::kShownCharacters);
    keys({ u"Escape"_s });

    // Copy from the card's menu: the program owns the clipboard with every byte of the text,
    // read away from the interface.
    const qsizetype beforeCopy = log().size();
    const QRegularExpression cardPlace(u"first card at (-?\\d+),(-?\\d+) in its window\n"_s);
    QRegularExpressionMatch place;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (place = cardPlace.match(QString::fromUtf8(log()))).hasMatch(); }, 10000));
    const QStringList windows
        = runTool(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s })
              .split(u'\n', Qt::SkipEmptyParts);
    QString panel;
    for (const QString &id : windows) {
        if (panel.isEmpty()
            || test::geometryOf(id).width() * test::geometryOf(id).height()
                > test::geometryOf(panel).width() * test::geometryOf(panel).height())
            panel = id;
    }
    ASSERT_FALSE(panel.isEmpty());
    xdotool({ u"mousemove"_s, u"--window"_s, panel, place.captured(1), place.captured(2),
              u"click"_s, u"3"_s });
    ASSERT_TRUE(waitForLog("menu cardMenu drawn", 10000, beforeCopy)) << log().constData();
    // Paste, Paste as Traditional Chinese, Paste as Simplified Chinese, Copy.
    keys({ u"Down"_s, u"Down"_s, u"Down"_s, u"Down"_s, u"Return"_s });
    ASSERT_TRUE(waitForLog("bytes of text read away from the interface", 30000, beforeCopy))
        << log().constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return clipboardTargets().contains(u"text/plain;charset=utf-8"_s); }, 30000))
        << clipboardTargets().join(u' ').toStdString();
    EXPECT_EQ(digestOf(clipboardBytes()), digest);
    keys({ u"Escape"_s });

    // Return: pasted into the other program whole.
    const qsizetype beforePaste = log().size();
    openPanel();
    keys({ u"Return"_s });
    ASSERT_TRUE(waitForLog("bytes of text read away from the interface", 30000, beforePaste))
        << log().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !digestsPasted().isEmpty(); }, 60000))
        << log().constData();
    EXPECT_EQ(digestsPasted(), QStringList { QString::fromLatin1(digest) });
    EXPECT_EQ(digestOf(clipboardBytes()), digest);

    // Ctrl+E: past the editor's limit it says so, and no editor opens.
    const qsizetype beforeEdit = log().size();
    openPanel();
    keys({ u"ctrl+e"_s });
    ASSERT_TRUE(waitForLog("is too long to edit", 10000, beforeEdit)) << log().constData();
    EXPECT_TRUE(visibleWindows(u"^Edit Text$"_s).isEmpty());
    screenshot(u"long-text-too-long-to-edit"_s);
}

} // namespace
} // namespace mopsel
