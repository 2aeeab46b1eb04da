// SPDX-License-Identifier: GPL-3.0-or-later
// The built program over a history holding a text longer than the list holds of any item: the
// card shows its start, while the light preview counts the whole, a paste gives the whole, and
// the editor opens and saves the whole.
#include <gtest/gtest.h>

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

} // namespace
} // namespace mopsel
