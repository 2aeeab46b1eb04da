// SPDX-License-Identifier: GPL-3.0-or-later
// The store's writes on the real X11 clipboard: what other programs see offered, and that the
// monitor, polling as it does in the program, never takes them for a new copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ClipboardWriter.h"
#include "Core/Store/DragTemp.h"
#include "Core/Store/Workspace.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "support/DesktopTools.h"
#include "support/LogCapture.h"
#include "support/StoreHarness.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using namespace std::chrono_literals;
using test::xclipRead;

QStringList targets()
{
    const std::optional<QByteArray> list = xclipRead(QStringLiteral("TARGETS"));
    return list ? QString::fromUtf8(*list).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
}

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Resident memory of the process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

class StoreX11 : public test::StoreHarness
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        StoreHarness::SetUp();
        pasteboard = std::make_unique<X11Pasteboard>();
        windows = std::make_unique<X11WindowSystem>(QStringList {});
        makeStore(ContentServices {}, pasteboard.get());
        monitor = std::make_unique<ClipboardMonitor>(*pasteboard, *windows, secureInput,
                                                     *m_settings, m_pending);
        monitor->setOnCapture(
            [this](const CapturedContent &content, const std::optional<AppIdentity> &app) {
                ++captures;
                return m_store->add(content, app).has_value();
            });
        // As the composition root wires it.
        QObject::connect(m_store.get(), &ClipboardStore::pasteboardWritten, monitor.get(),
                         &ClipboardMonitor::resync);
        monitor->start(20ms);
    }
    void TearDown() override
    {
        monitor.reset();
        StoreHarness::TearDown();
    }

    ClipboardItem add(const CapturedContent &content)
    {
        return m_store->add(content, SourceApp(), { .userInitiated = true }).value();
    }
    // The X server's news of the store's write reaches this process, a poll of the monitor
    // follows, and the reading it may start ends: a write taken for a copy is captured by then.
    // The clipboard still holds the store's write.
    void letTheMonitorPoll()
    {
        QGuiApplication::sync();
        monitor->tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isReading(); }, 10000));
        EXPECT_TRUE(pasteboard->isOwnContent());
        EXPECT_EQ(monitor->lastChangeCount(), pasteboard->changeCount());
    }

    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<X11WindowSystem> windows;
    X11SecureInput secureInput;
    std::unique_ptr<ClipboardMonitor> monitor;
    int captures = 0;
};

TEST_F(StoreX11, EachItemTypeOffersItsFlavoursAndIsNotCapturedAgain)
{
    const QByteArray png = pngOf(QSize(32, 16), QColor(10, 160, 90));
    const QString a = writeFile(QStringLiteral("a file.txt"), "a");
    const QString b = writeFile(QStringLiteral("b.txt"), "b");

    const ClipboardItem text = add(CapturedContent::text(QStringLiteral("plain words")));
    const ClipboardItem rich
        = add(CapturedContent::rtf("{\\rtf1\\ansi {\\b Bold} text}", QStringLiteral("Bold text")));
    const ClipboardItem picture = add(CapturedContent::image(png));
    const ClipboardItem files
        = add(CapturedContent::fileURLs({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b) }));
    const int itemsBefore = int(m_store->history().items().size());

    struct Case
    {
        const char *name;
        ClipboardItem item;
        QStringList offered;
    };
    // Plain text reaches X11 clients as "text/plain;charset=utf-8" (asked for first by GTK
    // programs), "text/plain" and the legacy UTF8_STRING.
    const QString plain = QStringLiteral("text/plain;charset=utf-8");
    const QString utf8 = QStringLiteral("UTF8_STRING");
    const QList<Case> cases {
        { "text", text, { plain, QStringLiteral("text/plain"), utf8 } },
        { "rich text", rich, { QStringLiteral("text/rtf"), plain, utf8 } },
        { "image",
          picture,
          { QStringLiteral("image/png"), QStringLiteral("text/uri-list"),
            QStringLiteral("x-special/gnome-copied-files"), plain, utf8 } },
        { "files",
          files,
          { QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"), plain,
            utf8 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_store->writeToPasteboard(c.item, { .bump = true }),
                  ClipboardStore::WriteStatus::full);
        const QStringList offered = targets();
        for (const QString &type : c.offered)
            EXPECT_TRUE(offered.contains(type))
                << type.toStdString() << " not in " << offered.join(QLatin1Char(' ')).toStdString();
        letTheMonitorPoll();
    }
    EXPECT_EQ(captures, 0);
    EXPECT_EQ(int(m_store->history().items().size()), itemsBefore);

    // What a paste elsewhere receives.
    m_store->writeToPasteboard(picture);
    EXPECT_EQ(xclipRead(QStringLiteral("image/png")), png);
    const QByteArray uri = xclipRead(QStringLiteral("text/uri-list")).value_or(QByteArray());
    EXPECT_TRUE(uri.contains("/mopsel/Mopsel-Drag/Mopsel%20")) << uri.constData();
    m_store->writeToPasteboard(files);
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")),
              (QLatin1Char('\'') + a + QStringLiteral("' ") + b).toUtf8());
    letTheMonitorPoll();
    EXPECT_EQ(captures, 0);

    // The same monitor does take a copy made by another program.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                  QStringLiteral("clipboard") });
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("copied elsewhere");
    xclip.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return captures == 1; }, 10000));
    EXPECT_EQ(m_store->fullItem(m_store->history().items().first())->content,
              QStringLiteral("copied elsewhere"));
    xclip.kill();
    xclip.waitForFinished();
}


// Regression: a file card's readable name was a hard link or, with the temporary folder on
// another file system (the usual tmpfs runtime folder), a whole copy of the user's file, made on
// the GUI thread and kept until quit.
TEST_F(StoreX11, PastingALargeImageFileCardOffersTheFileWithoutACopy)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/mopsel-test-XXXXXX"));
    if (!elsewhere.isValid() || !test::onDifferentFileSystems(elsewhere.path(), m_dir.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    constexpr qint64 size = qint64(200) * 1024 * 1024;
    const QString photo = elsewhere.filePath(QStringLiteral("holiday.png"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    const ClipboardItem card = add(CapturedContent::fileURLs({ QUrl::fromLocalFile(photo) }));
    const qint64 residentBefore = residentBytes();

    // The GUI thread's stall: the longest gap between the ticks of a 5 ms timer while the card
    // is written and another program reads it.
    qint64 longestGapMs = 0;
    int tickCount = 0;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(5ms);
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
        ++tickCount;
    });
    ticks.start();
    sinceTick.start();
    // The measure spans a few ticks before the write and a few after the read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickCount >= 3; }, 10000));
    EXPECT_EQ(m_store->writeToPasteboard(card), ClipboardStore::WriteStatus::full);
    const QByteArray uri = xclipRead(QStringLiteral("text/uri-list")).value_or(QByteArray());
    const int ticksAfterTheRead = tickCount + 3;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickCount >= ticksAfterTheRead; }, 10000));
    ticks.stop();
    const qint64 growth = residentBytes() - residentBefore;
    // Reported, not asserted: timings depend on the machine.
    RecordProperty("gui_stall_ms", std::to_string(longestGapMs));
    RecordProperty("resident_growth_bytes", std::to_string(growth));
    std::printf("pasting a 200 MB file card: longest GUI stall %lld ms, resident memory "
                "+%lld KiB\n",
                static_cast<long long>(longestGapMs), static_cast<long long>(growth / 1024));

    const QString offered = QUrl::fromEncoded(uri.trimmed()).toLocalFile();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_TRUE(QFileInfo(offered).isSymLink()) << offered.toStdString();
    EXPECT_EQ(QFileInfo(offered).canonicalFilePath(), QFileInfo(photo).canonicalFilePath());
    for (const QFileInfo &entry :
         QDir(QFileInfo(offered).absolutePath()).entryInfoList(QDir::Files | QDir::System))
        EXPECT_TRUE(entry.isSymLink()) << entry.fileName().toStdString();
    EXPECT_LT(growth, size / 4);
}

// Regression: where no hard link reaches the temporary folder (the usual tmpfs runtime folder),
// the readable copy of an image attachment was made on the GUI thread inside the clipboard
// write. The copy now waits at a gate on its own thread: the write returns, the image is
// answered, and only a reader of the file list waits, until the copy is whole.
TEST_F(StoreX11, ImageCopyIsMadeOffTheGuiThreadWhileFileReadersWait)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/mopsel-test-XXXXXX"));
    if (!elsewhere.isValid() || !test::onDifferentFileSystems(elsewhere.path(), m_dir.path()))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    const test::EnvGuard runtimeElsewhere("XDG_RUNTIME_DIR", elsewhere.path().toUtf8());
    const QByteArray png = pngOf(QSize(64, 48), QColor(200, 40, 90));
    const ClipboardItem image = add(CapturedContent::image(png));

    QSemaphore gate;
    // Set by the copy: whether it ran on the GUI thread (which the gate would have stopped).
    std::atomic<int> copiedOnGuiThread { -1 };
    const Qt::HANDLE guiThread = QThread::currentThreadId();
    ClipboardWriter writer(*m_storage, *pasteboard, [&](const DragTemp::PendingCopy &copy) {
        copiedOnGuiThread = QThread::currentThreadId() == guiThread ? 1 : 0;
        gate.acquire();
        return DragTemp::fillCopy(copy);
    });
    // The gate opens at the end whatever happens, so the writer's thread can end.
    const auto openGate = qScopeGuard([&] { gate.release(); });

    EXPECT_EQ(writer.write(image, {}).status, ClipboardWriter::WriteStatus::full);
    monitor->resync(); // as the store does after each of its writes
    EXPECT_EQ(xclipRead(QStringLiteral("image/png")), png);
    const test::LogCapture log("mopsel.clipboard");
    QProcess fileReader;
    fileReader.start(QStringLiteral("xclip"),
                     { QStringLiteral("-o"), QStringLiteral("-selection"),
                       QStringLiteral("clipboard"), QStringLiteral("-t"),
                       QStringLiteral("text/uri-list") });
    ASSERT_TRUE(fileReader.waitForStarted());
    // The reader's request has reached this process and is kept waiting for the copy.
    ASSERT_TRUE(log.waitFor(QStringLiteral("clipboard read held"), 10000))
        << log.text().toStdString();
    EXPECT_EQ(fileReader.state(), QProcess::Running);

    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileReader.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(copiedOnGuiThread, 0);
    const QString offered = QUrl::fromEncoded(fileReader.readAllStandardOutput().trimmed())
                                .toLocalFile();
    ASSERT_TRUE(offered.startsWith(elsewhere.path())) << offered.toStdString();
    QFile copied(offered);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), png);
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")),
              ClipboardWriter::shellEscaped(offered).toUtf8());
    letTheMonitorPoll();
    EXPECT_EQ(captures, 0);
}

// The previews' copy commands are copies the user made: the monitor captures them as new items,
// while every other write of the program stays uncaptured.
TEST_F(StoreX11, APreviewCopyBecomesTheNewestItemAndOtherWritesDoNot)
{
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty())
        GTEST_SKIP() << "needs sqlite3";
    const auto newestInDatabase = [&] {
        QProcess query;
        query.start(sqlite,
                    { m_storage->databasePath(),
                      QStringLiteral("SELECT content FROM items ORDER BY id DESC LIMIT 1") });
        query.waitForFinished(10000);
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    };
    PreviewClipboard clipboard(*pasteboard);
    const QString copied = QStringLiteral("rgb(255, 204, 0) – 複製");

    clipboard.writeText(copied);
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), copied.toUtf8());
    const QSet<QString> textTargets { QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                      QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                      QStringLiteral("text/plain"),
                                      QStringLiteral("text/plain;charset=utf-8"),
                                      QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                                      QStringLiteral("TEXT") };
    for (const QString &target : targets())
        EXPECT_TRUE(textTargets.contains(target)) << target.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return captures == 1; }, 10000));
    EXPECT_EQ(m_store->fullItem(m_store->history().items().first())->content, copied);
    EXPECT_EQ(newestInDatabase(), copied);

    // The store's own write of that item is not a copy.
    m_store->writeToPasteboard(m_store->history().items().first(), { .bump = true });
    letTheMonitorPoll();
    EXPECT_EQ(captures, 1);

    // While another program holds the keyboard (a password prompt), a preview copy is skipped
    // like any other.
    QProcess grabber;
    grabber.start(QStringLiteral(MOPSEL_CLIP_HELPER), { QStringLiteral("--grab") });
    const auto stopGrabber = qScopeGuard([&] {
        grabber.kill();
        grabber.waitForFinished(5000);
    });
    ASSERT_TRUE(grabber.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grabber.readAllStandardOutput().contains("ready"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secureInput.isSecureInputActive(); }, 5000));
    clipboard.writeText(QStringLiteral("typed while a prompt holds the keyboard"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return monitor->lastChangeCount() == pasteboard->changeCount(); }, 5000));
    // The poll that saw the change has run: a reading it started would capture at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isReading(); }, 10000));
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(newestInDatabase(), copied);
}

} // namespace
} // namespace mopsel
