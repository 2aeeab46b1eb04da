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

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/DesktopTools.h"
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

class OnboardingProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xrandr", "xwininfo", "xprop", "xdpyinfo" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        freshHome();
    }

    void TearDown() override { stopProgram(); }

    void freshHome()
    {
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        for (const char *folder : { "data", "config", "runtime" })
            ASSERT_TRUE(QDir(m_home->path()).mkdir(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home->filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    }

    QString configPath() const { return m_home->filePath(u"config/Mopsel/Mopsel.conf"_s); }
    QVariant stored(const QString &key) const
    {
        return QSettings(configPath(), QSettings::IniFormat).value(key);
    }
    bool autostartExists() const
    {
        return QFile::exists(m_home->filePath(u"config/autostart/mopsel.desktop"_s));
    }

    void startProgram(const QProcessEnvironment &extra = {})
    {
        m_log.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        // Info lines too: the panel's stand-in reports its show() at that level.
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.start(QStringLiteral(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
    }

    void stopProgram()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.terminate();
        if (!m_program.waitForFinished(5000))
            m_program.kill();
        m_program.waitForFinished(3000);
    }

    bool waitForLog(const QByteArray &line, int timeout = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.contains(line);
            },
            timeout);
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

    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_program;
    QByteArray m_log;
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
    WindowFrame frame;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            frame = frameOf(window);
            return std::abs(frame.x + frame.width / 2 - screen.rightCentreX()) <= 8
                && std::abs(frame.y + frame.height / 2 - screen.height() / 2) <= 40;
        },
        5000))
        << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return runTool(u"xdotool"_s, { u"getactivewindow"_s }) == window; }, 5000));

    // The keyboard starts on "English"; Tab reaches 繁體中文 and Space chooses it.
    ASSERT_TRUE(pressFor(u"Tab"_s, {}));
    ASSERT_TRUE(pressFor(u"space"_s, "onboarding shows page 0 in zh-Hant"))
        << m_log.constData();
    EXPECT_EQ(stored(u"appLanguage"_s).toString(), u"zh-Hant"_s);
    EXPECT_EQ(onboardingClients(), QStringList { window });

    for (int page = 1; page <= 4; ++page) {
        ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page " + QByteArray::number(page)))
            << m_log.constData();
    }
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding finished")) << m_log.constData();
    EXPECT_EQ(stored(u"hasCompletedOnboarding"_s).toBool(), true);
    EXPECT_TRUE(autostartExists());
    EXPECT_TRUE(waitForLog("panel shown")) << m_log.constData();
    EXPECT_TRUE(QTest::qWaitFor([] { return onboardingClients().isEmpty(); }, 3000));

    stopProgram();
    startProgram();
    QTest::qWait(1500);
    EXPECT_TRUE(onboardingClients().isEmpty());
    EXPECT_FALSE(m_log.contains("onboarding shows page"));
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runTool(u"xdotool"_s, { u"getactivewindow"_s }) == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    // The real XTEST poster: pasting works on this X server, and no Wayland note.
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding paste state: ready\n")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 3")) << m_log.constData();
    const auto waitForSetting = [&](const QByteArray &line) {
        return QTest::qWaitFor([&] { return settingsText(configPath()).contains(line); }, 5000);
    };
    // The keyboard arrives on the Polaroid tile: Tab to the index card, Space chooses it.
    runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
    runTool(u"xdotool"_s, { u"key"_s, u"space"_s });
    EXPECT_TRUE(waitForSetting("cardStyle=index")) << settingsText(configPath()).constData();
    // Past launch at login (left on), then each of the three stored switches off.
    runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
    for (const QByteArray key : { "soundEffects", "generateLinkPreviews", "autoCheckForUpdates" }) {
        runTool(u"xdotool"_s, { u"key"_s, u"Tab"_s });
        runTool(u"xdotool"_s, { u"key"_s, u"space"_s });
        EXPECT_TRUE(waitForSetting(key + "=false")) << key.constData();
    }
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 4")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding finished")) << m_log.constData();
    const QByteArray text = settingsText(configPath());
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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runTool(u"xdotool"_s, { u"getactivewindow"_s }) == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding paste state: ready, with a note"))
        << m_log.constData();
}

TEST_F(OnboardingProgram, AltF4OnTheWelcomePageEndsOnboardingToo)
{
    startProgram();
    const QString window = waitForWindow();
    ASSERT_FALSE(window.isEmpty()) << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runTool(u"xdotool"_s, { u"getactivewindow"_s }) == window; }, 5000));
    ASSERT_TRUE(pressFor(u"Return"_s, "onboarding shows page 1")) << m_log.constData();
    ASSERT_TRUE(pressFor(u"alt+F4"_s, "onboarding finished")) << m_log.constData();
    EXPECT_EQ(stored(u"hasCompletedOnboarding"_s).toBool(), true);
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
                QSettings settings(configPath(), QSettings::IniFormat);
                settings.setValue(u"appLanguage"_s, language);
                settings.setValue(u"appearanceMode"_s, appearance);
            }
            startProgram();
            const QString window = waitForWindow();
            ASSERT_FALSE(window.isEmpty());
            QTest::qWait(700);
            const QString stem = QDir(folder).filePath(u"onboarding-%1-%2"_s.arg(language, appearance));
            runTool(u"import"_s, { u"-window"_s, window, stem + u"-page0.png"_s });
            for (int page = 1; page <= 4; ++page) {
                ASSERT_TRUE(
                    pressFor(u"Return"_s, "onboarding shows page " + QByteArray::number(page)));
                QTest::qWait(900);
                runTool(u"import"_s,
                        { u"-window"_s, window, stem + u"-page%1.png"_s.arg(page) });
            }
            stopProgram();
        }
    }
}

} // namespace
} // namespace mopsel::test
