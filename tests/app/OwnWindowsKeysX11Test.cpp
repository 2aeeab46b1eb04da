// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: the panel is open over the receiving window
// when another window of the program comes up (the quit alert, the settings or the statistics
// window from the bar's "…" menu). That window gets the keys; the panel's keys do not act behind
// it, so nothing is pasted into the receiver.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class OwnWindowsKeysRun : public test::ProgramRun
{
protected:
    OwnWindowsKeysRun()
    {
        // A panel or a window still open is closed before the program is asked to end.
        m_options.release = { u"key"_s, u"--delay"_s, u"80"_s, u"Escape"_s, u"Escape"_s };
    }

    QStringList programWindows(const QString &name) const
    {
        return test::runTool(u"xdotool"_s,
                             { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                               QString::number(m_program.processId()), u"--name"_s, name })
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // A window named `name` that was not among `before`, once it shows.
    std::optional<QString> newWindow(const QString &name, const QStringList &before)
    {
        std::optional<QString> found;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const QString &window : programWindows(name)) {
                    if (!before.contains(window))
                        found = window;
                }
                return found.has_value();
            },
            10000);
        return shown ? found : std::nullopt;
    }

    bool windowGone(const QString &window)
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList shown = test::visibleWindows(u".*"_s);
                return !shown.contains(window);
            },
            10000);
    }

    // The bar's "…" menu, its entry `ups` steps up from the bottom chosen with the keys.
    void chooseFromMoreMenu(int ups)
    {
        const QPoint more = reportedPlace(u"bar more button at (-?\\d+),(-?\\d+)"_s, m_shownAt);
        ASSERT_FALSE(HasFailure());
        const qsizetype clicked = log().size();
        xdotool({ u"mousemove"_s, QString::number(more.x()), QString::number(more.y()), u"click"_s,
                  u"1"_s });
        // The menu is a window of its own; once it is drawn it is the popup that takes the
        // program's keys.
        ASSERT_TRUE(waitForLog("menu moreMenu drawn", 10000, clicked)) << m_log.constData();
        QStringList steps;
        for (int i = 0; i < ups; ++i)
            steps.append(u"Up"_s);
        steps.append(u"Return"_s);
        keys(steps);
    }

    void openPanelHere()
    {
        m_shownAt = log().size();
        openPanel();
    }

    // The copy that shows the program is still at work; by then a paste it had been asked for
    // would have reached the receiver.
    void expectAliveAndNothingPasted()
    {
        EXPECT_EQ(m_program.state(), QProcess::Running);
        copy(u"still recording"_s);
        EXPECT_EQ(pasted(), QStringList {});
        EXPECT_EQ(typed(), QString());
    }

    qsizetype m_shownAt = 0;
};

TEST_F(OwnWindowsKeysRun, TheQuitAlertAskedOverThePanelTakesReturnAndTheProgramRunsOn)
{
    launch();
    copy(u"a card to paste"_s);
    openPanel();
    const QStringList before = programWindows(u"^Mopsel$"_s);
    keys({ u"ctrl+q"_s });
    const std::optional<QString> alert = newWindow(u"^Mopsel$"_s, before);
    ASSERT_TRUE(alert) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *alert; }, 10000))
        << activeWindow().toStdString();
    screenshot(u"quit-alert-over-panel"_s);
    // Return answers the default button, "Keep Running", which only closes the alert.
    keys({ u"Return"_s });
    ASSERT_TRUE(windowGone(*alert)) << m_log.constData();
    EXPECT_TRUE(waitForLog("panel hidden", 5000)) << m_log.constData();
    expectAliveAndNothingPasted();
}

// In Chinese, so that choosing English by typing its name changes the setting.
class OwnWindowsKeysChineseRun : public OwnWindowsKeysRun
{
protected:
    QString languageSetting() const override { return u"zh-Hant"_s; }
};

TEST_F(OwnWindowsKeysChineseRun, TheSettingsOpenedFromTheBarsMenuGetTheTypedKeys)
{
    launch();
    copy(u"a card to paste"_s);
    openPanelHere();
    const QStringList before = programWindows(u".*"_s);
    // "設定…" is the sixth entry from the bottom.
    chooseFromMoreMenu(6);
    const std::optional<QString> settings = newWindow(u"^一般$"_s, before);
    ASSERT_TRUE(settings) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *settings; }, 10000));
    EXPECT_TRUE(waitForLog("panel hidden", 5000, m_shownAt)) << m_log.constData();
    screenshot(u"settings-from-the-bar"_s);
    // The General page's first control, the language, is chosen by typing its name; in the
    // panel these letters would have started a search.
    typeText(u"English"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return setting(u"appLanguage"_s) == u"en"_s; }, 10000))
        << setting(u"appLanguage"_s).toString().toStdString() << m_log.constData();
    expectAliveAndNothingPasted();
}

TEST_F(OwnWindowsKeysRun, EscapeClosesTheStatisticsWindowOpenedFromTheBarsMenuAndOnlyIt)
{
    launch();
    copy(u"a card to count"_s);
    openPanelHere();
    const QStringList before = programWindows(u"^Stats$"_s);
    // "Stats" is the fifth entry from the bottom.
    chooseFromMoreMenu(5);
    const std::optional<QString> stats = newWindow(u"^Stats$"_s, before);
    ASSERT_TRUE(stats) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *stats; }, 10000));
    // The panel gives up the keyboard as the window takes it.
    ASSERT_TRUE(waitForLog("panel hidden", 5000, m_shownAt)) << m_log.constData();
    keys({ u"Escape"_s });
    ASSERT_TRUE(windowGone(*stats)) << m_log.constData();
    expectAliveAndNothingPasted();
}

} // namespace
} // namespace mopsel
