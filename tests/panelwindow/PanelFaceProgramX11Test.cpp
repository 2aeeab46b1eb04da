// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox and a tray, as a user meets it: arrange mode
// from the status menu under a compositing manager (every mapped window of the program seen
// through xprop, the keys typed afterwards followed to where they land), and the text typed into
// the panel's search field and the rail's heading measured against the pixels under them on
// the screen, on fresh starts and after the appearance is changed in the settings window; and
// the panel's ground over a page of text, compared with the same panel over a blank page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "support/ColorContrast.h"
#include "support/DesktopTools.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

// Text drawn in a rectangle of the screen: the ground is the colour most of it has, the ink
// the colour that stands out most from it.
struct Ink
{
    QColor ground;
    QColor ink;
    double contrast = 1;
};

Ink measureInk(const QImage &screen, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[screen.pixel(x, y) | 0xff000000u];
    }
    Ink result;
    if (counts.isEmpty())
        return result;
    const auto most = std::max_element(counts.cbegin(), counts.cend());
    result.ground = QColor::fromRgb(most.key());
    result.ink = result.ground;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = test::contrast(QColor::fromRgb(it.key()), result.ground);
        if (c > result.contrast) {
            result.contrast = c;
            result.ink = QColor::fromRgb(it.key());
        }
    }
    return result;
}

std::string describe(const Ink &ink)
{
    const QString text = ink.ink.name() + u" on "_s + ink.ground.name() + u", "_s
        + QString::number(ink.contrast, 'f', 2) + u":1"_s;
    return text.toStdString();
}

// The heading is the rail's faintest text by design: the foreground at 30% in light (2.1:1 on
// the white rail) and 35% in dark.
constexpr double minimumHeadingContrast = 2.0;

// _NET_WM_WINDOW_OPACITY of a window drawn whole.
constexpr quint32 opaque = 0xffffffffu;

class PanelFaceProgram : public test::ProgramRun
{
protected:
    PanelFaceProgram()
    {
        m_options.tools = { u"xdotool"_s, u"xprop"_s, u"trayer"_s, u"import"_s, u"sqlite3"_s };
    }

    QList<QProcess *> extraProcesses() override { return { &m_compositor }; }

    void startCompositor()
    {
        if (QStandardPaths::findExecutable(u"picom"_s).isEmpty())
            GTEST_SKIP() << "needs picom";
        m_compositor.start(u"picom"_s,
                           { u"--backend"_s, u"xrender"_s, u"--no-fading-openclose"_s });
        ASSERT_TRUE(m_compositor.waitForStarted(5000));
    }

    // The program's windows the server has mapped, by their ids.
    QStringList mappedWindows()
    {
        return runTool(u"xdotool"_s,
                       { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                         QString::number(m_program.processId()) })
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // A window's _NET_WM_WINDOW_OPACITY; nothing when it has none (fully opaque).
    static std::optional<quint32> opacityOf(const QString &window)
    {
        static const QRegularExpression value(u"= (\\d+)"_s);
        const QRegularExpressionMatch match
            = value.match(runTool(u"xprop"_s, { u"-id"_s, window, u"_NET_WM_WINDOW_OPACITY"_s }));
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toUInt();
    }

    // The program's mapped windows that are wholly transparent, with their sizes.
    QStringList transparentWindows()
    {
        QStringList found;
        for (const QString &window : mappedWindows()) {
            if (const std::optional<quint32> opacity = opacityOf(window);
                opacity && *opacity == 0) {
                const QRect area = test::geometryOf(window);
                found.append(u"%1 (%2x%3)"_s.arg(window).arg(area.width()).arg(area.height()));
            }
        }
        return found;
    }

    // A fade passes through transparency on its way; a window left there stays.
    ::testing::AssertionResult noWindowStaysTransparent()
    {
        QStringList found;
        if (QTest::qWaitFor([&] { return (found = transparentWindows()).isEmpty(); }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "mapped at opacity 0: " << found.join(u", "_s).toStdString();
    }

    // The panel's window: the program's mapped window whose frame is that wide at least.
    QString panelWindow(int minimumWidth)
    {
        for (const QString &window : mappedWindows()) {
            if (test::geometryOf(window).width() >= minimumWidth)
                return window;
        }
        return {};
    }

    // A rectangle the log reports in the panel's window after `after`, on the screen.
    QRect reportedArea(const QString &what, qsizetype after, const QString &panel)
    {
        const QRegularExpression line(
            QRegularExpression::escape(what)
            + u" at (-?\\d+),(-?\\d+) size (\\d+)x(\\d+) in its window"_s);
        QRegularExpressionMatch last;
        if (!QTest::qWaitFor(
                [&] {
                    auto matches = line.globalMatch(QString::fromUtf8(log().mid(after)));
                    while (matches.hasNext())
                        last = matches.next();
                    return last.hasMatch();
                },
                10000))
            return {};
        const QRect window = test::geometryOf(panel);
        return { window.x() + last.captured(1).toInt(), window.y() + last.captured(2).toInt(),
                 last.captured(3).toInt(), last.captured(4).toInt() };
    }

    // The screen once two grabs in a row agree (the caret's blink aside, nothing moves).
    QImage settledScreen()
    {
        const QString file = path(u"screen.png"_s);
        QImage previous;
        for (int grab = 0; grab < 20; ++grab) {
            runTool(u"import"_s, { u"-window"_s, u"root"_s, file });
            QImage current(file);
            if (!current.isNull() && current == previous)
                return current;
            previous = std::move(current);
        }
        return previous;
    }

    struct Face
    {
        Ink search;
        Ink heading;
    };

    // Opens the panel with the hot key, types into its search field and measures the typed text
    // and the rail's heading on the screen; the panel is hidden again afterwards.
    Face measurePanel(const QString &tag)
    {
        const qsizetype before = log().size();
        openPanel();
        const QString panel = panelWindow(600);
        EXPECT_FALSE(panel.isEmpty()) << m_log.constData();
        // The heading before the search, which dims the rail.
        const QRect heading = reportedArea(u"rail heading"_s, before, panel);
        EXPECT_FALSE(heading.isEmpty()) << m_log.constData();
        Face face;
        face.heading = measureInk(settledScreen(), heading);
        test::grabScreenshot(u"panel-face-"_s + tag);
        typeText(u"WWW"_s);
        const QRect field = reportedArea(u"search field"_s, before, panel);
        EXPECT_TRUE(waitForLog("search cards painted", 10000, before)) << m_log.constData();
        EXPECT_FALSE(field.isEmpty()) << m_log.constData();
        face.search = measureInk(settledScreen(), field);
        test::grabScreenshot(u"panel-face-search-"_s + tag);
        const qsizetype hidden = log().count("panel hidden");
        // One Escape empties the search, the next hides the panel.
        for (int press = 0; press < 3 && log().count("panel hidden") == hidden; ++press) {
            xdotool({ u"key"_s, u"Escape"_s });
            waitForLogCount("panel hidden", hidden + 1, 2000);
        }
        EXPECT_GT(log().count("panel hidden"), hidden) << m_log.constData();
        return face;
    }

    // Settings → Appearance → the theme's segment `mode` ("light", "dark", "system"), through
    // the status menu and clicks where the settings window says its controls lie.
    void chooseTheme(const QString &mode)
    {
        const qsizetype opened = log().size();
        ASSERT_TRUE(chooseFromStatusMenu(u"settings"_s)) << m_log.constData();
        QStringList windows;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // It opens on the page it showed last.
                return !(windows = test::visibleWindows(u"^(General|Appearance)$"_s)).isEmpty();
            },
            10000))
            << m_log.constData();
        const QString window = windows.first();
        const auto clickOn = [&](const QString &control, qsizetype after) {
            const QPoint at
                = reportedPlaceInWindow(u"settings "_s + QRegularExpression::escape(control)
                                            + u" at (-?\\d+),(-?\\d+) in its window"_s,
                                        after);
            ASSERT_FALSE(at.isNull()) << control.toStdString() << "\n" << m_log.constData();
            runTool(u"xdotool"_s,
                    { u"mousemove"_s, u"--window"_s, window, QString::number(at.x()),
                      QString::number(at.y()), u"click"_s, u"1"_s });
        };
        clickOn(u"tab settings.appearance"_s, opened);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !test::visibleWindows(u"^Appearance$"_s).isEmpty(); }, 5000));
        clickOn(u"button theme."_s + mode, opened);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return setting(u"appearanceMode"_s).toString() == mode; }, 5000))
            << setting(u"appearanceMode"_s).toString().toStdString();
        test::grabScreenshot(u"settings-appearance-live-"_s + mode, window);
        runTool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"alt+F4"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return test::visibleWindows(u"^Appearance$"_s).isEmpty(); }, 5000));
    }

    // Turns the page behind the panel blank or back to its text ("blank", "text") and waits
    // until the X server has the new picture.
    void pageShows(const QString &what)
    {
        const QString painted = u"painted:"_s + what;
        const qsizetype before = lines().count(painted);
        m_receiver.write((what + u'\n').toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines().count(painted) > before; }, 10000))
            << lines().join(u'\n').toStdString();
    }

    // What of the page behind reads through the panel's window: its pixels that change when the
    // page turns blank, outside the rounded corners and outside `excluded` (the search field,
    // whose caret blinks). Counted where a channel moves by more than a rounding step.
    struct ShowThrough
    {
        int pixels = 0;
        int largest = 0;
    };
    ShowThrough showThrough(const QRect &panel, const QRect &excluded)
    {
        const QImage withText = settledScreen();
        pageShows(u"blank"_s);
        const QImage blank = settledScreen();
        pageShows(u"text"_s);
        ShowThrough through;
        // The corners' radius.
        constexpr int corner = 16;
        const QRect area = panel.adjusted(corner, corner, -corner, -corner) & withText.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (excluded.contains(x, y))
                    continue;
                const QRgb a = withText.pixel(x, y);
                const QRgb b = blank.pixel(x, y);
                const int difference
                    = std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)) });
                through.largest = std::max(through.largest, difference);
                if (difference > 2)
                    ++through.pixels;
            }
        }
        return through;
    }

    // The search field's area on the screen where the log reported it after `after`; empty
    // when it did not.
    QRect searchFieldOnScreen(qsizetype after, const QString &panel)
    {
        static const QRegularExpression line(
            u"search field at (-?\\d+),(-?\\d+) size (\\d+)x(\\d+) in its window"_s);
        QRegularExpressionMatch last;
        auto matches = line.globalMatch(QString::fromUtf8(log().mid(after)));
        while (matches.hasNext())
            last = matches.next();
        if (!last.hasMatch())
            return {};
        const QRect window = test::geometryOf(panel);
        return { window.x() + last.captured(1).toInt(), window.y() + last.captured(2).toInt(),
                 last.captured(3).toInt(), last.captured(4).toInt() };
    }

    QProcess m_compositor;
};

// Arrange mode chosen from the status menu while the panel is hidden, under picom: the panel
// fades in and stays seen (no window of the program mapped at opacity 0 at any rest), holds the
// keyboard only while it shows, and after Escape the keys reach the window the user worked in.
TEST_F(PanelFaceProgram, ArrangeModeFromTheStatusMenuShowsUnderACompositingManager)
{
    // The panel fades in and out as it does for a user.
    setSetting(u"interfaceAnimations"_s, true);
    startTrayer();
    if (HasFatalFailure())
        return;
    launch();
    // Started after the program, which then tells it saw it come.
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(waitForLog("compositing manager running", 10000)) << m_log.constData();

    xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
    const qsizetype shown = log().count("panel shown");
    ASSERT_TRUE(chooseFromStatusMenu(u"arrangeMode"_s)) << m_log.constData();
    ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    // Arrange mode fills the screen but for its insets.
    QString panel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(panel = panelWindow(1200)).isEmpty(); }, 10000))
        << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opacityOf(panel).value_or(opaque) == opaque; }, 5000))
        << "the arrange window rests at opacity " << opacityOf(panel).value_or(opaque);
    EXPECT_TRUE(noWindowStaysTransparent());
    test::grabScreenshot(u"arrange-from-menu-composited"_s);
    EXPECT_FALSE(log().contains("requestActivate() called")) << m_log.constData();

    // Escape leaves arrange mode, then hides the panel; at every step nothing is left mapped
    // and unseen.
    const qsizetype hidden = log().count("panel hidden");
    for (int press = 0; press < 3 && log().count("panel hidden") == hidden; ++press) {
        xdotool({ u"key"_s, u"Escape"_s });
        waitForLogCount("panel hidden", hidden + 1, 2000);
        EXPECT_TRUE(noWindowStaysTransparent()) << "after Escape " << press + 1;
    }
    ASSERT_GT(log().count("panel hidden"), hidden) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelWindow(600).isEmpty(); }, 5000));
    EXPECT_TRUE(noWindowStaysTransparent());

    // The keyboard is the receiver's again.
    typeText(u"after"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return typed().contains(u"after"_s); }, 5000))
        << typed().toStdString();

    // The hot key shows the panel, seen, and the next one hides it.
    openPanel();
    EXPECT_TRUE(noWindowStaysTransparent());
    EXPECT_FALSE(panelWindow(600).isEmpty());
    EXPECT_FALSE(log().contains("requestActivate() called")) << m_log.constData();
}

// With a compositing manager the panel's ground hides the window behind it, as nothing on X11
// blurs what lies there: a page of large black text under the panel shows neither through the
// empty ground of the window layout nor between the cards of arrange mode. The panel looks the
// same over the text as over a blank page.
TEST_F(PanelFaceProgram, TheGroundHidesTheTextOfTheWindowBehindUnderACompositingManager)
{
    // Without the mascot the panel's window is all ground and cards: the clear band around the
    // mascot shows the desktop by design.
    setSetting(u"showPanelMascot"_s, false);
    startTrayer();
    if (HasFatalFailure())
        return;
    startReceiver({ u"--page"_s });
    if (HasFatalFailure())
        return;
    launch();
    int copied = 0;
    for (const QString &text :
         { u"Meeting notes\n- agenda\n- decisions\n- actions"_s, u"剪貼簿的歷史\n第二行"_s,
           u"https://example.org/a/long/path?q=1"_s, u"#ff8800"_s,
           u"int main()\n{\n    return 0;\n}"_s }) {
        putOnClipboard(text.toUtf8());
        if (HasFatalFailure())
            return;
        ++copied;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sql(u"SELECT count(*) FROM items;"_s).toInt() == copied; }, 10000))
            << m_log.constData();
    }
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(waitForLog("compositing manager running", 10000)) << m_log.constData();

    // The window layout: a few cards on a ground mostly empty.
    const qsizetype opened = log().size();
    openPanel();
    if (HasFatalFailure())
        return;
    const QString window = panelWindow(600);
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    test::grabScreenshot(u"ground-window-layout-composited"_s);
    const ShowThrough windowLayout
        = showThrough(test::geometryOf(window), searchFieldOnScreen(opened, window));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(windowLayout.pixels, 0)
        << "pixels of the window layout change with the page behind, by up to "
        << windowLayout.largest;

    const qsizetype hidden = log().count("panel hidden");
    for (int press = 0; press < 3 && log().count("panel hidden") == hidden; ++press) {
        xdotool({ u"key"_s, u"Escape"_s });
        waitForLogCount("panel hidden", hidden + 1, 2000);
    }
    ASSERT_GT(log().count("panel hidden"), hidden) << m_log.constData();

    // Arrange mode: the cards over the whole screen.
    const qsizetype shown = log().count("panel shown");
    const qsizetype painted = log().count("panel first frame painted");
    const qsizetype arranged = log().size();
    ASSERT_TRUE(chooseFromStatusMenu(u"arrangeMode"_s)) << m_log.constData();
    ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    ASSERT_TRUE(waitForLogCount("panel first frame painted", painted + 1, 10000))
        << m_log.constData();
    QString arrange;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(arrange = panelWindow(1200)).isEmpty(); }, 10000))
        << m_log.constData();
    test::grabScreenshot(u"ground-arrange-composited"_s);
    const ShowThrough arrangeMode
        = showThrough(test::geometryOf(arrange), searchFieldOnScreen(arranged, arrange));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(arrangeMode.pixels, 0)
        << "pixels of arrange mode change with the page behind, by up to " << arrangeMode.largest;
}

// The text typed into the search field stands out from the dark field, and the rail's
// "CATEGORIES" heading reads on the rail, on every launch in either appearance and after a live
// change in the settings window, where it takes the colour a fresh start in that appearance
// gives it.
TEST_F(PanelFaceProgram, TypedSearchTextAndTheRailHeadingReadOnEveryStartAndAfterALiveChange)
{
    startTrayer();
    if (HasFatalFailure())
        return;
    QHash<QString, QColor> freshHeading;
    const struct
    {
        QString mode;
        int launches;
    } starts[] = { { u"light"_s, 3 }, { u"system"_s, 2 }, { u"dark"_s, 2 } };
    for (const auto &start : starts) {
        for (int launchNumber = 1; launchNumber <= start.launches; ++launchNumber) {
            const QString tag = start.mode + u"-start-"_s + QString::number(launchNumber);
            SCOPED_TRACE(tag.toStdString());
            setSetting(u"appearanceMode"_s, start.mode);
            launch();
            const Face face = measurePanel(tag);
            EXPECT_GE(face.search.contrast, 4.5) << "typed text " << describe(face.search);
            EXPECT_GE(face.heading.contrast, minimumHeadingContrast)
                << "heading " << describe(face.heading);
            freshHeading.insert(start.mode == u"dark"_s ? start.mode : u"light"_s,
                                face.heading.ink);
            stopProgram();
        }
    }

    // Live changes, light to dark and back, in one run.
    setSetting(u"appearanceMode"_s, u"light"_s);
    launch();
    for (const QString &mode : { u"dark"_s, u"light"_s }) {
        SCOPED_TRACE(mode.toStdString());
        chooseTheme(mode);
        if (HasFatalFailure())
            return;
        const Face face = measurePanel(u"live-"_s + mode);
        EXPECT_GE(face.search.contrast, 4.5) << "typed text " << describe(face.search);
        EXPECT_GE(face.heading.contrast, minimumHeadingContrast)
            << "heading " << describe(face.heading);
        const QColor fresh = freshHeading.value(mode);
        const int distance = std::abs(fresh.red() - face.heading.ink.red())
            + std::abs(fresh.green() - face.heading.ink.green())
            + std::abs(fresh.blue() - face.heading.ink.blue());
        EXPECT_LE(distance, 12) << "heading " << describe(face.heading) << ", a fresh start "
                                << fresh.name().toStdString();
    }
}

} // namespace
} // namespace mopsel
