// SPDX-License-Identifier: GPL-3.0-or-later
// Real exports of the diagnostics archive from a real store: what the archive holds and in which
// modes, the staging folder removed whatever happens, an earlier archive kept whole when a write
// fails, and quitting in the middle of an export.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include "Core/Support/DebugFileLog.h"
#include "DiagnosticsFixture.h"
#include "Services/Diagnostics/DiagnosticsExportService.h"
#include "Services/Diagnostics/DiagnosticsService.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

namespace Diagnostics = DiagnosticsService;

// Runs the export service against a temporary runtime folder, Desktop and reports folder, with a
// script in place of journalctl and a clock that stands still. The tests prepare reports or
// options, call exportOnce() and then look at the archive with the unzip tools and at the folders
// for leftovers. The service is built at its first use and takes the options as they are then, so
// a test must change them before that or reset m_service first. The fixed clock makes the
// archive's name predictable and lets two exports fall into the same minute.
const QDateTime startedAt(QDate(2026, 3, 7), QTime(14, 5, 9), Qt::LocalTime);
// Made from startedAt down to the minute: 14:05:09 gives "1405". Local time on both sides keeps it
// the same in any time zone.
const QString archiveName = u"Mopsel-diagnostics-20260307-1405.zip"_s;

// Looks at a link itself, not at its target. If the path is missing, status stays zero and the
// result 0 matches none of the modes expected here.
unsigned modeOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

class DiagnosticsExport : public test::DiagnosticsFixture
{
protected:
    void SetUp() override
    {
        // Comes first, because the folders below are built with the fixture's path().
        test::DiagnosticsFixture::SetUp();
        // Moves the staging folder into the test's own tree, where stagingLeft() looks for it.
        m_runtime = std::make_unique<test::EnvGuard>("XDG_RUNTIME_DIR",
                                                     QFile::encodeName(path(u"runtime"_s)));
        m_options.crashReportsFolder = path(u"reports"_s);
        m_options.debugLog = std::make_shared<DebugFileLog>(path(u"debug-logs"_s));
        // Not created here on purpose: one test checks that the export makes it.
        m_options.desktopFolder = path(u"Desktop"_s);
        // Prints one known line, which the archive's log must then contain.
        m_options.journalctl = test::writeScript(
            path(u"journalctl"_s), "echo '2026-03-07T14:05:09+0000 mopsel[42]: launch finished'");
        m_options.clock = [] { return startedAt; };
        QDir().mkpath(m_options.crashReportsFolder);
    }

    void TearDown() override
    {
        // The service goes first, while the environment and the stores it works with are still
        // there.
        m_service.reset();
        m_runtime.reset();
        test::DiagnosticsFixture::TearDown();
    }

    DiagnosticsExportService &service()
    {
        if (!m_service)
            m_service = std::make_unique<DiagnosticsExportService>(settings(), m_options);
        return *m_service;
    }

    // Runs one export to its end; the archive's path or none.
    std::optional<QString> exportOnce()
    {
        // Kept apart from the result, because a failed export also reports no path.
        bool done = false;
        std::optional<QString> result;
        service().exportDiagnostics(storage(), store(), [&](const std::optional<QString> &path) {
            done = true;
            result = path;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return result;
    }

    // A higher minutesAgo makes an older report. The time is set after the text is written, as
    // writing would move it to now.
    void writeReport(const QString &name, int minutesAgo, const QByteArray &text)
    {
        const QString file = QDir(m_options.crashReportsFolder).filePath(name);
        test::writeFile(file, text);
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        handle.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                           QFileDevice::FileModificationTime);
    }

    QStringList listing(const QString &archive)
    {
        // With -Z1 unzip prints one entry per line in the archive's order; folders end in a slash.
        const test::ToolRun run = test::runTool(u"unzip"_s, { u"-Z1"_s, archive });
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        return run.output.split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList leftovers(const QString &folder, const QString &pattern)
    {
        // Hidden entries are asked for because the work folders' names start with a dot. A folder
        // that does not exist gives an empty list.
        return QDir(folder).entryList({ pattern }, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    QStringList stagingLeft() { return leftovers(path(u"runtime/mopsel"_s), u"mopsel-diag*"_s); }
    QStringList workFoldersLeft() { return leftovers(path(u"Desktop"_s), u".*partial*"_s); }

    std::unique_ptr<test::EnvGuard> m_runtime;
    DiagnosticsExportService::Options m_options;
    std::unique_ptr<DiagnosticsExportService> m_service;
};

TEST_F(DiagnosticsExport, ArchiveHoldsOneFolderWithTheFiveNewestReportsPrivately)
{
    // Ages run from 99 minutes for "01" down to 93 for "07", so a higher number is newer. With
    // "09" at one minute, the five newest are 09, 07, 06, 05 and 04.
    for (int i = 1; i <= 7; ++i)
        writeReport(u"Mopsel-2026-03-0%1.crash"_s.arg(i), 100 - i, "signal: 11\n");
    // The newest report names the home folder; a link named like a report leads elsewhere.
    writeReport(u"Mopsel-2026-03-09.crash"_s, 1,
                "executable: " + QFile::encodeName(QDir::homePath()) + "/bin/mopsel\n");
    const QString privateFile = path(u"private-notes.txt"_s);
    test::writeFile(privateFile, "not for the archive");
    // Both its name and the fresh file behind it would make this the newest report if links were
    // followed.
    ASSERT_TRUE(QFile::link(privateFile, path(u"reports/Mopsel-2026-03-10.crash"_s)));

    const std::optional<QString> archive = exportOnce();
    ASSERT_TRUE(archive);
    EXPECT_EQ(*archive, path(u"Desktop/"_s + archiveName));
    const QStringList names = listing(*archive);
    ASSERT_FALSE(names.isEmpty());
    const QString top = names.first();
    EXPECT_TRUE(QRegularExpression(u"^mopsel-diagnostics-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                   u"[0-9A-F]{4}-[0-9A-F]{12}/$"_s)
                    .match(top)
                    .hasMatch())
        << top.toStdString();
    // No debug files yet: no "debug-logs".
    EXPECT_EQ(names, QStringList({ top, top + u"info.txt", top + u"log-24h.txt",
                                   top + u"Mopsel-2026-03-09.crash",
                                   top + u"Mopsel-2026-03-07.crash",
                                   top + u"Mopsel-2026-03-06.crash",
                                   top + u"Mopsel-2026-03-05.crash",
                                   top + u"Mopsel-2026-03-04.crash" }));
    // With -p the contents of all files come out in one stream, so one search covers the whole
    // archive.
    const QString all = test::runTool(u"unzip"_s, { u"-p"_s, *archive }).output;
    EXPECT_TRUE(all.contains(u"executable: ~/bin/mopsel"));
    EXPECT_FALSE(all.contains(QDir::homePath() + u"/bin"));
    EXPECT_FALSE(all.contains(u"not for the archive"));
    EXPECT_TRUE(all.contains(u"mopsel[42]: launch finished"));
    EXPECT_TRUE(all.contains(u"=== Mopsel Diagnostics ==="));

    const QString modes = test::runTool(u"zipinfo"_s, { *archive }).output;
    EXPECT_EQ(modes.count(u"drwx------"), 1) << modes.toStdString();
    // info.txt, log-24h.txt and five reports make seven files; the single folder is counted above.
    EXPECT_EQ(modes.count(u"-rw-------"), 7) << modes.toStdString();
    EXPECT_EQ(modeOf(*archive), 0600u);
    EXPECT_TRUE(stagingLeft().isEmpty());
    EXPECT_TRUE(workFoldersLeft().isEmpty());
}

TEST_F(DiagnosticsExport, DebugLogsAreFlushedAndCopiedWhenThereAreAny)
{
    m_options.debugLog->setEnabled(true);
    // Exported right after the append, so the line is missing from the copy if the log is not
    // flushed first.
    m_options.debugLog->append(u"ui"_s, u"INFO"_s, u"line before the export"_s);
    const std::optional<QString> archive = exportOnce();
    ASSERT_TRUE(archive);
    const QStringList names = listing(*archive);
    const QString top = names.first();
    // Just the file name, as the archive does not keep the log's original folder.
    const QString logName = m_options.debugLog->currentLogFiles().first().section(u'/', -1);
    EXPECT_TRUE(names.contains(top + u"debug-logs/"));
    EXPECT_TRUE(names.contains(top + u"debug-logs/" + logName));
    EXPECT_TRUE(test::runTool(u"unzip"_s, { u"-p"_s, *archive, top + u"debug-logs/" + logName })
                    .output.contains(u"line before the export"));
}

TEST_F(DiagnosticsExport, SameMinuteReplacesAFolderFailsAndAMissingDesktopIsMade)
{
    EXPECT_FALSE(QFileInfo::exists(path(u"Desktop"_s)));
    const std::optional<QString> first = exportOnce();
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(path(u"Desktop"_s)), 0700u);
    const QString firstTop = listing(*first).first();
    const std::optional<QString> second = exportOnce();
    ASSERT_EQ(second, first);
    // The top folder's name differs from export to export, which proves that the file was really
    // replaced although its path is the same.
    EXPECT_NE(listing(*second).first(), firstTop);
    EXPECT_EQ(QDir(path(u"Desktop"_s)).entryList(QDir::Files), QStringList { archiveName });

    // A folder at the archive's name is neither replaced nor emptied.
    ASSERT_TRUE(QFile::remove(*first));
    // Creates a folder under the archive's name, with a file in it to show whether it was touched.
    test::writeFile(*first + u"/kept.txt", "a folder of the user's");
    EXPECT_FALSE(exportOnce());
    EXPECT_EQ(test::readFile(*first + u"/kept.txt"), "a folder of the user's");
    EXPECT_TRUE(stagingLeft().isEmpty());
    EXPECT_TRUE(workFoldersLeft().isEmpty());
}

TEST_F(DiagnosticsExport, WriteFailureKeepsTheEarlierArchiveOfTheMinute)
{
    // Five incompressible reports: each fits below the limit, the archive does not.
    for (int i = 1; i <= 5; ++i) {
        QByteArray noise(200'000, Qt::Uninitialized);
        // Seeded with the number, so the five reports differ from one another but are the same in
        // each run.
        QRandomGenerator generator { quint32(i) };
        for (char &byte : noise)
            byte = char(generator.bounded(256));
        writeReport(u"Mopsel-r%1.crash"_s.arg(i), i, noise);
    }
    const QString earlier = path(u"Desktop/"_s + archiveName);
    // Has the very name the export will want, so a failed write could damage it.
    test::writeFile(earlier, "the archive exported a moment ago");

    struct rlimit previous = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which would end the test program by default. When it is
    // ignored, the write fails with an error that the export has to handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // One report of 200,000 bytes fits, five together make 1,000,000 and do not. Lowering just the
    // soft limit allows it to be raised again without privileges.
    limited.rlim_cur = 400'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit holds for the whole process and the tools it starts, so it is lifted before
    // anything else is written or checked.
    const std::optional<QString> archive = exportOnce();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(archive);
    EXPECT_EQ(test::readFile(earlier), "the archive exported a moment ago");
    EXPECT_TRUE(workFoldersLeft().isEmpty());
    EXPECT_TRUE(stagingLeft().isEmpty());

    // A Desktop below a regular file cannot be made (modes do not stop root; this does).
    m_options.desktopFolder = earlier + u"/Desktop";
    // The present service was built with the old folder; the next use builds one with the new
    // options.
    m_service.reset();
    EXPECT_FALSE(exportOnce());
    EXPECT_TRUE(stagingLeft().isEmpty());
}

TEST_F(DiagnosticsExport, QuittingDuringAnExportLeavesNothingBehind)
{
    // Longer than the test may run: a quit that waited for the tool would never come back.
    m_options.journalctl = test::writeScript(path(u"journalctl"_s), "exec sleep 600");
    bool reported = false;
    service().exportDiagnostics(storage(), store(),
                                [&](const std::optional<QString> &) { reported = true; });
    // The journal tool runs once the staging folder exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stagingLeft().isEmpty(); }, 10000));
    // Destroying the service is the quit: it must stop the running tool and clean up the staging
    // folder before it returns.
    m_service.reset();
    // What the export's work posted before its end is handled before the marker: no report
    // comes later.
    ASSERT_TRUE(test::passMarker());
    EXPECT_FALSE(reported);
    EXPECT_TRUE(stagingLeft().isEmpty());
    // Neither a finished archive nor a partial one may show up on the Desktop.
    EXPECT_FALSE(QFileInfo::exists(path(u"Desktop/"_s + archiveName)));
    EXPECT_TRUE(workFoldersLeft().isEmpty());
}

} // namespace
} // namespace mopsel
