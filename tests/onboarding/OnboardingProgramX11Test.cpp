// SPDX-License-Identifier: GPL-3.0-or-later
// The built program's first run under a window manager with two monitors and fresh XDG folders,
// driven from outside like a user: the onboarding window opens centred on the pointer's monitor,
// a language is chosen with Tab and Space, Return goes through the pages and Get Started ends
// onboarding; the next start shows no onboarding window. Alt+F4 on the welcome page ends it too.
// On the preferences page Tab and Space choose the index card style and turn three switches off,
// which the settings file then holds; the pasting page says that pasting works, with the
// Wayland note in a Wayland session. With MOPSEL_SCREENSHOT_DIR set, pictures of every page in
// the three languages, light and dark, are written there.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

QString roleOf(const QString &window)
{
    return runTool(u"xprop"_s, { u"-id"_s, window, u"WM_WINDOW_ROLE"_s });
}

// The onboarding windows among the window manager's clients.
QStringList onboardingClients()
{
    const QString list = runTool(u"xprop"_s, { u"-root"_s, u"_NET_CLIENT_LIST"_s });
    QStringList found;
    const qsizetype hash = list.indexOf(u'#');
    if (hash < 0)
        return found;
    // Hexadecimal there, decimal as xdotool writes them.
    for (const QString &id : list.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
        const QString window = QString::number(id.trimmed().toULongLong(nullptr, 16));
        if (roleOf(window).contains(u"\"mopsel.onboarding\""_s))
            found.append(window);
    }
    return found;
}

class OnboardingProgram : public ProgramRun
{
protected:
    // A first run: no settings at all.
    OnboardingProgram()
    {
        m_options.tools = { u"xdotool"_s, u"xrandr"_s, u"xwininfo"_s, u"xprop"_s, u"xdpyinfo"_s };
        m_options.onboarded = false;
        m_options.receiver = false;
        m_options.stopTimeoutMs = 5000;
        m_options.release = {};
    }

    bool autostartExists() const
    {
        return QFile::exists(path(u"config/autostart/mopsel.desktop"_s));
    }

    void startProgram(const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = environment();
        env.insert(extra);
        launch(env);
    }

    // The onboarding window once it is mapped.
    QString waitForWindow()
    {
        QString window;
        const bool mapped = QTest::qWaitFor(
            [&] {
                const QStringList clients = onboardingClients();
                if (clients.isEmpty())
                    return false;
                window = clients.first();
                return runTool(u"xwininfo"_s, { u"-id"_s, window })
                    .contains(u"IsViewable"_s);
            },
            10000);
        return mapped ? window : QString();
    }

    // Presses a key in the active window and waits for the log line it leads to.
    bool pressFor(const QString &key, const QByteArray &pageLine)
    {
        m_log += m_program.readAllStandardError();
        const qsizetype seen = m_log.size();
        runTool(u"xdotool"_s, { u"key"_s, key });
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.indexOf(pageLine, seen) >= 0;
            },
            5000);
    }
};

TEST_F(OnboardingProgram, FirstRunGoesFromLanguageToGetStartedAndTheNextStartShowsNone)
{
    const SplitScreen screen;
    if (!screen.isSplit())
        std::cout << "[ NOTE     ] no RandR monitors: one screen only\n";
    runTool(u"xdotool"_s, { u"mousemove"_s, QString::number(screen.rightCentreX()),
                            QString::number(screen.height() / 3) });
    startProgram();
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    const QString info = runTool(u"xwininfo"_s, { u"-id"_s, window });
    EXPECT_TRUE(info.contains(u"Width: 640"_s) && info.contains(u"Height: 750"_s)) << qPrintable(info);
    EXPECT_TRUE(becomesCentred(window, screen));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));

    // The keyboard starts on "English"; Tab reaches 繁體中文 and Space chooses it.
    ASSERT_TRUE(pressFor(u"Tab"_s, {}));
    ASSERT_TRUE(pressFor(u"space"_s, "onboarding shows page 0 in zh-Hant"))
        << m_log.constData();
    // The program writes its settings file a moment after the change.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return setting(u"appLanguage"_s).toString() == u"zh-Hant"_s; }, 5000));
    EXPECT_EQ(onboardingClients(), QStringList { window });

    for (int page = 1; page <= 4; ++page) {
        ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page " + QByteArray::number(page)))
            << m_log.constData();
    }
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding finished")) << m_log.constData();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return setting(u"hasCompletedOnboarding"_s).toBool(); }, 5000));
    EXPECT_TRUE(autostartExists());
    EXPECT_TRUE(waitForLog("panel shown")) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([] { return onboardingClients().isEmpty(); }, 3000));

    // The launch decides on the onboarding before it finishes: by then its window would have
    // told its first page.
    stopProgram();
    startProgram();
    EXPECT_FALSE(log().contains("onboarding shows page")) << m_log.constData();
    EXPECT_TRUE(onboardingClients().isEmpty());
}

// The settings file's text: read as it stands, past QSettings' cache of files it has read.
QByteArray settingsText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(OnboardingProgram, KeyboardSetsTheCardStyleAndSwitchesOnThePreferencesPage)
{
    startProgram();
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    // The real XTEST poster: pasting works on this X server, and no Wayland note.
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding paste state: ready\n")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 3")) << m_log.constData();
    const auto waitForSetting = [&](const QByteArray &line) {
        return QTest::qWaitFor([&] { return settingsText(settingsFile()).contains(line); }, 5000);
    };
    // The keyboard arrives on the Polaroid tile: Tab to the index card, Space chooses it.
    runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
    runTool(u"xdotool"_s, { u"key"_s, u"space"_s });
    EXPECT_TRUE(waitForSetting("cardStyle=index")) << settingsText(settingsFile()).constData();
    // Past launch at login (left on), then each of the three stored switches off.
    runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
    for (const QByteArray key : { "soundEffects", "generateLinkPreviews", "autoCheckForUpdates" }) {
        runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
        runTool(u"xdotool"_s, { u"key"_s, u"space"_s });
        EXPECT_TRUE(waitForSetting(key + "=false")) << key.constData();
    }
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 4")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding finished")) << m_log.constData();
    // The file is written a moment after the last change.
    EXPECT_TRUE(waitForSetting("hasCompletedOnboarding=true"));
    const QByteArray text = settingsText(settingsFile());
    for (const QByteArray line : { "cardStyle=index", "soundEffects=false",
                                   "generateLinkPreviews=false", "autoCheckForUpdates=false",
                                   "hasCompletedOnboarding=true" })
        EXPECT_TRUE(text.contains(line)) << line.constData() << "\n" << text.constData();
    EXPECT_TRUE(autostartExists());
}

TEST_F(OnboardingProgram, WaylandSessionShowsTheNoteOnThePastingPage)
{
    QProcessEnvironment wayland;
    wayland.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    startProgram(wayland);
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding paste state: ready, with a note"))
        << m_log.constData();
}

TEST_F(OnboardingProgram, AltF4OnTheWelcomePageEndsOnboardingToo)
{
    startProgram();
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"alt+F4"_s, "onboarding finished")) << m_log.constData();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return setting(u"hasCompletedOnboarding"_s).toBool(); }, 5000));
    EXPECT_FALSE(autostartExists());
    EXPECT_TRUE(waitForLog("panel shown")) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([] { return onboardingClients().isEmpty(); }, 3000));
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

TEST_F(OnboardingProgram, Screenshots)
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "MOPSEL_SCREENSHOT_DIR not set";
    for (const QString &language : { u"en"_s, u"zh-Hant"_s, u"zh-Hans"_s }) {
        for (const QString &appearance : { u"light"_s, u"dark"_s }) {
            freshHome();
            {
                QSettings settings(settingsFile(), QSettings::IniFormat);
                settings.setValue(u"appLanguage"_s, language);
                settings.setValue(u"appearanceMode"_s, appearance);
            }
            startProgram();
            const QString window = waitForWindow();
            ASSERT_FALSE(window.isEmpty());
            // The background drifts on its own, so two grabs seldom agree: each picture is
            // taken once, when the log has said that the page stands still.
            const auto picture = [&](const QString &name) {
                if (const std::optional<QString> file = screenshotPath(name))
                    runTool(u"import"_s, { u"-window"_s, window, *file });
            };
            ASSERT_TRUE(waitForLog("onboarding first frame painted", 10000)) << m_log.constData();
            const QString stem = u"onboarding-%1-%2"_s.arg(language, appearance);
            picture(stem + u"-page0"_s);
            for (int page = 1; page <= 4; ++page) {
                const qsizetype before = log().size();
                ASSERT_TRUE(
                    pressFor(u"Return"_s, "onboarding shows page " + QByteArray::number(page)));
                // Pictured once the page has slid into its place.
                ASSERT_TRUE(waitForLog("onboarding page " + QByteArray::number(page) + " in place",
                                       10000, before))
                    << m_log.constData();
                picture(stem + u"-page%1"_s.arg(page));
            }
            stopProgram();
        }
    }
}

} // namespace
} // namespace mopsel::test
