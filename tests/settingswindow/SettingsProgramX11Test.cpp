// SPDX-License-Identifier: GPL-3.0-or-later
// The built program under a window manager with a tray: "Settings…" from the status menu opens
// the settings window active and centred on the monitor under the pointer; the toolbar switches
// the page and title; the close button hides it and the menu brings it back on the same tab.
#include <functional>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

using mopsel::test::WindowFrame;

using mopsel::test::runTool;
using mopsel::test::visibleWindows;

class SettingsProgram : public mopsel::test::ProgramRun
{
protected:
    SettingsProgram()
    {
        m_options.tools = { u"xdotool"_s, u"trayer"_s, u"xrandr"_s, u"xwininfo"_s };
        m_options.quiet = false;
        m_options.receiver = false;
        m_options.stopTimeoutMs = 5000;
        m_options.release = {};
    }

    // The status menu's "Settings…".
    void chooseSettingsFromStatusMenu()
    {
        ASSERT_TRUE(chooseFromStatusMenu(u"settings"_s)) << m_log.constData();
    }
};

TEST_F(SettingsProgram, StatusMenuOpensItActiveOnThePointersMonitorAndBringsItBack)
{
    const mopsel::test::SplitScreen screen;
    const bool twoMonitors = screen.isSplit();
    if (!twoMonitors)
        std::cout << "[ NOTE     ] no RandR monitors: one screen only\n";
    startTrayer();
    launch();

    // The tray sits on the right monitor, the second one: the pointer is there.
    chooseSettingsFromStatusMenu();
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(windows = visibleWindows(u"^General$"_s)).isEmpty(); }, 10000))
        << m_log.constData();
    QString window = windows.first();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
    // The user's move below would be put back while the placement settles.
    ASSERT_TRUE(waitForPlacementSettled(u"General"_s)) << m_log.constData();
    const auto centredOnPointersMonitor = [&] {
        WindowFrame frame;
        EXPECT_TRUE(mopsel::test::becomesCentred(window, screen, &frame));
        EXPECT_EQ(frame.width, 500);
    };
    centredOnPointersMonitor();

    // The toolbar: "Privacy" is the last of the seven buttons, about 436 pixels in.
    runTool(u"xdotool"_s,
        { u"mousemove"_s, u"--window"_s, window, u"436"_s, u"25"_s, u"click"_s, u"1"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !visibleWindows(u"^Privacy$"_s).isEmpty(); }, 5000));

    // Moved to the other monitor by the user, then closed: hidden, the program runs on.
    runTool(u"xdotool"_s, { u"windowmove"_s, u"--sync"_s, window, u"40"_s, u"60"_s });
    runTool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"alt+F4"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleWindows(u"^Privacy$"_s).isEmpty(); }, 5000));
    EXPECT_EQ(m_program.state(), QProcess::Running);

    // The menu brings it back on the same tab, centred again where the pointer is.
    chooseSettingsFromStatusMenu();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(windows = visibleWindows(u"^Privacy$"_s)).isEmpty(); }, 10000))
        << m_log.constData();
    window = windows.first();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, 5000));
    centredOnPointersMonitor();
    mopsel::test::grabScreenshot(u"settings-run"_s);
}


// The Backup tab of the built program with Qt's real file dialogs: a history seeded by xclip is
// exported, more copies are made, and the backup is restored through the open dialog and the
// alert; the database then holds exactly the backup's rows, and capture goes on.
TEST_F(SettingsProgram, BackupTabExportsAndRestoresThroughTheRealDialogs)
{
    for (const char *tool : { "xclip", "sqlite3" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs " << tool;
    }
    startTrayer();
    launch();
    const auto rows = [&] {
        return sql(u"SELECT content FROM items ORDER BY id"_s).split(u'\n', Qt::SkipEmptyParts);
    };
    const auto copyAs = [&](const QByteArray &data, const QString &mimeType) {
        const qsizetype before = rows().size();
        QProcess xclip;
        QStringList arguments { u"-selection"_s, u"clipboard"_s, u"-i"_s };
        if (!mimeType.isEmpty())
            arguments << u"-t"_s << mimeType;
        xclip.start(u"xclip"_s, arguments);
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(data);
        xclip.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() > before; }, 10000))
            << data.left(40).constData();
        xclip.waitForFinished(3000);
    };
    const auto copy = [&](const QString &text) { copyAs(text.toUtf8(), {}); };
    for (const QString &text : { u"first A"_s, u"first B"_s, u"first C"_s })
        copy(text);
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    copyAs(png, u"image/png"_s);
    const QStringList backedUp = rows();
    ASSERT_EQ(backedUp.size(), 4);

    const qsizetype opened = log().size();
    chooseSettingsFromStatusMenu();
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(windows = visibleWindows(u"^General$"_s)).isEmpty(); }, 10000))
        << m_log.constData();
    const QString window = windows.first();
    // A click where the settings window says its Backup tab or a button of the page lies.
    const auto clickOn = [&](const QString &control, qsizetype after,
                             const std::function<bool(QPoint)> &accept = {}) {
        const QPoint at = reportedPlaceInWindow(u"settings "_s + QRegularExpression::escape(control)
                                                    + u" at (-?\\d+),(-?\\d+) in its window"_s,
                                                after, accept);
        ASSERT_FALSE(at.isNull()) << control.toStdString();
        runTool(u"xdotool"_s,
                { u"mousemove"_s, u"--window"_s, window, QString::number(at.x()),
                  QString::number(at.y()), u"click"_s, u"1"_s });
    };
    clickOn(u"tab settings.backup"_s, opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visibleWindows(u"^Backup$"_s).isEmpty(); }, 5000));

    // A dialog of the program by its title, brought to the front with the keyboard.
    const auto waitForDialog = [&](const QString &title) {
        QStringList found;
        const bool shown = QTest::qWaitFor(
            [&] { return !(found = visibleWindows(title)).isEmpty(); }, 10000);
        if (!shown) {
            runTool(u"import"_s,
                    { u"-window"_s, u"root"_s, QDir::tempPath() + u"/mopsel-no-dialog.png"_s });
            return QString();
        }
        // The dialog is placed and takes the keyboard; raised by hand when it does not.
        static_cast<void>(QTest::qWaitFor([&] { return activeWindow() == found.first(); }, 5000));
        runTool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, found.first() });
        return found.first();
    };
    const auto typeIntoDialog = [&](const QString &dialog, const QString &path) {
        runTool(u"xdotool"_s, { u"key"_s, u"--window"_s, dialog, u"ctrl+a"_s });
        runTool(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"15"_s, path });
        runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        // A completion list may take the first Return.
        if (!QTest::qWaitFor([&] { return activeWindow() != dialog; }, 1500)) {
            runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        }
    };

    // "Export Backup…", at the trailing edge under the warning; the restore button's place
    // before the export's status line shows.
    const QString archive = path(u"saved.mopselbackup"_s);
    const QPoint restoreBeforeExport = reportedPlaceInWindow(
        u"settings button settings\\.backup\\.restore at (-?\\d+),(-?\\d+) in its window"_s,
        opened);
    clickOn(u"button settings.backup.export"_s, opened);
    const QString saveDialog = waitForDialog(u"^Save As$"_s);
    ASSERT_FALSE(saveDialog.isEmpty()) << m_log.constData();
    typeIntoDialog(saveDialog, archive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(archive); }, 30000))
        << m_log.constData();
    mopsel::test::grabScreenshot(u"backup-run-exported"_s, window);

    for (const QString &text : { u"later D"_s, u"later E"_s })
        copy(text);
    ASSERT_EQ(rows().size(), 6);

    // "Choose Backup to Restore…", at the trailing edge of the last section, once the status
    // line of the export has moved it down.
    clickOn(u"button settings.backup.restore"_s, opened,
            [&](QPoint at) { return at != restoreBeforeExport; });
    const QString openDialog = waitForDialog(u"^Open$"_s);
    ASSERT_FALSE(openDialog.isEmpty()) << m_log.constData();
    typeIntoDialog(openDialog, archive);
    const QString alert = waitForDialog(u"^Mopsel$"_s);
    ASSERT_FALSE(alert.isEmpty());
    runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == backedUp; }, 30000))
        << rows().join(u", "_s).toStdString() << m_log.constData();
    mopsel::test::grabScreenshot(u"backup-run-restored"_s, window);

    // The image card's file came back readable, and the copy of the previous data goes.
    EXPECT_EQ(QImage(backedUp.last()).size(), picture.size()) << backedUp.last().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !QFileInfo::exists(path(u"data/Mopsel/restore-bak"_s)); }, 10000));

    // Capture goes on after the restore.
    copy(u"after F"_s);
    EXPECT_EQ(rows(), backedUp + QStringList { u"after F"_s });
}

} // namespace
