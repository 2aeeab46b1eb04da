// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "App/MenuActions.h"
#include "App/StatusItemController.h"
#include "Core/Localization/L10n.h"
#include "ShellFixture.h"
#include "support/TestSupport.h"

namespace mopsel::test {

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The program relaunches itself from a folder and file name full of shell syntax, with arguments
// full of it too: the new process starts only after the old one has gone, with the same
// executable and arguments, and nothing in those names is ever run.
TEST(RelaunchX11, NewProcessAfterTheOldExitsFromAnAwkwardPath)
{
    MOPSEL_REQUIRE_X11();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"it's \"a\" $(touch pwned) & `touch pwned2` dir"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/probe $(id) 'x'; touch pwned3"_qs;
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOPSEL_RELAUNCH_PROBE), program));
    const QString records = dir.filePath(u"records"_qs);
    const QString data = dir.filePath(u"data"_qs);
    ASSERT_TRUE(QDir().mkpath(records));
    const QStringList arguments { u"two words"_qs,  u"$(touch pwned4)"_qs,    u"it's"_qs,
                                  u"\"quoted\""_qs, u"; rm -rf \"$HOME\""_qs, u"`id`"_qs,
                                  QString() };

    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MOPSEL_PROBE_DIR"_qs, records);
    environment.insert(u"XDG_DATA_HOME"_qs, data);
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(dir.path());
    first.start(program, arguments);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();

    const QString secondRecord = records + u"/gen-1.json";
    // The record is written in one go: whole once it reads as a document.
    QJsonObject fresh;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(fresh = readJson(secondRecord)).isEmpty(); },
                                10000));
    const QJsonObject old = readJson(records + u"/gen-0.json");
    ASSERT_FALSE(old.isEmpty());
    ASSERT_FALSE(fresh.isEmpty());

    EXPECT_NE(fresh.value(u"pid").toInteger(), old.value(u"pid").toInteger());
    EXPECT_FALSE(fresh.value(u"previousRunning").toBool(true));
    EXPECT_GE(fresh.value(u"startedAt").toInteger(), old.value(u"exitingAt").toInteger());
    EXPECT_EQ(fresh.value(u"executable").toString(), program);
    QStringList freshArguments;
    for (const QJsonValue &value : fresh.value(u"arguments").toArray())
        freshArguments.append(value.toString());
    EXPECT_EQ(freshArguments, arguments);

    for (const QString &trap : { u"pwned"_qs, u"pwned2"_qs, u"pwned3"_qs, u"pwned4"_qs }) {
        EXPECT_FALSE(QFile::exists(dir.filePath(trap))) << qPrintable(trap);
        EXPECT_FALSE(QFile::exists(folder + u'/' + trap)) << qPrintable(trap);
    }

    const QString logPath = data + u"/Mopsel/debug-logs/relaunch.log";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return readText(logPath).contains(u"relaunch: up after"_qs); }, 5000));
    const QString log = readText(logPath);
    EXPECT_TRUE(log.contains(u"relaunch: waiting for pid "_qs
                             + QString::number(old.value(u"pid").toInteger())))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(u"relaunch: up after attempt 1"_qs)) << qPrintable(log);
    // One relaunch only: the helper saw the new process up and stopped.
    EXPECT_FALSE(QFile::exists(records + u"/gen-2.json"));
    std::printf("relaunch log:\n%s", qPrintable(log));
    std::printf("generation 0 pid %lld, generation 1 pid %lld, started %lld ms after the old "
                "one's exit began\n",
                old.value(u"pid").toInteger(), fresh.value(u"pid").toInteger(),
                fresh.value(u"startedAt").toInteger() - old.value(u"exitingAt").toInteger());
}

namespace {

// The status item in a real tray (trayer, an XEmbed tray host).
class StatusItemX11Test : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
    }
    void TearDown() override
    {
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            m_trayer.waitForFinished(3000);
        }
        ShellFixture::TearDown();
    }

    bool startTrayer()
    {
        const QString trayer = QStandardPaths::findExecutable(u"trayer"_qs);
        if (trayer.isEmpty())
            return false;
        m_trayer.start(trayer,
                       { u"--edge"_qs, u"top"_qs, u"--align"_qs, u"right"_qs, u"--widthtype"_qs,
                         u"pixel"_qs, u"--width"_qs, u"120"_qs, u"--height"_qs, u"28"_qs,
                         u"--transparent"_qs, u"false"_qs, u"--tint"_qs, u"0x444444"_qs });
        return m_trayer.waitForStarted()
            && QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
    }

    QProcess m_trayer;
};

} // namespace

TEST_F(StatusItemX11Test, PausedIconInTheTrayAndTheMenuOnARightClick)
{
    MOPSEL_REQUIRE_X11();
    if (!startTrayer())
        GTEST_SKIP() << "trayer is not installed or gave no tray";
    MenuActions actions(makeStore(), m_workspace, hooks());
    StatusItemController item({ .isEmojiVisible = [this] { return m_emojiVisible; },
                                .isPaused = [this] { return store().isPaused(); },
                                .panelHotkey = [] { return HotkeyCombo::defaultPanel(); },
                                .stackHotkey = [] { return HotkeyCombo::defaultPasteStack(); },
                                .isUpdateAvailable = [] { return false; },
                                .canCheckForUpdatesNow = [] { return true; } },
                              actions);
    // Trayer's panel (untinted, opaque) is light.
    item.setDarkPanel(false);
    item.setupStatusItem();
    QObject::connect(&store(), &ClipboardStore::pausedChanged, &item,
                     &StatusItemController::updateStatusIcon);
    item.insertHotkeyWarningMenuItem();

    // The tray tells the icon's place before it has embedded and shown it there: the clicks
    // wait until the icon's window is on the screen at that place.
    const auto iconShown = [&] {
        const QRect place = item.trayIcon()->geometry();
        const QList<QWindow *> windows = QGuiApplication::allWindows();
        return place.width() > 0
            && std::any_of(windows.cbegin(), windows.cend(), [&](const QWindow *window) {
                   return window->isExposed()
                       && QRect(window->mapToGlobal(QPoint()), window->size()) == place;
               });
    };
    ASSERT_TRUE(QTest::qWaitFor(iconShown, 5000));
    // The pictures are taken once the tray has drawn the icon (two grabs in a row agree).
    grabScreenshot(u"tray-running"_qs);
    store().setPaused(true);
    grabScreenshot(u"tray-paused"_qs);
    const QRect icon = item.trayIcon()->geometry();

    // A left click toggles the panel.
    QProcess::execute(u"xdotool"_qs,
                      { u"mousemove"_qs, QString::number(icon.center().x()),
                        QString::number(icon.center().y()), u"click"_qs, u"1"_qs });
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_panelVisible; }, 3000));

    // A right click opens the menu, refreshed as it shows.
    QProcess::execute(u"xdotool"_qs, { u"click"_qs, u"3"_qs });
    QMenu &menu = item.statusMenu().menu();
    // Shown means on the screen (for the picture), closed means off it again.
    const auto menuOnScreen = [&] {
        return menu.isVisible() && menu.windowHandle() && menu.windowHandle()->isExposed();
    };
    const auto menuGone = [&] {
        return !menu.isVisible() && !(menu.windowHandle() && menu.windowHandle()->isExposed());
    };
    ASSERT_TRUE(QTest::qWaitFor(menuOnScreen, 3000));
    grabScreenshot(u"tray-menu"_qs);
    EXPECT_EQ(StatusMenu::titleOf(*menu.actions().at(0)), u"Hotkey conflict — open Settings"_qs);
    EXPECT_EQ(StatusMenu::titleOf(*item.statusMenu().action(StatusMenu::Entry::pause)),
              u"Resume Monitoring"_qs);
    menu.hide();
    ASSERT_TRUE(QTest::qWaitFor(menuGone, 3000));

    // The next opening speaks the language of that moment; the warning keeps the launch's.
    for (const auto &[language, name] : { std::pair { L10n::Language::hant, "zh-Hant" },
                                          std::pair { L10n::Language::hans, "zh-Hans" } }) {
        L10n::setLanguage(language);
        // Not a wait for anything: a second right click within the double-click time would be
        // a double click on the icon, which opens no menu.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QProcess::execute(u"xdotool"_qs,
                          { u"mousemove"_qs, QString::number(icon.center().x()),
                            QString::number(icon.center().y()), u"click"_qs, u"3"_qs });
        ASSERT_TRUE(QTest::qWaitFor(menuOnScreen, 3000));
        grabScreenshot(u"tray-menu-%1"_qs.arg(QLatin1String(name)));
        EXPECT_EQ(StatusMenu::titleOf(*menu.actions().at(0)),
                  u"Hotkey conflict — open Settings"_qs);
        menu.hide();
        ASSERT_TRUE(QTest::qWaitFor(menuGone, 3000));
    }
    EXPECT_EQ(StatusMenu::titleOf(*item.statusMenu().action(StatusMenu::Entry::pause)),
              u"恢复监听"_qs);
    L10n::setLanguage(L10n::Language::en);
}

// A desktop whose tray starts after the program: the icon waits and goes in when the tray comes.
TEST_F(StatusItemX11Test, IconGoesInWhenATrayAppearsLater)
{
    MOPSEL_REQUIRE_X11();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a tray is already running on this display";
    MenuActions actions(makeStore(), m_workspace, hooks());
    StatusItemController item({}, actions);
    item.setupStatusItem();
    EXPECT_FALSE(item.hasTray());
    if (!startTrayer())
        GTEST_SKIP() << "trayer is not installed or gave no tray";
    EXPECT_TRUE(QTest::qWaitFor([&] { return item.trayIcon()->geometry().width() > 0; }, 5000));
}

} // namespace mopsel::test
