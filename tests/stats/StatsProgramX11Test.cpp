// SPDX-License-Identifier: GPL-3.0-or-later
// The built program under a window manager with a tray: a seeded history of 300 items from five
// installed applications and one unknown one; the status menu's "Stats" and "About Mopsel"
// entries open their windows active, 340 wide and centred on the monitor under the pointer, in
// English and Traditional Chinese, light and dark.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

using mopsel::test::runTool;
using mopsel::test::visibleWindows;
using mopsel::test::WindowFrame;

struct App
{
    QString id;
    QString name;
    QColor colour;
};

const App installedApps[] = {
    { u"org.example.Alpha"_s, u"Alpha Notes"_s, QColor(0xE0, 0x5A, 0x4F) },
    { u"org.example.Beta"_s, u"Beta Browser"_s, QColor(0x3C, 0x8D, 0xE0) },
    { u"org.example.Gamma"_s, u"Gamma Terminal"_s, QColor(0x4F, 0xB0, 0x6A) },
    { u"org.example.Delta"_s, u"Delta Mail"_s, QColor(0xE0, 0xA8, 0x3C) },
    { u"org.example.Epsilon"_s, u"Epsilon Editor"_s, QColor(0x8E, 0x5C, 0xD0) },
};

class StatsProgram : public mopsel::test::ProgramRun
{
protected:
    StatsProgram()
    {
        m_options.tools = { u"xdotool"_s, u"trayer"_s, u"xrandr"_s, u"xwininfo"_s, u"sqlite3"_s };
        m_options.folders = { u"data/applications"_s, u"data/app-icons"_s };
        m_options.quiet = false;
        m_options.receiver = false;
        m_options.stopTimeoutMs = 10000;
        m_options.release = {};
    }

    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Five installed applications, each with a desktop file and an icon of its own.
        for (const App &app : installedApps) {
            const QString icon = path(u"data/app-icons/"_s + app.id + u".png"_s);
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(app.colour);
            ASSERT_TRUE(image.save(icon));
            QFile desktop(path(u"data/applications/"_s + app.id + u".desktop"_s));
            ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
            desktop.write(("[Desktop Entry]\nType=Application\nName=" + app.name.toUtf8()
                           + "\nExec=true\nIcon=" + icon.toUtf8() + "\n"));
        }
        configure(u"en"_s, u"light"_s);
        startTrayer();
    }

    void configure(const QString &language, const QString &appearance)
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"appLanguage"_s, language);
        settings.setValue(u"appearanceMode"_s, appearance);
        m_locale = language == u"en"_s ? u"en_US.UTF-8"_s : QString();
    }

    void startProgram()
    {
        QProcessEnvironment env = environment();
        // The weekday letters follow the interface language whatever the system locale is.
        // Chinese runs keep the C locale: without the glibc locale installed, a zh_TW LANG makes
        // Xlib write the window titles in a form that cannot be searched.
        if (!m_locale.isEmpty())
            env.insert(u"LANG"_s, m_locale);
        launch(env);
    }

    // 300 items over the last ten days: Alpha 100, Beta 80, the unknown tool 50, Gamma 35,
    // Delta 20, Epsilon 10 and 5 without an application; every ninth item from today.
    void seedHistory()
    {
        const QString seed = uR"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)
INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, pinned, in_history,
                   preview, content, search_blob)
SELECT CASE i % 7 WHEN 0 THEN 'url' WHEN 1 THEN 'file' ELSE 'text' END,
       printf('%064d', i),
       CASE WHEN i % 9 = 0 THEN strftime('%s', 'now') - (i % 3000)
            ELSE strftime('%s', 'now') - ((i * 7919) % 864000) END,
       CASE WHEN i < 100 THEN 'org.example.Alpha' WHEN i < 180 THEN 'org.example.Beta'
            WHEN i < 230 THEN 'net.unknown.Tool' WHEN i < 265 THEN 'org.example.Gamma'
            WHEN i < 285 THEN 'org.example.Delta' WHEN i < 295 THEN 'org.example.Epsilon'
            ELSE NULL END,
       CASE WHEN i < 100 THEN 'Alpha Notes' WHEN i < 180 THEN 'Beta Browser'
            WHEN i < 230 THEN 'Mystery Tool with a Remarkably Long Application Name'
            WHEN i < 265 THEN 'Gamma Terminal' WHEN i < 285 THEN 'Delta Mail'
            WHEN i < 295 THEN 'Epsilon Editor' ELSE NULL END,
       i % 13 = 0, i % 17 <> 0 OR i % 13 <> 0,
       CASE i % 7 WHEN 0 THEN 'https://example.com/' || i WHEN 1 THEN '/tmp/file-' || i
            ELSE 'sample ' || i END,
       CASE i % 7 WHEN 0 THEN 'https://example.com/' || i WHEN 1 THEN '/tmp/file-' || i
            ELSE 'sample ' || i END,
       'sample ' || i
FROM n;)"_s;
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_EQ(sql(u"SELECT count(*) FROM items"_s), u"300"_s);
    }

    // Every type four-digit often: a thousand items of each of the five types, all from today
    // (the statistics count the newest 5,000).
    void seedFourDigitTypes()
    {
        const QString seed = uR"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, pinned, in_history,
                   preview, content, search_blob)
SELECT CASE i / 1000 WHEN 0 THEN 'text' WHEN 1 THEN 'rtf' WHEN 2 THEN 'image' WHEN 3 THEN 'url'
            ELSE 'file' END,
       printf('%064d', i), strftime('%s', 'now') - (i % 3000), 'org.example.Alpha',
       'Alpha Notes', 0, 1, 'sample ' || i, 'sample ' || i, 'sample ' || i
FROM n;)"_s;
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
        EXPECT_EQ(sql(u"SELECT count(*) FROM items"_s), u"5000"_s);
    }

    // Whether the window's right padding (the last 24 of its 340 pixels) is bare: every row of
    // it one colour, give or take the ground's own shading.
    static bool rightPaddingIsBare(const QImage &shot, int *inkRow)
    {
        const int left = shot.width() - 22;
        for (int y = 0; y < shot.height(); ++y) {
            const QColor ground = shot.pixelColor(shot.width() - 3, y);
            for (int x = left; x < shot.width() - 2; ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int distance = std::abs(c.red() - ground.red())
                    + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
                if (distance > 30) {
                    *inkRow = y;
                    return false;
                }
            }
        }
        return true;
    }

    // Opens the entry's window and checks it is active, 340 wide and centred on the monitor
    // under the pointer; answers its id.
    QString openWindow(const QString &entry, const QString &title,
                       const mopsel::test::SplitScreen &screen)
    {
        if (!chooseFromStatusMenu(entry)) {
            ADD_FAILURE() << "no status menu";
            return {};
        }
        QStringList windows;
        if (!QTest::qWaitFor([&] { return !(windows = visibleWindows(title)).isEmpty(); },
                             10000)) {
            m_log += m_program.readAllStandardError();
            ADD_FAILURE() << "no window " << title.toStdString() << " (program "
                          << (m_program.state() == QProcess::Running ? "running" : "ended")
                          << ")\n"
                          << m_log.constData();
            return {};
        }
        const QString window = windows.first();
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
        WindowFrame frame;
        EXPECT_TRUE(mopsel::test::becomesCentred(window, screen, &frame));
        EXPECT_EQ(frame.width, 340);
        return window;
    }

    void screenshot(const QString &window, const QString &name)
    {
        mopsel::test::grabScreenshot(QString(name).remove(u".png"_s), window);
    }

    void closeWindow(const QString &window, const QString &title)
    {
        runTool(u"xdotool"_s,
                { u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"alt+F4"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows(title).isEmpty(); }, 5000));
        EXPECT_EQ(m_program.state(), QProcess::Running);
    }

    QString m_locale;
};

const QString statsEntry = u"stats"_s;
const QString aboutEntry = u"about"_s;

TEST_F(StatsProgram, StatusMenuOpensStatisticsAndAboutInBothLanguagesAndAppearances)
{
    const mopsel::test::SplitScreen screen;
    if (!screen.isSplit())
        std::cout << "[ NOTE     ] no RandR monitors: one screen only\n";
    // The first start makes the database; the history is seeded while the program is down.
    startProgram();
    stopProgram();
    seedHistory();

    const struct
    {
        QString language;
        QString appearance;
        QString statsTitle;
        QString aboutTitle;
    } runs[] = {
        { u"en"_s, u"light"_s, u"^Stats$"_s, u"^About Mopsel$"_s },
        { u"en"_s, u"dark"_s, u"^Stats$"_s, {} },
        { u"zh-Hant"_s, u"light"_s, u"^統計$"_s, u"^關於 Mopsel$"_s },
        { u"zh-Hant"_s, u"dark"_s, u"^統計$"_s, {} },
    };
    for (const auto &run : runs) {
        const QString tag = run.language + u'-' + run.appearance;
        SCOPED_TRACE(tag.toStdString());
        configure(run.language, run.appearance);
        startProgram();
        const QString stats = openWindow(statsEntry, run.statsTitle, screen);
        ASSERT_FALSE(stats.isEmpty());
        screenshot(stats, u"stats-"_s + tag + u".png"_s);
        closeWindow(stats, run.statsTitle);
        // Shown again from the menu, it comes back active and centred.
        const QString again = openWindow(statsEntry, run.statsTitle, screen);
        ASSERT_FALSE(again.isEmpty());
        closeWindow(again, run.statsTitle);
        if (!run.aboutTitle.isEmpty()) {
            const qsizetype beforeAbout = log().size();
            const QString about = openWindow(aboutEntry, run.aboutTitle, screen);
            ASSERT_FALSE(about.isEmpty());
            // The user's move below would be put back while the placement settles (the title
            // is that of the pattern that finds the window).
            const QString aboutTitle = run.aboutTitle.mid(1, run.aboutTitle.size() - 2);
            ASSERT_TRUE(waitForPlacementSettled(aboutTitle, beforeAbout)) << log().constData();
            screenshot(about, u"about-"_s + tag + u".png"_s);
            // Moved to the other monitor by the user and closed, it comes back centred where
            // the pointer is.
            runTool(u"xdotool"_s, { u"windowmove"_s, u"--sync"_s, about, u"40"_s, u"60"_s });
            closeWindow(about, run.aboutTitle);
            EXPECT_FALSE(openWindow(aboutEntry, run.aboutTitle, screen).isEmpty());
        }
        stopProgram();
    }
}

TEST_F(StatsProgram, TheTypeLegendKeepsEveryCountInsideTheWindow)
{
    const mopsel::test::SplitScreen screen;
    startProgram();
    stopProgram();
    seedFourDigitTypes();
    const QString shots = QDir(path(u"shots"_s)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(shots));

    const struct
    {
        QString language;
        QString appearance;
        QString title;
    } runs[] = {
        { u"en"_s, u"light"_s, u"^Stats$"_s },
        { u"zh-Hant"_s, u"dark"_s, u"^統計$"_s },
    };
    for (const auto &run : runs) {
        const QString tag = run.language + u'-' + run.appearance;
        SCOPED_TRACE(tag.toStdString());
        configure(run.language, run.appearance);
        startProgram();
        const QString stats = openWindow(statsEntry, run.title, screen);
        ASSERT_FALSE(stats.isEmpty());
        const QString file = QDir(shots).filePath(u"legend-"_s + tag + u".png"_s);
        // The window as drawn once it is done drawing: two grabs in a row agree.
        QImage shot;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                int importExit = -1;
                runTool(u"import"_s, { u"-window"_s, stats, file }, &importExit);
                QImage grabbed(file);
                const bool settled = importExit == 0 && !grabbed.isNull() && grabbed == shot;
                shot = std::move(grabbed);
                return settled;
            },
            10000));
        screenshot(stats, u"stats-legend-"_s + tag + u".png"_s);
        ASSERT_EQ(shot.width(), 340);
        int inkRow = -1;
        EXPECT_TRUE(rightPaddingIsBare(shot, &inkRow)) << "something drawn at y " << inkRow;
        closeWindow(stats, run.title);
        stopProgram();
    }
}

} // namespace
