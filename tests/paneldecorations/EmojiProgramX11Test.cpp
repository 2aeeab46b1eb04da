// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox and a tray, driven as a user drives it: the
// status menu's "Show Emoji Picker", Ctrl+Alt+V while the receiving window of the keyboard
// tests' helper is active, clicks on emoji in the panel, and the panel's empty states, mascot
// and surface. What the receiver is given tells what was pasted; the screenshots (written where
// MOPSEL_SCREENSHOT_DIR says) are for the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "UI/Panel/Emoji/EmojiPane.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

class EmojiProgram : public test::ProgramRun
{
protected:
    EmojiProgram()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s, u"trayer"_s, u"import"_s };
        m_options.release = { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s };
    }

    QList<QProcess *> extraProcesses() override { return { &m_compositor }; }

    void launch(bool withTray)
    {
        if (withTray) {
            startTrayer();
            if (HasFatalFailure())
                return;
        }
        ProgramRun::launch();
    }

    // "Show Emoji Picker" from the status menu, chosen while the receiver is active:
    // it switches the picker on and brings the panel up with it.
    void showPickerFromStatusMenu()
    {
        xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
        const qsizetype shown = log().count("panel shown");
        ASSERT_TRUE(chooseFromStatusMenu(u"emoji"_s)) << m_log.constData();
        ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    }

    // Waits for the picker's "shown at" line after `after` and for a window of the program on
    // the screen that holds its origin (the panel's, or the popover's own), and answers the origin.
    QPoint waitForPicker(qsizetype after)
    {
        EXPECT_TRUE(waitForLog("emoji picker shown at", 10000, after)) << m_log.constData();
        const QPoint origin = pickerOrigin();
        const bool onScreen = QTest::qWaitFor(
            [&] {
                const QStringList windows = test::visibleWindows(u"^Mopsel( Emoji)?$"_s);
                return std::any_of(windows.begin(), windows.end(), [&](const QString &window) {
                    return test::geometryOf(window).contains(origin);
                });
            },
            10000);
        EXPECT_TRUE(onScreen) << "no window of the program holds the picker at " << origin.x()
                              << "," << origin.y();
        return origin;
    }

    // Where the last picker shown lies on the screen, from its log line.
    QPoint pickerOrigin()
    {
        const QRegularExpression line(u"emoji picker shown at (-?\\d+),(-?\\d+)"_s);
        QRegularExpressionMatch last;
        auto it = line.globalMatch(QString::fromUtf8(m_log));
        while (it.hasNext())
            last = it.next();
        return { last.captured(1).toInt(), last.captured(2).toInt() };
    }

    // Where the first emoji of `section` lies on the screen, from the picker's last report
    // after `after` (at the scroll position `scrolled` when one is given).
    QPoint sectionStart(const QString &section, qsizetype after,
                        std::optional<int> scrolled = std::nullopt)
    {
        return reportedPlace(
            u"emoji section %1 starts at (-?\\d+),(-?\\d+) on the "
            "screen, scrolled to %2\n"_s.arg(QRegularExpression::escape(section),
                                             scrolled ? QString::number(*scrolled) : u"\\d+"_s),
            after);
    }

    // The pointer moved to `at`, once the server has it there (xdotool's synchronous move
    // waits for a motion, so it is left out when the pointer is there already).
    void pointTo(QPoint at)
    {
        const QString location = runTool(u"xdotool"_s, { u"getmouselocation"_s });
        if (location.startsWith(u"x:%1 y:%2 "_s.arg(at.x()).arg(at.y())))
            return;
        xdotool({ u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()) });
    }

    void click(QPoint at)
    {
        pointTo(at);
        xdotool({ u"click"_s, u"1"_s });
    }

    QProcess m_compositor;
};

const QString grinning = u"\U0001F600"_s;
const QString thumbsUp = u"\U0001F44D"_s;

TEST_F(EmojiProgram, TheStatusMenuShowsThePickerBesideTheStripAndClicksTypeIntoTheReceiver)
{
    setSetting(u"panelLayoutMode"_s, u"classic"_s);
    launch(true);
    showPickerFromStatusMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return setting(u"emojiShown"_s).toBool(); }, 5000));
    waitForPicker(0);
    ASSERT_FALSE(HasFailure());
    screenshot(u"emoji-classic"_s);

    const qsizetype hiddenBefore = m_log.count("panel hidden");
    const qsizetype picked = log().size();
    click(sectionStart(u"Smileys"_s, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() >= 1; }, 5000)) << m_log.constData();
    EXPECT_EQ(pasted(), QStringList { grinning });

    // The Recent row came in above; six wheel notches of one row each bring the Gestures up.
    pointTo(sectionStart(u"Recent"_s, picked));
    ASSERT_FALSE(HasFailure());
    const qsizetype wheeled = log().size();
    for (int i = 0; i < 6; ++i)
        xdotool({ u"click"_s, u"5"_s });
    const QPoint gestures
        = sectionStart(u"Gestures"_s, wheeled, 6 * (EmojiPane::cellHeight + EmojiPane::cellGap));
    ASSERT_FALSE(HasFailure());
    screenshot(u"emoji-classic-scrolled"_s);
    click(gestures);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() >= 2; }, 5000)) << m_log.constData();
    EXPECT_EQ(pasted(), (QStringList { grinning, thumbsUp }));

    // The panel stayed open for both, and the picks were recorded, newest first.
    EXPECT_EQ(log().count("panel hidden"), hiddenBefore);
    // The settings file is written a moment after the change.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return setting(u"emojiRecents"_s).toStringList() == QStringList { thumbsUp, grinning };
        },
        10000))
        << setting(u"emojiRecents"_s).toStringList().join(u' ').toStdString();
}

TEST_F(EmojiProgram, TheBarsToggleOpensThePopoverWhosePickIsTypedWhileThePanelStays)
{
    launch(false);
    const qsizetype before = log().size();
    openPanel();
    const QPoint toggle = reportedPlace(u"bar emoji toggle at (-?\\d+),(-?\\d+)"_s, before);
    ASSERT_FALSE(HasFailure());
    const qsizetype hiddenBefore = m_log.count("panel hidden");
    const qsizetype opened = m_log.size();
    click(toggle);
    waitForPicker(opened);
    ASSERT_FALSE(HasFailure());
    screenshot(u"bar-emoji-popover"_s);
    const qsizetype taken = keyboardTakenCount();
    click(sectionStart(u"Smileys"_s, opened));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() >= 1; }, 5000)) << m_log.constData();
    EXPECT_EQ(pasted(), QStringList { grinning });
    // The panel stayed open, the receiver kept the focus, and the classic setting is untouched.
    // The paste lends the keyboard to the receiver; once the panel has taken it back the paste
    // is over, and no hiding of its doing can follow.
    ASSERT_TRUE(waitForKeyboardTaken(taken)) << m_log.constData();
    EXPECT_EQ(log().count("panel hidden"), hiddenBefore);
    EXPECT_EQ(activeWindow(), m_receiverId);
    EXPECT_FALSE(setting(u"emojiShown"_s).toBool());

    // Escape closes the popover alone; the next one hides the panel.
    const auto popoverShown = [] { return !test::visibleWindows(u"^Mopsel Emoji$"_s).isEmpty(); };
    ASSERT_TRUE(popoverShown());
    keys({ u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popoverShown(); }, 5000)) << m_log.constData();
    // The panel's window is still on the screen.
    EXPECT_FALSE(test::visibleWindows(u"^Mopsel$"_s).isEmpty());
    EXPECT_EQ(log().count("panel hidden"), hiddenBefore) << m_log.constData();
    keys({ u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hiddenBefore + 1, 5000)) << m_log.constData();
    EXPECT_EQ(log().count("panel hidden"), hiddenBefore + 1);
    EXPECT_EQ(pasted(), QStringList { grinning });
}

TEST_F(EmojiProgram, CopyOnlyPutsTheEmojiOnTheClipboardAndTypesNothing)
{
    setSetting(u"panelLayoutMode"_s, u"classic"_s);
    setSetting(u"emojiShown"_s, true);
    setSetting(u"pasteToClipboardOnly"_s, true);
    launch(false);
    openPanel();
    waitForPicker(0);
    ASSERT_FALSE(HasFailure());
    click(sectionStart(u"Smileys"_s, 0));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return runTool(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s }) == grinning;
        },
        10000));
    // A paste would follow the copy by the emoji paste delay; the copy tells that none is
    // planned.
    ASSERT_TRUE(waitForLog("emoji copied: no paste follows", 10000)) << m_log.constData();
    EXPECT_TRUE(pasted().isEmpty());
}

TEST_F(EmojiProgram, TheWindowLayoutsPopoverPastesAndTheEmptyStatesShowTheirArtwork)
{
    const bool picom = !QStandardPaths::findExecutable(u"picom"_s).isEmpty();
    launch(true);

    // The empty history, under the mascot, on the surface without a compositing manager.
    // Keys reach the panel, which holds the keyboard, in the order they are sent.
    openPanel();
    screenshot(u"empty-history-mascot-opaque"_s);
    typeText(u"zebra"_s);
    screenshot(u"empty-search"_s);
    // One Escape clears the search (a second would hide the panel).
    xdotool({ u"key"_s, u"Escape"_s });
    xdotool({ u"key"_s, u"Tab"_s });
    screenshot(u"empty-pinboard"_s);
    xdotool({ u"key"_s, u"ctrl+shift+n"_s });
    typeText(u"Work"_s);
    xdotool({ u"key"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT name FROM categories;"_s).split(u'\n').contains(u"Work"_s); },
        10000))
        << sql(u"SELECT name FROM categories;"_s).toStdString();
    xdotool({ u"key"_s, u"Tab"_s });
    screenshot(u"empty-category"_s);
    const qsizetype hiddenBefore = log().count("panel hidden");
    xdotool({ u"key"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hiddenBefore + 1, 10000)) << m_log.constData();

    // The status menu switches the popover on; it opens with the panel, above it, and a click
    // in it pastes while the receiver keeps the focus.
    const qsizetype before = log().size();
    showPickerFromStatusMenu();
    waitForPicker(before);
    ASSERT_FALSE(HasFailure());
    screenshot(u"emoji-popover"_s);
    click(sectionStart(u"Smileys"_s, before));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().size() >= 1; }, 5000)) << m_log.constData();
    EXPECT_EQ(pasted(), QStringList { grinning });
    EXPECT_EQ(activeWindow(), m_receiverId);
    EXPECT_FALSE(setting(u"emojiShown"_s).toBool());

    // The translucent surface is only for the eye.
    if (!picom || qEnvironmentVariableIsEmpty("MOPSEL_SCREENSHOT_DIR"))
        return;
    // The same surface while a compositing manager runs: translucent. The first Escape closes
    // the popover, the second the panel.
    const qsizetype hidden = log().count("panel hidden");
    xdotool({ u"key"_s, u"--delay"_s, u"200"_s, u"Escape"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 5000)) << m_log.constData();
    const qsizetype beforeCompositor = log().size();
    m_compositor.start(u"picom"_s, { u"--backend"_s, u"xrender"_s, u"--no-fading-openclose"_s });
    ASSERT_TRUE(m_compositor.waitForStarted(5000));
    // Screenshots only: the panel's surface turns translucent once the program sees picom's
    // compositing.
    ASSERT_TRUE(waitForLog("compositing manager running", 10000, beforeCompositor))
        << m_log.constData();
    openPanel();
    screenshot(u"empty-history-mascot-composited"_s);
}

} // namespace
} // namespace mopsel
