// SPDX-License-Identifier: GPL-3.0-or-later
// Restores through the Backup tab of the built program, with Qt's real file dialogs and alert:
// an archive holding only the database leaves the program able to store images, and an archive
// whose database refuses the program's rows is refused with the history and capture as they were.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace {

using mopsel::test::runTool;
using mopsel::test::visibleWindows;

class BackupRestoreProgram : public mopsel::test::ProgramRun
{
protected:
    BackupRestoreProgram()
    {
        m_options.tools
            = { u"xdotool"_s, u"trayer"_s, u"xclip"_s, u"sqlite3"_s, u"zip"_s, u"unzip"_s };
        m_options.quiet = false;
        m_options.receiver = false;
        // The backup's "restore finished" and "restore failed" lines.
        m_options.debugLog = true;
        m_options.stopTimeoutMs = 5000;
        m_options.release = {};
    }

    QStringList rows() const
    {
        return sql(u"SELECT type || ' ' || content FROM items ORDER BY id"_s)
            .split(u'\n', Qt::SkipEmptyParts);
    }

    void copyAs(const QByteArray &data, const QString &mimeType)
    {
        const qsizetype before = rows().size();
        QProcess xclip;
        QStringList arguments { u"-selection"_s, u"clipboard"_s, u"-i"_s };
        if (!mimeType.isEmpty())
            arguments << u"-t"_s << mimeType;
        xclip.start(u"xclip"_s, arguments);
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(data);
        xclip.closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() > before; }, 15000))
            << data.left(40).constData() << "\n"
            << m_log.constData();
        xclip.waitForFinished(3000);
    }

    static QByteArray picturePng()
    {
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return png;
    }

    // Where the settings window says its Backup tab and the page's two buttons lie.
    static inline const QString tabPlace
        = u"settings tab settings\\.backup at (-?\\d+),(-?\\d+) in its window"_s;
    static inline const QString exportPlace
        = u"settings button settings\\.backup\\.export at (-?\\d+),(-?\\d+) in its window"_s;
    static inline const QString restorePlace
        = u"settings button settings\\.backup\\.restore at (-?\\d+),(-?\\d+) in its window"_s;

    void clickInWindow(QPoint at)
    {
        ASSERT_FALSE(at.isNull()) << m_log.constData();
        runTool(u"xdotool"_s,
                { u"mousemove"_s, u"--window"_s, m_window, QString::number(at.x()),
                  QString::number(at.y()), u"click"_s, u"1"_s });
    }

    // A dialog of the program by its title, brought to the front with the keyboard.
    QString waitForDialog(const QString &title)
    {
        QStringList found;
        if (!QTest::qWaitFor([&] { return !(found = visibleWindows(title)).isEmpty(); }, 15000))
            return {};
        // The dialog is placed and takes the keyboard; raised by hand when it does not.
        static_cast<void>(QTest::qWaitFor([&] { return activeWindow() == found.first(); }, 1500));
        runTool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, found.first() });
        return found.first();
    }

    void typeIntoDialog(const QString &dialog, const QString &path)
    {
        runTool(u"xdotool"_s, { u"key"_s, u"--window"_s, dialog, u"ctrl+a"_s });
        runTool(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"15"_s, path });
        runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        // A completion list may take the first Return.
        if (!QTest::qWaitFor([&] { return activeWindow() != dialog; }, 1500))
            runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
    }

    // Settings, the Backup tab, and an export through the save dialog, as a user makes a backup
    // before a restore; the page's restore button then stands where the restore test finds it.
    void exportThroughTheBackupTab(const QString &archive)
    {
        const qsizetype opened = log().size();
        ASSERT_TRUE(chooseFromStatusMenu(u"settings"_s)) << m_log.constData();
        QStringList windows;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !(windows = visibleWindows(u"^General$"_s)).isEmpty(); }, 15000))
            << m_log.constData();
        m_window = windows.first();
        // The toolbar's "Backup" tab, where the window says it lies.
        clickInWindow(reportedPlaceInWindow(tabPlace, opened));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !visibleWindows(u"^Backup$"_s).isEmpty(); }, 10000));
        // "Export Backup…"; the restore button's place before the export's status line shows.
        m_restoreBeforeExport = reportedPlaceInWindow(restorePlace, opened);
        clickInWindow(reportedPlaceInWindow(exportPlace, opened));
        const QString saveDialog = waitForDialog(u"^Save As$"_s);
        ASSERT_FALSE(saveDialog.isEmpty()) << m_log.constData();
        typeIntoDialog(saveDialog, archive);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(archive); }, 30000))
            << m_log.constData();
    }

    // "Choose Backup to Restore…", the path typed into the open dialog, the alert confirmed;
    // returns once the backup reports the restore's end.
    void restoreThroughTheBackupTab(const QString &archive, const QByteArray &outcome)
    {
        const qsizetype logged = log().size();
        // The button sits under the export's status line, which shows once the export's end
        // reached the page: clicked where the page puts it then.
        clickInWindow(reportedPlaceInWindow(
            restorePlace, 0, [&](QPoint at) { return at != m_restoreBeforeExport; }));
        const QString openDialog = waitForDialog(u"^Open$"_s);
        ASSERT_FALSE(openDialog.isEmpty()) << m_log.constData();
        typeIntoDialog(openDialog, archive);
        const QString alert = waitForDialog(u"^Mopsel$"_s);
        ASSERT_FALSE(alert.isEmpty()) << m_log.constData();
        runTool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QByteArray since = log().mid(logged);
                return since.contains("restore finished") || since.contains("restore failed");
            },
            60000))
            << m_log.constData();
        ASSERT_TRUE(log().indexOf(outcome, logged) >= 0) << log().mid(logged).constData();
    }

    // The exported backup's database alone, as an archive of its own; `sql` changes it first.
    QString databaseOnlyArchive(const QString &backup, const QString &name,
                                const QString &change = {})
    {
        const QString tree = path(u"tree-"_s + name);
        int code = -1;
        runTool(u"unzip"_s, { u"-q"_s, backup, u"mopsel.sqlite3"_s, u"-d"_s, tree }, &code);
        EXPECT_EQ(code, 0);
        if (!change.isEmpty()) {
            const QString said
                = runTool(u"sqlite3"_s, { tree + u"/mopsel.sqlite3"_s, change }, &code);
            EXPECT_EQ(code, 0) << said.toStdString();
        }
        const QString archive = path(name);
        runTool(u"zip"_s, { u"-q"_s, u"-j"_s, archive, tree + u"/mopsel.sqlite3"_s }, &code);
        EXPECT_EQ(code, 0);
        return archive;
    }

    QString m_window;
    QPoint m_restoreBeforeExport;
};

// A backup of the database alone: after its restore the next image copy is stored, with its
// file in a private attachment folder.
TEST_F(BackupRestoreProgram, ADatabaseOnlyBackupRestoresAndImagesAreStoredAfterIt)
{
    startTrayer();
    launch();
    for (const QString &text : { u"kept A"_s, u"kept B"_s })
        copyAs(text.toUtf8(), {});
    const QStringList backedUp = rows();
    ASSERT_EQ(backedUp.size(), 2);
    const QString backup = path(u"saved.mopselbackup"_s);
    exportThroughTheBackupTab(backup);
    const QString dbOnly = databaseOnlyArchive(backup, u"db-only.mopselbackup"_s);
    copyAs("later C", {});

    restoreThroughTheBackupTab(dbOnly, "restore finished");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == backedUp; }, 15000))
        << rows().join(u", "_s).toStdString();
    const QString files = path(u"data/Mopsel/files"_s);
    EXPECT_TRUE(QFileInfo(files).isDir());
    EXPECT_EQ(QFileInfo(files).permissions()
                  & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadOwner
                      | QFile::WriteOwner | QFile::ExeOwner),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo(path(u"data/Mopsel/link-previews"_s)).isDir());

    copyAs(picturePng(), u"image/png"_s);
    const QString image = rows().constLast();
    ASSERT_TRUE(image.startsWith(u"image "_s)) << image.toStdString() << m_log.constData();
    const QString stored = image.mid(6);
    EXPECT_TRUE(stored.startsWith(files + u'/')) << stored.toStdString();
    EXPECT_EQ(QImage(stored).size(), QSize(24, 16));
    copyAs("after D", {});
    EXPECT_EQ(rows().constLast(), u"text after D"_s);
}

// A backup whose database refuses every new row: refused, the history stays as it was and
// copies are still recorded.
TEST_F(BackupRestoreProgram, ABackupWhoseDatabaseRefusesOurRowsIsRefused)
{
    startTrayer();
    launch();
    for (const QString &text : { u"kept A"_s, u"kept B"_s })
        copyAs(text.toUtf8(), {});
    const QString backup = path(u"saved.mopselbackup"_s);
    exportThroughTheBackupTab(backup);
    // A trigger would be refused as foreign code; a CHECK on the table is part of it.
    const QString create = runTool(u"sh"_s,
                                   { u"-c"_s,
                                     u"unzip -p \"$0\" mopsel.sqlite3 > \"$1\" && sqlite3 \"$1\" "
                                     u"\"SELECT sql FROM sqlite_master WHERE name = 'items';\""_s,
                                     backup, path(u"probe.sqlite3"_s) })
                               .trimmed();
    ASSERT_TRUE(create.startsWith(u"CREATE TABLE"_s)) << create.toStdString();
    QString refusing = create;
    refusing.insert(refusing.lastIndexOf(u')'), u", CHECK (id <= 2)"_s);
    refusing.replace(u"CREATE TABLE items"_s, u"CREATE TABLE items_b"_s);
    refusing.replace(u"CREATE TABLE \"items\""_s, u"CREATE TABLE items_b"_s);
    const QString archive
        = databaseOnlyArchive(backup, u"refusing.mopselbackup"_s,
                              u"BEGIN; "_s + refusing
                                  + u"; INSERT INTO items_b SELECT * FROM items; DROP TABLE items; "
                                    u"ALTER TABLE items_b RENAME TO items; COMMIT;"_s);
    copyAs("later C", {});
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 3);

    restoreThroughTheBackupTab(archive, "restore failed: The database inside the backup refuses");
    EXPECT_EQ(rows(), before);
    copyAs("after D", {});
    EXPECT_EQ(rows(), before + QStringList { u"text after D"_s });
    copyAs(picturePng(), u"image/png"_s);
    EXPECT_TRUE(rows().constLast().startsWith(u"image "_s));
}

} // namespace
