// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Core/Support/DebugFileLog.h"

using namespace Qt::StringLiterals;

namespace {

// Runs the probe to its end with all its folders below the given home. The returned pointer is the
// caller's own process object, whose output can be read afterwards.
QProcess *runProbe(QProcess &process, const QTemporaryDir &home, const QByteArray &debug,
                   const QStringList &arguments = {})
{
    // Starts from the inherited environment so that the probe keeps what it needs to run; the
    // entries below replace inherited values of the same name.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
    environment.insert(u"MOPSEL_DEBUG"_s, QString::fromLatin1(debug));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MOPSEL_SETTINGS_PROBE), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    // The streamed text is evaluated only when the check fails, so after a good run standard error
    // is still unread for the caller.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return &process;
}

} // namespace

TEST(SettingsProbeRun, DebugEnvironmentWritesTheHourlyFileInTheDataFolder)
{
    QTemporaryDir home;
    QProcess process;
    runProbe(process, home, "1", { u"--launch-at-login"_s });

    const QDir logs(home.filePath(u"data/Mopsel/debug-logs"_s));
    const QStringList files = logs.entryList({ u"mopsel-debug-*.log"_s }, QDir::Files);
    ASSERT_EQ(files.size(), 1) << logs.path().toStdString();
    EXPECT_TRUE(
        QRegularExpression(uR"(^mopsel-debug-\d{10}\.log$)"_s).match(files.first()).hasMatch());
    QFile file(logs.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newline that ends the last line would give an empty part, which would spoil the line
    // count below.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);

    // Matches a start such as "2026-01-02 03:04:05.678 ", including the space before the category.
    const QString stamp = uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"_s;
    const QStringList expected = {
        uR"(\[debug\] NOTICE debug mode enabled \(file logging on\)$)"_s,
        // The home folder leaves the process as "~".
        uR"(\[app\] INFO probe started with settings in ~/config/Mopsel/Mopsel\.conf$)"_s,
        uR"(\[app\] NOTICE probe notice$)"_s,
        uR"(\[storage\] WARN probe warning$)"_s,
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(u'\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(QRegularExpression(stamp + expected.at(i)).match(lines.at(i)).hasMatch())
            << lines.at(i).toStdString();

    // Forced debug mode leaves the settings file alone; launch at login went to autostart.
    QFile settings(home.filePath(u"config/Mopsel/Mopsel.conf"_s));
    // A settings file that was never created passes as well; the check fails only when the file
    // can be read and names debugMode.
    EXPECT_FALSE(settings.exists() && settings.open(QIODevice::ReadOnly)
                 && settings.readAll().contains("debugMode"));
    // The autostart folder follows XDG_CONFIG_HOME, so the entry lands in the temporary home.
    EXPECT_TRUE(QFile::exists(home.filePath(u"config/autostart/mopsel.desktop"_s)));
}

TEST(SettingsProbeRun, WithoutDebugModeNoFileAndQuietJournal)
{
    QTemporaryDir home;
    QProcess process;
    // Passes "0" explicitly, which also overrides a MOPSEL_DEBUG inherited from the shell that
    // runs the tests.
    runProbe(process, home, "0");
    // Not even the folder may be created while debug mode is off.
    EXPECT_FALSE(QDir(home.filePath(u"data/Mopsel/debug-logs"_s)).exists());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(errors.contains(u"probe started"_s)); // info stays out of the system log
    EXPECT_TRUE(errors.contains(u"mopsel: [app] NOTICE probe notice"_s)) << errors.toStdString();
    EXPECT_TRUE(errors.contains(u"mopsel: [storage] WARN probe warning"_s)) << errors.toStdString();
}
