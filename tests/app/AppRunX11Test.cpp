// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server: a copy made by another program lands in the database once,
// the link comes back to the clipboard without its tracking parameters, and SIGTERM ends the
// program through its shutdown steps; a copied picture has its card thumbnail on disk after the
// next launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include "Core/Store/ContentServices.h"
#include "Platform/System/CrashHandler.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "support/DesktopTools.h"
#include "support/EndlessHttpServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

const QString trackedLink
    = u"https://example.com/article?utm_source=newsletter&utm_medium=email&id=42"_s;
const QString cleanedLink = u"https://example.com/article?id=42"_s;

class AppRun : public test::ProgramRun
{
protected:
    AppRun()
    {
        // Tests that press keys ask for xdotool themselves.
        m_options.tools = { u"xclip"_s, u"sqlite3"_s };
        m_options.quiet = false;
        m_options.receiver = false;
        m_options.debugLog = false;
        m_options.release = {};
        // A test that failed leaves the program where it stopped, perhaps under an alert or
        // crashed on purpose: it is killed, not asked to end.
        m_options.stopTimeoutMs = 0;
    }

    QList<QProcess *> extraProcesses() override { return { &m_copier }; }

    // The program's environment, with the data folder and the home folder a test moved.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = environment();
        if (!m_dataHome.isEmpty())
            env.insert(u"XDG_DATA_HOME"_s, m_dataHome);
        if (!m_homeFolder.isEmpty())
            env.insert(u"HOME"_s, m_homeFolder);
        return env;
    }

    // Starts the program without waiting for its launch.
    void startProgram(QProcess &process)
    {
        process.setProcessEnvironment(programEnvironment());
        process.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    void launchProgram() { launch(programEnvironment()); }

    QString rows() const { return sql(u"SELECT type || '|' || content FROM items;"_s); }

    // The shutdown waits for work still running, such as the text recognition of a large
    // picture, which takes long on a busy machine.
    void quitProgram()
    {
        m_program.terminate();
        ASSERT_TRUE(m_program.waitForFinished(60000));
        log();
        EXPECT_EQ(m_program.exitCode(), 0) << m_log.constData();
    }

    // The program looks for a crash of its previous run 2 s after its launch and notes the time
    // of that look (a first launch notes its own beginning at once). Waits until a date is in
    // the settings file.
    void waitForTheCrashCheck()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return setting(u"lastCrashCheckDate"_s).isValid(); }, 30000))
            << log().constData();
    }

    static QString clipboard()
    {
        return runTool(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    }

    // Another program copies `data`, as `target` when given, and keeps owning the clipboard
    // until someone else takes it.
    static void startCopier(QProcess &copier, const QByteArray &data, const QString &target = {})
    {
        QStringList arguments { u"-quiet"_s, u"-selection"_s, u"clipboard"_s };
        if (!target.isEmpty())
            arguments << u"-t"_s << target;
        copier.start(u"xclip"_s, arguments << u"-i"_s);
        ASSERT_TRUE(copier.waitForStarted(5000));
        copier.write(data);
        copier.closeWriteChannel();
    }

    // The data folder when a test moves it, and the program's HOME when set.
    QString m_dataHome;
    QString m_homeFolder;
    QProcess m_copier;
};

TEST_F(AppRun, CapturesACopiedLinkCleansItAndEndsOnSigterm)
{
    // The copied link must not be fetched from the internet.
    setSetting(u"generateLinkPreviews"_s, false);
    ASSERT_NO_FATAL_FAILURE(launchProgram());

    // A second start finds the first, asks it for its panel and ends at once.
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startProgram(second));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("it was asked to show its panel"));

    // Another program copies a link with tracking parameters and keeps owning the clipboard
    // until someone else takes it.
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, trackedLink.toUtf8()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 10000));
    EXPECT_EQ(rows(), u"url|"_s + cleanedLink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard() == cleanedLink; }, 10000))
        << qPrintable(clipboard());
    // Taking the clipboard back ended the copier's ownership.
    EXPECT_TRUE(m_copier.state() == QProcess::NotRunning || m_copier.waitForFinished(5000));

    // Our own write is never captured. The monitor takes changes in their order: once a later
    // copy of another program is in the history, the write has had its chance to be taken.
    EXPECT_EQ(rows(), u"url|"_s + cleanedLink);
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, "a later copy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().contains(u"a later copy"_s); }, 10000))
        << qPrintable(rows());
    EXPECT_EQ(rows(), u"url|"_s + cleanedLink + u"\ntext|a later copy"_s);

    m_program.terminate();
    ASSERT_TRUE(m_program.waitForFinished(10000));
    log();
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_program.exitCode(), 0);
    EXPECT_TRUE(m_log.contains("quit requested by signal 15")) << m_log.constData();
    EXPECT_TRUE(m_log.contains("shutdown complete")) << m_log.constData();
    EXPECT_FALSE(QFile::exists(path(u"runtime/mopsel.lock"_s)));
}

TEST_F(AppRun, SecondStartOnTheSameDataFolderRefusesWhateverItsRuntimeFolder)
{
    setSetting(u"generateLinkPreviews"_s, false);
    ASSERT_NO_FATAL_FAILURE(launchProgram());

    // Another login's runtime folder, and a start where the variable is not set at all (Qt
    // then falls back to a folder of its own): the data folder is the same, so each refuses.
    const QString otherRuntime = path(u"other-runtime"_s);
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    QFile::setPermissions(otherRuntime,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const std::optional<QString> &runtime : { std::optional(otherRuntime),
                                                   std::optional<QString>() }) {
        SCOPED_TRACE(runtime.value_or(u"(not set)"_s).toStdString());
        QProcessEnvironment env = programEnvironment();
        if (runtime)
            env.insert(u"XDG_RUNTIME_DIR"_s, *runtime);
        else
            env.remove(u"XDG_RUNTIME_DIR"_s);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(second.waitForStarted(5000));
        const bool ended = second.waitForFinished(20000);
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "a second instance runs on the same data folder";
        EXPECT_EQ(second.exitCode(), 2);
        const QByteArray errors = second.readAllStandardError();
        EXPECT_TRUE(errors.contains("Mopsel is already running.")) << errors.constData();
        // The lock in the data folder is the one that refused (without the variable, Qt's own
        // folder may be shared with other programs of this user).
        if (runtime) {
            const QByteArray refusal = QByteArray("another instance is running (pid ")
                + QByteArray::number(m_program.processId());
            EXPECT_TRUE(errors.contains(refusal)) << errors.constData();
        }
    }

    // Only the first records a copy, once.
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, "recorded once"));
    // The refused second start has ended, so the one row is all there will be.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 10000));
    EXPECT_EQ(rows(), u"text|recorded once"_s);

    quitProgram();
    EXPECT_FALSE(QFile::exists(path(u"data/Mopsel/mopsel.lock"_s)));
}

TEST_F(AppRun, CopyAfterTheDataFolderWasRemovedIsKeptInANewDatabase)
{
    setSetting(u"generateLinkPreviews"_s, false);
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, "before the removal"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 10000));

    // The user (or a cleaning tool) removes the whole data folder while the program runs.
    ASSERT_TRUE(QDir(path(u"data/Mopsel"_s)).removeRecursively());
    QProcess copier;
    ASSERT_NO_FATAL_FAILURE(startCopier(copier, "after the removal"));
    ASSERT_TRUE(waitForLog("a new database was made in the data folder", 10000))
        << m_log.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == u"text|after the removal"_s; }, 10000))
        << qPrintable(rows());
    EXPECT_TRUE(QFile::exists(path(u"data/Mopsel/mopsel.lock"_s)));
    quitProgram();
    copier.kill();
    copier.waitForFinished();

    // The copy is there after a restart.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    EXPECT_EQ(rows(), u"text|after the removal"_s);
}

// While the key of a hot key is down the X server gives the keyboard to the program (until the
// panel takes it with a grab of its own, or for as long as the paste stack's key is held): a
// copy made meanwhile is another program's copy like any other, not one made under another
// program's secure input.
TEST_F(AppRun, CopiesMadeWhileAHotKeyIsHeldDownAreRecorded)
{
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "needs xdotool";
    m_options.debugLog = true;
    m_options.release = { u"keyup"_s, u"c"_s, u"v"_s, u"alt"_s, u"ctrl"_s };
    setSetting(u"generateLinkPreviews"_s, false);
    ASSERT_NO_FATAL_FAILURE(launchProgram());

    struct Row
    {
        const char *name;
        QStringList held;
        // Let go once the press is taken, before the copy.
        QStringList releasedFirst;
        QByteArray pressed;
        // The copy waits for the keyboard's auto-repeat of the held key, whose presses no
        // longer match the chord once Ctrl and Alt are let go.
        bool repeating = false;
        // The keyboard mapping changes (another program sets the layout) before the copy.
        bool remapped = false;
    };
    const Row rows[] = {
        { "the paste stack's hot key", { u"ctrl"_s, u"alt"_s, u"c"_s }, {}, "hot key 2 pressed" },
        { "its key alone, Ctrl and Alt let go",
          { u"ctrl"_s, u"alt"_s, u"c"_s },
          { u"ctrl"_s, u"alt"_s },
          "hot key 2 pressed",
          true },
        { "its key alone, after a change of the keyboard mapping",
          { u"ctrl"_s, u"alt"_s, u"c"_s },
          { u"ctrl"_s, u"alt"_s },
          "hot key 2 pressed",
          true,
          true },
        { "the panel's hot key", { u"ctrl"_s, u"alt"_s, u"v"_s }, {}, "hot key 1 pressed" },
    };
    QProcess copiers[std::size(rows)];
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        const qsizetype presses = log().count(row.pressed);
        QStringList down;
        for (const QString &key : row.held)
            down << u"keydown"_s << key;
        xdotool(down);
        ASSERT_TRUE(waitForLogCount(row.pressed, presses + 1, 10000)) << m_log.constData();
        const QByteArray heldOn = QByteArray(row.pressed).replace("pressed", "held on");
        const qsizetype heldOnBefore = log().count(heldOn);
        QStringList up;
        for (const QString &key : row.releasedFirst)
            up << u"keyup"_s << key;
        if (!up.isEmpty())
            xdotool(up);
        if (row.repeating) {
            ASSERT_TRUE(waitForLogCount(heldOn, heldOnBefore + 1, 10000)) << m_log.constData();
        }
        if (row.remapped) {
            // The same layout again moves no key: the grabs are kept.
            const QByteArray kept = "hot keys kept through a keyboard mapping change";
            const qsizetype keeps = log().count(kept);
            ASSERT_EQ(QProcess::execute(u"setxkbmap"_s, { u"-layout"_s, u"us"_s }), 0);
            ASSERT_TRUE(waitForLogCount(kept, keeps + 1, 10000)) << m_log.constData();
        }

        const QString text = u"copied while "_s + QString::fromUtf8(row.name) + u" is down"_s;
        ASSERT_NO_FATAL_FAILURE(startCopier(copiers[i], text.toUtf8()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return history().value(0) == text; }, 10000))
            << history().join(u", "_s).toStdString() << m_log.constData();

        up.clear();
        for (auto key = row.held.crbegin(); key != row.held.crend(); ++key) {
            if (!row.releasedFirst.contains(*key))
                up << u"keyup"_s << *key;
        }
        xdotool(up);
    }
    EXPECT_FALSE(log().contains("not captured")) << m_log.constData();
    for (QProcess &copier : copiers) {
        copier.kill();
        copier.waitForFinished(5000);
    }
}

// A program that quits just after copying, before its copy could be read, takes the copy with
// it: the newest item is put back, and the log says that a copy was lost and why.
TEST_F(AppRun, CopyWhoseOwnerQuitsBeforeItIsReadIsNamedInTheLog)
{
    m_options.debugLog = true;
    setSetting(u"generateLinkPreviews"_s, false);
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, "recorded"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows().isEmpty(); }, 10000));

    QFile offer(path(u"offer"_s));
    ASSERT_TRUE(offer.open(QIODevice::WriteOnly));
    offer.write("never read");
    offer.close();
    QProcess owner;
    owner.start(QString::fromUtf8(CLIPBOARD_OWNER),
                { u"--vanish-when-asked"_s, u"text/plain="_s + offer.fileName() });
    ASSERT_TRUE(owner.waitForFinished(20000)) << "the copy was never asked for";
    ASSERT_TRUE(waitForLog("not captured: its owner left the clipboard before its content "
                           "could be read",
                           20000))
        << m_log.constData();
    EXPECT_EQ(rows(), u"text|recorded"_s);
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboard() == u"recorded"_s; }, 10000))
        << qPrintable(clipboard());
}

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(AppRun, CopiedLinkGetsThePageTitleAndPrivatePreviewFiles)
{
    test::LoopbackHttpServer server;
    server.serve(u"/article"_s,
                 { .status = 200,
                   .body = "<html><head><title>Loopback article</title>"
                           "<meta property=\"og:image\" content=\"/og.png\">"
                           "<link rel=\"icon\" href=\"/icon.png\"></head><body></body></html>",
                   .contentType = "text/html" });
    server.serve(u"/og.png"_s,
                 { .status = 200,
                   .body = pngOf(QSize(800, 420), Qt::darkCyan),
                   .contentType = "image/png" });
    server.serve(
        u"/icon.png"_s,
        { .status = 200, .body = pngOf(QSize(32, 32), Qt::red), .contentType = "image/png" });

    ASSERT_NO_FATAL_FAILURE(launchProgram());

    const QString address = server.url(u"/article"_s).toString();
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, address.toUtf8()));

    const auto titles
        = [&] { return sql(u"SELECT type || '|' || content || '|' || title FROM items;"_s); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().endsWith(u"|Loopback article"_s); }, 15000))
        << qPrintable(titles());
    EXPECT_EQ(titles(), u"url|"_s + address + u"|Loopback article"_s);

    const QDir previews(path(u"data/Mopsel/link-previews"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return previews.entryList(QDir::Files).size() == 2; }, 10000))
        << qPrintable(previews.entryList(QDir::Files).join(u' '));
    for (const QFileInfo &file : previews.entryInfoList(QDir::Files | QDir::Hidden)) {
        SCOPED_TRACE(file.fileName().toStdString());
        EXPECT_TRUE(file.fileName().endsWith(u".jpg"_s) || file.fileName().endsWith(u".png"_s));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        EXPECT_FALSE(file.permissions() & others);
        EXPECT_TRUE(file.permissions() & QFile::ReadOwner);
    }
    EXPECT_EQ(previews.entryList(QDir::Files).filter(u"-icon.png"_s).size(), 1);

    m_program.terminate();
    ASSERT_TRUE(m_program.waitForFinished(10000));
}

// Copied links to pages without end (no end of their head, no length) are read up to the head's
// limit and their icons up to the pictures' limit, and every connection is closed there:
// the HTTP stack kept a cut answer's connection and read on, 2 GiB in 30 s from a
// loopback server that answers every address without end.
TEST_F(AppRun, CopiedLinksToPagesWithoutEndAreReadToTheirLimitsAndTheirConnectionsClosed)
{
    test::EndlessHttpServer server(
        { .start = "<html><head><title>Without end</title>",
          .piece = "<meta name=\"filler\" content=\"" + QByteArray(64 * 1024, 'x') + "\">" });
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    // One after the other, as a user copies them.
    const int pages = 3;
    std::vector<std::unique_ptr<QProcess>> copiers;
    for (int page = 0; page < pages; ++page) {
        copiers.push_back(std::make_unique<QProcess>());
        ASSERT_NO_FATAL_FAILURE(startCopier(
            *copiers.back(), server.url(u"/endless-%1"_s.arg(page)).toString().toUtf8()));
        const QString path = u"/endless-%1"_s.arg(page);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<test::EndlessHttpServer::Stream> streams = server.streams();
                return std::any_of(streams.begin(), streams.end(),
                                   [&](const auto &stream) { return stream.path == path; });
            },
            15000))
            << qPrintable(rows());
    }

    // Each page's head, read up to 1 MiB, names no icon: the icon is asked at its usual address,
    // and read up to the 8 MiB of pictures.
    const auto limit = [](const QString &path) {
        return path == u"/favicon.ico"_s ? 8 * 1024 * 1024 : 1024 * 1024;
    };
    const auto settled = [&] {
        const QList<test::EndlessHttpServer::Stream> streams = server.streams();
        bool allClosed = streams.size() == 2 * pages;
        for (const test::EndlessHttpServer::Stream &stream : streams) {
            if (stream.sent > test::EndlessHttpServer::bound(limit(stream.path)))
                return true;
            allClosed = allClosed && stream.closed;
        }
        return allClosed;
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, 60000));
    for (const test::EndlessHttpServer::Stream &stream : server.streams()) {
        SCOPED_TRACE(stream.path.toStdString());
        EXPECT_TRUE(stream.closed) << "sent " << stream.sent;
        EXPECT_LE(stream.sent, test::EndlessHttpServer::bound(limit(stream.path)));
        std::printf("%s: %lld bytes sent before the program closed the connection\n",
                    qPrintable(stream.path), static_cast<long long>(stream.sent));
    }
    EXPECT_EQ(server.streams().size(), 2 * pages);
    // What was read is the pages' head: its title is the cards'.
    const auto titles = [&] { return sql(u"SELECT DISTINCT title FROM items;"_s); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == u"Without end"_s; }, 15000))
        << qPrintable(titles());
    quitProgram();
    for (const auto &copier : copiers) {
        copier->kill();
        copier->waitForFinished();
    }
}

// The peak resident memory of a process so far, in MiB (0 when unknown).
qint64 peakResidentMiB(qint64 pid)
{
    QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return 0;
}

TEST_F(AppRun, HugeBlankPicturesOfLinkPagesAreRefusedFromTheirHeader)
{
    // A small file of a huge grey picture: about 100 KB that would decode into 110 million
    // pixels, served as the picture and the icon of four pages.
    QImage huge(10500, 10500, QImage::Format_Grayscale8);
    huge.fill(128);
    QByteArray hugePng;
    {
        QBuffer buffer(&hugePng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(huge.save(&buffer, "PNG", 9));
    }
    huge = QImage();
    test::LoopbackHttpServer server;
    for (int page = 1; page <= 4; ++page) {
        const QString image = u"/huge-%1.png"_s.arg(page);
        server.serve(u"/page-%1"_s.arg(page),
                     { .status = 200,
                       .body = "<html><head><title>Page " + QByteArray::number(page)
                           + "</title><meta property=\"og:image\" content=\"" + image.toUtf8()
                           + "\"><link rel=\"icon\" href=\"" + image.toUtf8()
                           + "\"></head><body></body></html>",
                       .contentType = "text/html" });
        server.serve(image, { .status = 200, .body = hugePng, .contentType = "image/png" });
    }
    // A page of ordinary size still gets its preview.
    server.serve(u"/ordinary"_s,
                 { .status = 200,
                   .body = "<html><head><title>Ordinary</title>"
                           "<meta property=\"og:image\" content=\"/ordinary.png\"></head></html>",
                   .contentType = "text/html" });
    server.serve(u"/ordinary.png"_s,
                 { .status = 200,
                   .body = pngOf(QSize(1200, 630), Qt::darkCyan),
                   .contentType = "image/png" });

    QProcessEnvironment env = programEnvironment();
    env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
    ASSERT_NO_FATAL_FAILURE(launch(env));
    std::vector<std::unique_ptr<QProcess>> copiers;
    for (int page = 1; page <= 4; ++page) {
        copiers.push_back(std::make_unique<QProcess>());
        ASSERT_NO_FATAL_FAILURE(
            startCopier(*copiers.back(), server.url(u"/page-%1"_s.arg(page)).toString().toUtf8()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rows().count(u'\n') + 1 == page && !rows().isEmpty(); }, 15000))
            << qPrintable(rows());
    }
    ASSERT_TRUE(waitForLogCount("og image unusable", 4, 60000)) << m_log.constData();
    ASSERT_TRUE(waitForLogCount("icon unusable", 4, 60000)) << m_log.constData();
    copiers.push_back(std::make_unique<QProcess>());
    ASSERT_NO_FATAL_FAILURE(
        startCopier(*copiers.back(), server.url(u"/ordinary"_s).toString().toUtf8()));
    ASSERT_TRUE(waitForLog("og image written", 30000)) << m_log.constData();

    const qint64 peak = peakResidentMiB(m_program.processId());
    std::printf("peak resident memory while the link pages were fetched: %lld MiB\n",
                static_cast<long long>(peak));
    // Decoded whole, each picture alone takes over 100 MiB, and 440 MiB as colour pixels.
    EXPECT_LT(peak, 300);
    quitProgram();
    for (const auto &copier : copiers) {
        copier->kill();
        copier->waitForFinished();
    }
}

TEST_F(AppRun, UnopenableStorageShowsTheAlertAndEndsWithoutTrayOrHotkeys)
{
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        GTEST_SKIP() << "needs xdotool";
    // A data folder below a plain file cannot be made, not even by root.
    QFile blocker(path(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_dataHome = blocker.fileName();

    ASSERT_NO_FATAL_FAILURE(startProgram(m_program));
    // The alert, titled with the program's name, waits for its one button.
    const QString alert = runTool(xdotool,
                                  { u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s,
                                    u"^Mopsel$"_s })
                              .section(u'\n', 0, 0);
    ASSERT_FALSE(alert.isEmpty());
    runTool(xdotool, { u"windowactivate"_s, u"--sync"_s, alert });
    // The window can be mapped before the window manager hands it the focus, and a key sent in
    // between is lost; Return on the alert's only button is harmless to repeat.
    bool ended = false;
    for (int attempt = 0; attempt < 20 && !ended; ++attempt) {
        runTool(xdotool, { u"key"_s, u"Return"_s });
        ended = m_program.waitForFinished(1000);
    }
    ASSERT_TRUE(ended);
    log();
    EXPECT_EQ(m_program.exitCode(), 1);
    EXPECT_TRUE(m_log.contains("cannot create the folder")) << m_log.constData();
    // The launch stopped at the storage: no monitor, hot keys or tray icon came after it (the
    // unit tests check each object), and only the last shutdown steps ran.
    EXPECT_FALSE(m_log.contains("launch finished"));
    EXPECT_TRUE(m_log.contains("shutdown complete"));
}

TEST_F(AppRun, CopiedPictureHasItsCardThumbnailOnDiskAfterTheNextLaunch)
{
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const QString file = path(u"picture.png"_s);
    ASSERT_TRUE(picture.save(file));

    ASSERT_NO_FATAL_FAILURE(launchProgram());
    QFile png(file);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, png.readAll(), u"image/png"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().startsWith(u"image|"_s); }, 20000))
        << qPrintable(rows());
    const QString attachment = rows().section(u'|', 1);
    ASSERT_TRUE(QFileInfo(attachment).isFile()) << qPrintable(attachment);
    ASSERT_NO_FATAL_FAILURE(quitProgram());

    // The next launch warms the first cards: the picture's 640-pixel JPEG appears in the
    // thumbnails folder, dated like the picture.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    const QString thumb = path(u"data/Mopsel/thumbnails/"_s)
        + ThumbnailService::diskThumbName(attachment, 640, u"jpg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(thumb); }, 20000))
        << log().constData();
    const QImageReader reader(thumb);
    EXPECT_EQ(reader.size(), QSize(640, 427));
    EXPECT_EQ(QFileInfo(thumb).lastModified(), QFileInfo(attachment).lastModified());
    quitProgram();
}

// A crash of the real program is offered once at the next start, two seconds after launch; a
// kill is not a crash: it is noted in the log and never offered.
TEST_F(AppRun, CrashIsOfferedOnceAtTheNextStartAndAKillIsNot)
{
    if (!CrashHandler::isAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes itself";
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        GTEST_SKIP() << "needs xdotool";
    const QString reports = path(u"data/Mopsel/crash-reports"_s);
    const auto checked = [&] { return setting(u"lastCrashCheckDate"_s); };
    const auto alertShown = [&] {
        return !runTool(xdotool, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s })
                    .isEmpty();
    };
    // The prompts run two seconds after launch, so the check is stored by then.
    const auto launchAndWaitForTheCheck = [&](const QVariant &before) {
        launchProgram();
        return QTest::qWaitFor([&] { return checked().isValid() && checked() != before; }, 10000);
    };

    ASSERT_TRUE(launchAndWaitForTheCheck({}));
    ::kill(pid_t(m_program.processId()), SIGSEGV);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    EXPECT_EQ(m_program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(m_program.exitCode(), SIGSEGV);
    const QStringList written = QDir(reports).entryList({ u"Mopsel-*.crash"_s }, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile report(QDir(reports).filePath(written.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray sender
        = QByteArray::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(report.readAll().contains(QByteArray("code: 0 (sent by process " + sender + ')')));
    EXPECT_FALSE(QFile::exists(QDir(reports).filePath(u"running"_s)));

    // The next start offers it: the alert names the report, and Escape skips it.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    ASSERT_TRUE(QTest::qWaitFor(alertShown, 10000));
    // The line may still be in the pipe when the alert is mapped.
    const QByteArray detected = "crash report detected: " + written.first().toUtf8();
    EXPECT_TRUE(waitForLog(detected, 5000)) << m_log.constData();
    if (const QByteArray shots = qgetenv("MOPSEL_TEST_SHOTS"); !shots.isEmpty())
        runTool(
            u"import"_s,
            { u"-window"_s, u"root"_s, QString::fromLocal8Bit(shots) + u"/crash-prompt.png"_s });
    const QString alert
        = runTool(xdotool, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s });
    runTool(xdotool, { u"windowactivate"_s, u"--sync"_s, alert.section(u'\n', 0, 0) });
    runTool(xdotool, { u"key"_s, u"Escape"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alertShown(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(quitProgram());
    EXPECT_FALSE(m_log.contains("diagnostics")) << m_log.constData();

    // A third start offers nothing. The debug log tells when the check has found nothing to
    // offer: the alert would have come up in its place.
    m_options.debugLog = true;
    ASSERT_TRUE(launchAndWaitForTheCheck(checked()));
    ASSERT_TRUE(waitForLog("crash check: no new crash report", 10000)) << m_log.constData();
    EXPECT_FALSE(alertShown());
    // Killed: the marker stays, and the next start notes an unclean end without a prompt.
    ::kill(pid_t(m_program.processId()), SIGKILL);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(QDir(reports).filePath(u"running"_s)));
    ASSERT_TRUE(launchAndWaitForTheCheck(checked()));
    ASSERT_TRUE(waitForLog("crash check: no new crash report", 10000)) << m_log.constData();
    EXPECT_FALSE(alertShown());
    EXPECT_TRUE(log().contains("ended without quitting and without a crash report"))
        << m_log.constData();
    EXPECT_FALSE(m_log.contains("crash report detected"));
    EXPECT_EQ(QDir(reports).entryList({ u"Mopsel-*.crash"_s }, QDir::Files), written);
    quitProgram();
    EXPECT_FALSE(QFile::exists(QDir(reports).filePath(u"running"_s)));
}

// The diagnostics archive is what a user sends to others, so nothing copied may reach it. A
// marker is copied as text, as a link (into a loopback page titled with it), as a file's name,
// as the text of a picture and from a window titled with it; it names a category and is typed
// into the panel's search. The program crashes, the next start offers the export, Return
// accepts it, and the archive holds neither the marker nor the home folder's name.
TEST_F(AppRun, DiagnosticsArchiveAfterACrashHoldsNothingCopied)
{
    if (!CrashHandler::isAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes itself";
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    const QString unzip = QStandardPaths::findExecutable(u"unzip"_s);
    if (xdotool.isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "needs xdotool and unzip";
    const QString marker = u"ZQXJMARKER"_s;
    const QString homeMarker = u"HOMEMARKERKW"_s;
    m_homeFolder = path(u"home-"_s + homeMarker);
    m_dataHome = m_homeFolder + u"/.local/share"_s;
    ASSERT_TRUE(QDir().mkpath(m_dataHome));
    m_options.debugLog = true;
    const QString database = m_dataHome + u"/Mopsel/mopsel.sqlite3"_s;
    const auto count = [&] {
        return runTool(u"sqlite3"_s, { database, u"SELECT COUNT(*) FROM items;"_s }).toInt();
    };

    // The first start makes the database; the category is seeded into it.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    ASSERT_NO_FATAL_FAILURE(quitProgram());
    runTool(u"sqlite3"_s,
            { database,
              u"INSERT INTO categories(name, color, sort_order) VALUES('"_s + marker
                  + u"', '#F08E8E', 0);"_s });
    test::LoopbackHttpServer server;
    const QByteArray page = "<html><head><title>Page " + marker.toUtf8()
        + "</title></head><body></body></html>";
    for (const QString &route : QStringList { u"/"_s + marker, u"/"_s + marker + u"?q="_s + marker })
        server.serve(route, { .status = 200, .body = page, .contentType = "text/html" });
    ASSERT_NO_FATAL_FAILURE(launchProgram());

    std::vector<std::unique_ptr<QProcess>> copiers;
    const auto copy = [&](const QString &target, const QByteArray &data) {
        const int before = count();
        auto copier = std::make_unique<QProcess>();
        ASSERT_NO_FATAL_FAILURE(startCopier(*copier, data, target));
        copiers.push_back(std::move(copier));
        EXPECT_TRUE(QTest::qWaitFor([&] { return count() > before; }, 20000)) << target.toStdString();
    };
    // Copied from a window titled with the marker.
    QWindow window;
    window.setTitle(u"Window "_s + marker);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    runTool(xdotool, { u"windowactivate"_s, u"--sync"_s, QString::number(window.winId()) });
    copy({}, u"text "_s.append(marker).toUtf8());
    window.hide();
    const QString link = server.url(u"/"_s + marker + u"?q="_s + marker).toString();
    copy({}, link.toUtf8());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > 0; }, 15000));
    const QString named = path(u"file-"_s + marker + u".txt"_s);
    QFile(named).open(QIODevice::WriteOnly);
    copy(u"text/uri-list"_s, QUrl::fromLocalFile(named).toEncoded() + "\r\n");
    QImage picture(1200, 240, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setPixelSize(120);
        painter.setFont(font);
        painter.drawText(picture.rect(), Qt::AlignCenter, marker);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    copy(u"image/png"_s, png);

    // The panel opens on its hot key, and the marker is typed into its search; the search runs
    // once the typing ends. Escape clears the search, the next Escape hides the panel.
    ASSERT_NO_FATAL_FAILURE(openPanel());
    runTool(xdotool, { u"type"_s, u"--delay"_s, u"30"_s, marker });
    ASSERT_TRUE(waitForLog("search shows", 10000, log().size())) << m_log.constData();
    const qsizetype hidden = log().count("panel hidden");
    runTool(xdotool, { u"key"_s, u"--delay"_s, u"100"_s, u"Escape"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 10000)) << m_log.constData();
    ASSERT_NO_FATAL_FAILURE(waitForTheCrashCheck());

    ::kill(pid_t(m_program.processId()), SIGSEGV);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    for (const auto &copier : copiers)
        copier->kill();

    // The next start offers the export; Return accepts it.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    const auto alert = [&] {
        return runTool(xdotool, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert().isEmpty(); }, 15000)) << log().constData();
    runTool(xdotool, { u"windowactivate"_s, u"--sync"_s, alert().section(u'\n', 0, 0) });
    runTool(xdotool, { u"key"_s, u"Return"_s });
    const QDir desktop(m_homeFolder + u"/Desktop"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop.entryList({ u"Mopsel-diagnostics-*.zip"_s }, QDir::Files).size() == 1;
        },
        60000))
        << log().constData();
    const QString archive
        = desktop.filePath(desktop.entryList({ u"Mopsel-diagnostics-*.zip"_s }, QDir::Files).first());
    QProcess listing;
    listing.start(unzip, { u"-l"_s, archive });
    ASSERT_TRUE(listing.waitForFinished(10000));
    std::printf("%s\n", listing.readAllStandardOutput().constData());
    QProcess contents;
    contents.start(unzip, { u"-p"_s, archive });
    ASSERT_TRUE(contents.waitForFinished(30000));
    const QByteArray all = contents.readAllStandardOutput();
    EXPECT_FALSE(all.contains(marker.toUtf8()));
    EXPECT_FALSE(all.contains(homeMarker.toUtf8()));
    EXPECT_TRUE(all.contains("~")) << all.constData();
    EXPECT_TRUE(all.contains("crash report"));
    for (const QByteArray &line : all.split('\n')) {
        if (line.contains(marker.toUtf8()) || line.contains(homeMarker.toUtf8()))
            ADD_FAILURE() << line.constData();
    }
    quitProgram();
}

// What the log keeps of a copied link and of a previewed page: the page's script writes its own
// address to its console, and the link preview fetches the page and its picture. The archive
// the next start exports holds neither the address nor the hash the link-preview cache files it
// under (with which a guessed address could be confirmed).
TEST_F(AppRun, DiagnosticsArchiveAfterAPreviewedPageHoldsNeitherItsAddressNorItsHash)
{
    if (!CrashHandler::isAvailable())
        GTEST_SKIP() << "sanitizer build: the sanitizer reports crashes itself";
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    const QString unzip = QStandardPaths::findExecutable(u"unzip"_s);
    if (xdotool.isEmpty() || unzip.isEmpty())
        GTEST_SKIP() << "needs xdotool and unzip";
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
    const QString marker = u"QZWEBMARKER"_s;
    m_homeFolder = path(u"home"_s);
    m_dataHome = m_homeFolder + u"/.local/share"_s;
    ASSERT_TRUE(QDir().mkpath(m_dataHome));
    m_options.debugLog = true;

    test::LoopbackHttpServer server;
    const QString route = u"/article-"_s + marker + u"?q="_s + marker;
    server.serve(route,
                 { .status = 200,
                   .body = "<html><head><title>Article</title>"
                           "<meta property=\"og:image\" content=\"/og.png\"></head><body>"
                           "<p>Article</p><script>\n"
                           "console.log('opened ' + location.href);\n"
                           "console.error(location.href);\n"
                           "fetch('/after-console');\n"
                           "</script></body></html>",
                   .contentType = "text/html" });
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.serve(u"/og.png"_s, { .status = 200, .body = png, .contentType = "image/png" });
    server.serve(u"/after-console"_s, { .status = 204, .body = {}, .contentType = "text/plain" });
    const QString address = server.url(route).toString();
    const QString key = LinkMetadataProvider::cacheKey(address);

    ASSERT_NO_FATAL_FAILURE(launchProgram());
    ASSERT_NO_FATAL_FAILURE(startCopier(m_copier, address.toUtf8()));
    const QString database = m_dataHome + u"/Mopsel/mopsel.sqlite3"_s;
    const auto types = [&] {
        return runTool(u"sqlite3"_s, { database, u"SELECT type FROM items;"_s });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return types() == u"url"_s; }, 20000))
        << types().toStdString() << log().constData();
    // The link card's fetch: the page, then its picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount(u"/og.png"_s) > 0; }, 20000))
        << server.requests().join(u", "_s).toStdString();

    // The panel on its hot key, the link previewed with Space: the page's script runs.
    runTool(xdotool, { u"key"_s, u"ctrl+alt+v"_s });
    ASSERT_TRUE(waitForLog("panel shown", 15000)) << log().constData();
    // Space reaches the panel once it holds the keyboard.
    ASSERT_TRUE(waitForLog("panel holds the keyboard", 15000)) << log().constData();
    runTool(xdotool, { u"key"_s, u"space"_s });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(u"/after-console"_s) > 0; }, 90000))
        << server.requests().join(u", "_s).toStdString() << log().constData();
    runTool(xdotool, { u"key"_s, u"--delay"_s, u"80"_s, u"Escape"_s, u"Escape"_s });
    ASSERT_NO_FATAL_FAILURE(waitForTheCrashCheck());

    ::kill(pid_t(m_program.processId()), SIGSEGV);
    ASSERT_TRUE(m_program.waitForFinished(10000));
    m_copier.kill();

    // The next start offers the export; Return accepts it.
    ASSERT_NO_FATAL_FAILURE(launchProgram());
    const auto alert = [&] {
        return runTool(xdotool, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Mopsel$"_s });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert().isEmpty(); }, 15000)) << log().constData();
    runTool(xdotool, { u"windowactivate"_s, u"--sync"_s, alert().section(u'\n', 0, 0) });
    runTool(xdotool, { u"key"_s, u"Return"_s });
    const QDir desktop(m_homeFolder + u"/Desktop"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desktop.entryList({ u"Mopsel-diagnostics-*.zip"_s }, QDir::Files).size() == 1;
        },
        60000))
        << log().constData();
    const QString archive = desktop.filePath(
        desktop.entryList({ u"Mopsel-diagnostics-*.zip"_s }, QDir::Files).first());
    QProcess contents;
    contents.start(unzip, { u"-p"_s, archive });
    ASSERT_TRUE(contents.waitForFinished(30000));
    const QByteArray all = contents.readAllStandardOutput();
    // The archive holds the debug log of the run, with the link preview's lines in it.
    EXPECT_TRUE(all.contains("og image written")) << all.constData();
    for (const QByteArray &line : all.split('\n')) {
        if (line.contains(marker.toUtf8()) || line.contains(key.toUtf8())
            || line.contains(key.left(12).toUtf8()) || line.contains(route.toUtf8()))
            ADD_FAILURE() << line.constData();
    }
    quitProgram();
}

} // namespace
} // namespace mopsel
