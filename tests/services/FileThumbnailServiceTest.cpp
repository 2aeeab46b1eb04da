// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of copied files of any kind: PNG, PDF and MP4 files made here, the desktop's shared
// thumbnail cache, the memory of thumbnails and failures, and paths that must never be opened
// as files (FIFOs, devices, unreadable or missing paths).
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Services/Thumbnails/FileThumbnailService.h"
#include "services/ServiceImageFiles.h"
#include "services/ServiceTestImages.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Drives FileThumbnailService through a fixture that gives each test its own temporary folder and
// a new service. A test writes a file, asks for its thumbnail, waits for the future and looks at
// the picture. The count of generations started then tells a remembered answer from a new attempt.
// Cache keys, direct generation and the shared cache lookup are static functions, tested without
// the service's memory in between.
class FileThumbnailServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The shared cache is placed inside the temporary folder, so thumbnails already on the
        // user's desktop cannot answer for a test file. A new service for each test also makes the
        // generation and failure counts start at zero.
        m_service = std::make_unique<FileThumbnailService>(
            FileThumbnailService::Options { .sharedCacheDir = path(u"shared"_s) });
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Turns the asynchronous request into a plain call. Nothing comes back both when the service
    // finds no thumbnail and when no result arrived; a timeout is additionally recorded as a
    // failure.
    std::optional<QImage> thumbnail(const QString &file)
    {
        QFuture<std::optional<QImage>> future = m_service->thumbnail(file);
        // qWaitFor keeps processing events while it waits, so work that needs this thread's event
        // loop can finish. Blocking on the future would stall such work.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000)) << file.toStdString();
        // Asking for the count first avoids result() on a future that holds none, which would wait
        // for it.
        return future.resultCount() > 0 ? future.result() : std::nullopt;
    }

    // Writes a test picture and returns its full path. An existing file of that name is replaced,
    // which lets a test make a file appear under a path it has already asked for.
    QString png(const QString &name, QSize size)
    {
        const QString file = path(name);
        EXPECT_TRUE(test::patternImage(size.width(), size.height()).save(file, "PNG"));
        return file;
    }

    QString bytes(const QString &name, const QByteArray &data)
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        // The QFile goes out of scope on return, which flushes and closes it, so the caller gets a
        // path whose bytes are on disk.
        return file;
    }

    QTemporaryDir m_dir;
    // Declared after the folder and so destroyed before it: the service is gone when the files are
    // removed.
    std::unique_ptr<FileThumbnailService> m_service;
};

// The bounds count device pixels; the ratio of 2 makes the picture appear at half that size in
// layout units.
void expectWithinBound(const QImage &image)
{
    EXPECT_LE(image.width(), FileThumbnailService::maxPixelWidth);
    EXPECT_LE(image.height(), FileThumbnailService::maxPixelHeight);
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2.0);
}

TEST_F(FileThumbnailServiceTest, APngIsFittedAndTheSecondCallIsAnsweredFromMemory)
{
    const QString file = png(u"wide.png"_s, QSize(1600, 900));
    const auto first = thumbnail(file);
    ASSERT_TRUE(first);
    expectWithinBound(*first);
    // The width decides: 580 / 1600 is 0.3625, and 900 × 0.3625 is 326.25, rounded to 326.
    EXPECT_EQ(first->size(), QSize(580, 326));
    EXPECT_EQ(m_service->generationsStarted(), 1);

    const auto second = thumbnail(file);
    ASSERT_TRUE(second);
    // Equal QImage cache keys mean the very same image data, not merely an equal picture made
    // again.
    EXPECT_EQ(second->cacheKey(), first->cacheKey());
    EXPECT_EQ(m_service->generationsStarted(), 1);

    // A small picture is not blown up.
    const auto small = thumbnail(png(u"small.png"_s, QSize(40, 30)));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(40, 30));
}

TEST_F(FileThumbnailServiceTest, AChangedOrReplacedFileGetsANewKeyEvenWithinTheSameSecond)
{
    const QString file = png(u"a.png"_s, QSize(100, 100));
    // All times below lie within this one second, at 100, 400 and 700 milliseconds. A key built
    // from whole seconds would not tell them apart.
    const QDateTime second = QDateTime::fromSecsSinceEpoch(1700000000);
    test::setModificationTime(file, second.addMSecs(100));
    const QString before = FileThumbnailService::cacheKey(file);
    ASSERT_TRUE(thumbnail(file));
    test::setModificationTime(file, second.addMSecs(400));
    EXPECT_NE(FileThumbnailService::cacheKey(file), before);

    // Same whole second, other bytes: the key still changes, so the new picture is made.
    test::overwriteKeepingTime(file, [] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        test::patternImage(200, 50).save(&buffer, "PNG");
        return data;
    }());
    test::setModificationTime(file, second.addMSecs(700));
    const QString after = FileThumbnailService::cacheKey(file);
    EXPECT_NE(after, before);
    const auto changed = thumbnail(file);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->size(), QSize(200, 50));
    // One generation for the first picture and one for the rewritten file. At 400 milliseconds
    // only the key was read, which starts nothing.
    EXPECT_EQ(m_service->generationsStarted(), 2);

    // Another file moved over the path with the very same time and size: a new inode.
    const QString other = png(u"b.png"_s, QSize(200, 50));
    test::setModificationTime(other, second.addMSecs(700));
    // With equal size and time, the inode is all that is left to tell the two files apart. If the
    // sizes differed, the check below would prove nothing about it.
    ASSERT_EQ(QFileInfo(other).size(), QFileInfo(file).size());
    // The C function replaces an existing target and keeps the moved file's inode and time;
    // QFile::rename would refuse because the target exists.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()),
              0);
    EXPECT_NE(FileThumbnailService::cacheKey(file), after);

    // A missing path still has a key, so its failure can be remembered like that of a file.
    EXPECT_TRUE(FileThumbnailService::cacheKey(path(u"none"_s)).endsWith(u"#0"));
}

TEST_F(FileThumbnailServiceTest, AFileWithoutThumbnailIsAskedOnceUntilItChanges)
{
    const QString file = bytes(u"notes.bin"_s, "\x01\x02\x03 no picture here");
    EXPECT_FALSE(thumbnail(file));
    EXPECT_FALSE(thumbnail(file));
    EXPECT_EQ(m_service->generationsStarted(), 1);
    EXPECT_EQ(m_service->failedCount(), 1);

    // Only the time changes, not the bytes. That gives the file a new key, so the remembered
    // failure no longer applies and a second generation starts.
    test::setModificationTime(file, QDateTime::currentDateTime().addSecs(-60));
    EXPECT_FALSE(thumbnail(file));
    EXPECT_EQ(m_service->generationsStarted(), 2);

    // A missing path is asked once too, and a file made there later is tried.
    const QString later = path(u"later.png"_s);
    EXPECT_FALSE(thumbnail(later));
    EXPECT_FALSE(thumbnail(later));
    // Two attempts for notes.bin and one for the missing path.
    EXPECT_EQ(m_service->generationsStarted(), 3);
    png(u"later.png"_s, QSize(10, 10));
    EXPECT_TRUE(thumbnail(later));
}

TEST_F(FileThumbnailServiceTest, TheFailureMemoForgetsItsOldestBeyondItsBound)
{
    // One file more than the memo holds, so exactly one failure has to be dropped.
    const int count = FileThumbnailService::failedLimit + 1;
    QStringList files;
    for (int i = 0; i < count; ++i)
        files.append(bytes(QString::number(i) + u".bin"_s, "x"));
    // The first is remembered first, so it is the one forgotten.
    EXPECT_FALSE(thumbnail(files.first()));
    // The rest are requested together and may fail in any order. Only the first file's place as
    // the oldest is certain, because its failure was awaited before these began.
    QList<QFuture<std::optional<QImage>>> futures;
    for (const QString &file : files.mid(1))
        futures.append(m_service->thumbnail(file));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(futures.begin(), futures.end(),
                               [](const auto &f) { return f.isFinished(); });
        },
        60000));
    EXPECT_EQ(m_service->failedCount(), FileThumbnailService::failedLimit);
    const int generated = m_service->generationsStarted();
    // The remembered file is asked before the forgotten one: the retry of the first file fails
    // again, and recording that could push out this entry.
    EXPECT_FALSE(thumbnail(files.last()));
    EXPECT_EQ(m_service->generationsStarted(), generated);
    EXPECT_FALSE(thumbnail(files.first()));
    EXPECT_EQ(m_service->generationsStarted(), generated + 1);
}

TEST_F(FileThumbnailServiceTest, PathsThatAreNoRegularReadableFilesGiveNothing)
{
    // Opening a FIFO for reading blocks until a writer comes. The .png name makes sure that a
    // promising suffix does not get it opened.
    const QString fifo = path(u"pipe.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString unreadable = png(u"locked.png"_s, QSize(20, 20));
    // Takes away every permission. The temporary folder can still be cleared, since deleting
    // depends on the folder's permissions and not on the file's.
    QFile::setPermissions(unreadable, {});
    struct Row
    {
        const char *name;
        QString path;
    };
    // Permissions do not stop root; a write-only kernel setting does.
    const Row rows[] = {
        { "fifo", fifo },
        { "device", u"/dev/zero"_s },
        { "folder", m_dir.path() },
        { "missing", path(u"gone.png"_s) },
        { "unreadable", ::geteuid() == 0 ? u"/proc/sys/vm/compact_memory"_s : unreadable },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each path is tried twice: directly, where the generator itself has to refuse, and then
        // through the service.
        EXPECT_FALSE(FileThumbnailService::generate(row.path, {}));
        EXPECT_FALSE(thumbnail(row.path));
    }
}

TEST_F(FileThumbnailServiceTest, APdfGivesItsFirstPage)
{
    const QString file = path(u"doc.pdf"_s);
    {
        // The block ends the painter first and then the writer, which completes the PDF before it
        // is read.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one unit is one point, so the squares are 300 points wide on a page
        // of about 595 × 842.
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, 300, 300), Qt::red);
        writer.newPage();
        p.fillRect(QRect(0, 0, 300, 300), Qt::blue);
    }
    const auto page = thumbnail(file);
    ASSERT_TRUE(page);
    expectWithinBound(*page);
    // A4 upright fills the height; page 1 is the red one.
    EXPECT_EQ(page->height(), 480);
    // 480 × 210 / 297 is about 339 pixels; the tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(page->width()) / page->height(), 210.0 / 297.0, 0.01);
    // At 480 pixels for 842 points, pixel 10 lies about 17.5 points from the page edge, within
    // reach of the red square.
    const QColor corner = page->pixelColor(10, 10);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.blue(), 60);

    // The header alone looks like a PDF, so the refusal has to come from failing to read the
    // document.
    EXPECT_FALSE(thumbnail(bytes(u"broken.pdf"_s, "%PDF-1.4\nnot really")));
}

TEST_F(FileThumbnailServiceTest, AVideoGivesAFrame)
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString file = path(u"clip.mp4"_s);
    QProcess make;
    make.start(ffmpeg, { u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                         u"color=c=green:size=320x240:rate=10"_s, u"-t"_s, u"1"_s,
                         u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, file });
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const auto frame = thumbnail(file);
    // Making the clip needs only ffmpeg, but reading it needs a multimedia backend with an H.264
    // decoder, so an empty answer skips the test.
    if (!frame)
        GTEST_SKIP() << "no Qt Multimedia backend here plays H.264 (gstreamer1.0-libav?)";
    expectWithinBound(*frame);
    EXPECT_EQ(frame->size(), QSize(320, 240));
    const QColor centre = frame->pixelColor(160, 120);
    // ffmpeg's "green" is 0x008000, a level of 128 and not 255. The wide limits allow for the
    // conversion to YUV and back.
    EXPECT_GT(centre.green(), 90);
    EXPECT_LT(centre.red(), 60);
}

TEST_F(FileThumbnailServiceTest, TheSharedCacheIsUsedOnlyWhenItsStampsMatch)
{
    // The content is no picture, so a thumbnail for this file can only come from the shared cache.
    const QString file = bytes(u"drawing.bin"_s, "no picture of its own");
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
    // The desktop's thumbnail convention names an entry by the MD5 of the file's encoded URI.
    // Hashing the plain path would give a name that is never looked up.
    const QString entry
        = path(u"shared/large/"_s)
        + QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
        + u".png"_s;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    // The URI as tEXt and the time as uncompressed iTXt, as thumbnailers write them.
    const auto writeEntry = [&](const QByteArray &entryUri, qint64 mtime) {
        QImage picture(256, 128, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        // Saving anew drops the stamps of the previous call, so each entry carries just one URI
        // and one time.
        ASSERT_TRUE(picture.save(entry, "PNG"));
        // The lengths are given because the texts contain zero bytes, at which a plain conversion
        // would stop. 11 is the ten letters of the keyword and its terminator; 17 is twelve
        // letters and five zeros, for the terminator, the two compression bytes and the empty
        // language and translated keyword.
        test::setPngChunk(entry, "tEXt", QByteArray("Thumb::URI\0", 11) + entryUri);
        test::setPngChunk(entry, "iTXt",
                          QByteArray("Thumb::MTime\0\0\0\0\0", 17) + QByteArray::number(mtime));
    };
    const qint64 mtime = QFileInfo(file).lastModified().toSecsSinceEpoch();

    // First the right URI with a time one second off, then the right time with another URI: each
    // stamp alone must be enough to reject the entry.
    writeEntry(uri, mtime - 1);
    EXPECT_FALSE(FileThumbnailService::sharedCacheThumbnail(file, path(u"shared"_s)));
    writeEntry(uri + "x", mtime);
    EXPECT_FALSE(FileThumbnailService::sharedCacheThumbnail(file, path(u"shared"_s)));

    writeEntry(uri, mtime);
    EXPECT_TRUE(FileThumbnailService::sharedCacheThumbnail(file, path(u"shared"_s)));
    // The service is asked only now. A request before the entry matched would have left a
    // remembered failure, and the file's key has not changed since.
    const auto found = thumbnail(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), QSize(256, 128));
    EXPECT_EQ(found->pixelColor(5, 5), QColor(Qt::magenta));
}

} // namespace
} // namespace mopsel
