// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of real image files in a temporary data folder: the card size and its disk cache,
// shared and evicted decodes, warming, the launch trim and files that are no images at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include "Services/Thumbnails/ThumbnailService.h"
#include "services/ServiceImageFiles.h"
#include "services/ServiceTestImages.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Job = std::shared_ptr<ThumbnailService::DecodeJob>;

const QDateTime sourceTime = QDateTime::fromString(u"2024-03-05T06:07:08.123Z"_s, Qt::ISODate);

std::optional<QImage> await(const Job &job)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return job->isFinished(); }, 20000));
    return job->image();
}

class ThumbnailServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString thumbsDir() const { return path(u"data/thumbnails"_s); }
    QString diskThumb(const QString &source, QStringView ext) const
    {
        return QDir(thumbsDir()).filePath(ThumbnailService::diskThumbName(source, 640, ext));
    }

    // Writes an opaque (or half-transparent) picture and dates it.
    QString source(const QString &name, QSize size, bool transparent = false,
                   const QDateTime &date = sourceTime)
    {
        QImage image
            = test::patternImage(size.width(), size.height()).convertToFormat(QImage::Format_RGB32);
        if (transparent) {
            image = image.convertToFormat(QImage::Format_ARGB32);
            image.fill(QColor(200, 30, 30, 100));
        }
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        test::setModificationTime(file, date);
        return file;
    }

    std::unique_ptr<ThumbnailService> launch()
    {
        return std::make_unique<ThumbnailService>(thumbsDir());
    }

    QTemporaryDir m_dir;
};

TEST_F(ThumbnailServiceTest, LargeSourceGetsADatedCardFileThatTheNextLaunchReadsInstead)
{
    const QString picture = source(u"picture.jpg"_s, { 2000, 1500 });
    {
        auto service = launch();
        const auto image
            = await(service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(640, 480));
        EXPECT_EQ(image->deviceIndependentSize(), QSizeF(320, 240));
        ASSERT_TRUE(service->cached(picture, 640));
        EXPECT_EQ(service->cached(picture, 640)->size(), QSize(640, 480));
    }
    const QFileInfo thumb(diskThumb(picture, u"jpg"));
    ASSERT_TRUE(thumb.exists());
    EXPECT_EQ(QImageReader(thumb.filePath()).format(), "jpeg");
    EXPECT_EQ(QImageReader(thumb.filePath()).size(), QSize(640, 480));
    EXPECT_EQ(thumb.lastModified(), sourceTime);
    EXPECT_EQ(test::posixMode(thumb.filePath()), 0600);
    EXPECT_EQ(test::posixMode(thumbsDir()), 0700);
    EXPECT_FALSE(QFile::exists(diskThumb(picture, u"png")));

    // The source can no longer be decoded but keeps its time: the next launch still shows it,
    // so the card came from the disk file.
    test::overwriteKeepingTime(picture, "not an image any more");
    auto next = launch();
    const auto again
        = await(next->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->deviceIndependentSize(), QSizeF(320, 240));
    // The synchronous thumbnail and the preview size never use the disk file.
    EXPECT_FALSE(next->thumbnail(picture, 2400));
    EXPECT_FALSE(await(next->decodeTask(picture, 2400, ThumbnailService::Priority::userInitiated)));
    EXPECT_FALSE(next->cached(picture, 2400));
}

TEST_F(ThumbnailServiceTest, OnlySourcesOverEightHundredPixelsGetADiskFile)
{
    const struct
    {
        QSize size;
        bool diskFile;
        QSizeF points;
    } cases[] = {
        { { 800, 600 }, false, { 400, 300 } },  { { 600, 800 }, false, { 300, 400 } },
        { { 801, 600 }, true, { 320, 240 } },   { { 300, 200 }, false, { 150, 100 } },
        { { 1600, 1200 }, true, { 320, 240 } },
    };
    auto service = launch();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        const QString picture
            = source(u"%1x%2.png"_s.arg(c.size.width()).arg(c.size.height()), c.size);
        const auto image
            = await(service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->deviceIndependentSize().toSize(), c.points.toSize());
        EXPECT_EQ(QFile::exists(diskThumb(picture, u"jpg")), c.diskFile);
    }
    // The preview size decodes at up to 4,800 pixels and never below the source's own size
    // when no screen is known; with a screen, at the smallest eighth of the source that still
    // covers the screen's longer side.
    const QString big = source(u"big.png"_s, { 3000, 2000 });
    const struct
    {
        int screenSide;
        QSize pixels;
    } screens[] = {
        { 0, { 3000, 2000 } },
        { 3840, { 3000, 2000 } },
        { 1920, { 2250, 1500 } },
        { 800, { 1125, 750 } },
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(testing::Message() << "screen " << screen.screenSide);
        auto fresh = launch();
        fresh->setScreenPixelSide([side = screen.screenSide] { return side; });
        const auto preview
            = await(fresh->decodeTask(big, 2400, ThumbnailService::Priority::userInitiated));
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->size(), screen.pixels);
        EXPECT_EQ(preview->deviceIndependentSize(), QSizeF(screen.pixels) / 2);
    }
}

TEST(ThumbnailServiceDecodeSide, TheSmallestEighthOfTheSourceThatCoversTheScreen)
{
    const struct
    {
        int source;
        int screen;
        int side;
    } cases[] = {
        { 4000, 1920, 2000 }, // half, decoded at once by the JPEG decoder
        { 4000, 2000, 2000 },  { 4000, 2001, 2500 },  { 4000, 3840, 4000 },
        { 4032, 2560, 3024 },  { 1000, 1920, 1000 },  { 4000, 0, 4800 },
        { 12000, 1920, 3000 }, { 40000, 1920, 4800 }, { 4001, 1920, 2001 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " on " << c.screen);
        EXPECT_EQ(ThumbnailService::previewDecodeSide(c.source, c.screen, 4800), c.side);
    }
}

TEST_F(ThumbnailServiceTest, TransparentSourceGetsAPngAndTheStaleJpegOfItsNameGoes)
{
    const QString picture = source(u"clear.png"_s, { 1200, 900 }, true);
    QDir().mkpath(thumbsDir());
    {
        QFile stale(diskThumb(picture, u"jpg"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("an old card thumbnail");
    }
    auto service = launch();
    const auto image
        = await(service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->hasAlphaChannel());
    EXPECT_TRUE(QFile::exists(diskThumb(picture, u"png")));
    EXPECT_FALSE(QFile::exists(diskThumb(picture, u"jpg")));

    // So the next launch finds the PNG, not a stale JPEG that would send it to the source.
    test::overwriteKeepingTime(picture, "gone");
    auto next = launch();
    const auto again
        = await(next->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->hasAlphaChannel());
}

// Many programs put an opaque picture on the clipboard with an alpha channel that nothing uses:
// its thumbnail is plain, so the card gives it no black backing, and its disk file is a JPEG.
// A picture with one see-through pixel keeps its channel.
TEST_F(ThumbnailServiceTest, AnAlphaChannelThatNothingUsesIsDropped)
{
    auto service = launch();
    for (const bool onePixelClear : { false, true }) {
        SCOPED_TRACE(onePixelClear ? "one clear pixel" : "all opaque");
        QImage image = test::patternImage(640, 400).convertToFormat(QImage::Format_ARGB32);
        if (onePixelClear)
            image.setPixelColor(5, 5, QColor(0, 0, 0, 0));
        const QString file = path(onePixelClear ? u"clear.png"_s : u"opaque.png"_s);
        ASSERT_TRUE(image.save(file));
        ASSERT_TRUE(QImageReader(file).read().hasAlphaChannel());
        for (const int side : { 640, ThumbnailService::previewDimension }) {
            const auto thumb
                = await(service->decodeTask(file, side, ThumbnailService::Priority::userInitiated));
            ASSERT_TRUE(thumb);
            EXPECT_EQ(thumb->hasAlphaChannel(), onePixelClear) << side;
            EXPECT_EQ(thumb->pixelColor(20, 20), image.pixelColor(20, 20)) << side;
        }
    }
}

TEST_F(ThumbnailServiceTest, SourceChangedOrReplacedByAnOlderFileIsDecodedAgain)
{
    const struct
    {
        const char *name;
        qint64 offsetSeconds;
    } cases[] = { { "edited later", 3600 }, { "replaced by an older file", -86400 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = source(u"photo.png"_s, { 2000, 1500 });
        {
            auto service = launch();
            ASSERT_TRUE(await(
                service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated)));
        }
        const QDateTime newTime = sourceTime.addSecs(c.offsetSeconds);
        source(u"photo.png"_s, { 2000, 1000 }, false, newTime);
        auto next = launch();
        const auto image
            = await(next->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(640, 320));
        EXPECT_EQ(QFileInfo(diskThumb(picture, u"jpg")).lastModified(), newTime);
        EXPECT_EQ(QImageReader(diskThumb(picture, u"jpg")).size(), QSize(640, 320));
    }
}

TEST_F(ThumbnailServiceTest, RequestsShareOneDecodeAndAnEvictionKeepsItsImageOutOfTheCache)
{
    const QString picture = source(u"shared.jpg"_s, { 1000, 800 });
    auto service = launch();
    const Job first = service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated);
    const Job second = service->decodeTask(picture, 640, ThumbnailService::Priority::utility);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(service->decodesStarted(), 1);
    int answered = 0;
    QObject context;
    for (const Job &job : { first, second })
        job->whenFinished(&context, [&](const std::optional<QImage> &image) {
            EXPECT_TRUE(image);
            ++answered;
        });

    // Evicted while it runs: the waiting cards still get the image, the cache does not.
    service->evict(picture);
    ASSERT_TRUE(await(first));
    EXPECT_EQ(answered, 2);
    EXPECT_FALSE(service->cached(picture, 640));

    // The next request decodes afresh and caches.
    const Job fresh = service->decodeTask(picture, 640, ThumbnailService::Priority::userInitiated);
    EXPECT_NE(fresh.get(), first.get());
    EXPECT_EQ(service->decodesStarted(), 2);
    ASSERT_TRUE(await(fresh));
    EXPECT_TRUE(service->cached(picture, 640));

    // Evicting forgets the memory and the disk file alike.
    ASSERT_TRUE(QFile::exists(diskThumb(picture, u"jpg")));
    service->evict(picture);
    EXPECT_FALSE(service->cached(picture, 640));
    EXPECT_FALSE(QFile::exists(diskThumb(picture, u"jpg")));

    // A missing file gives nothing, leaves the table and is tried again on the next request.
    const Job missing = service->decodeTask(path(u"missing.png"_s), 640,
                                            ThumbnailService::Priority::userInitiated);
    EXPECT_FALSE(await(missing));
    EXPECT_NE(
        service->decodeTask(path(u"missing.png"_s), 640, ThumbnailService::Priority::userInitiated)
            .get(),
        missing.get());
    EXPECT_FALSE(service->thumbnail(path(u"missing.png"_s), 640));
    EXPECT_FALSE(service->cached(path(u"missing.png"_s), 640));
}

TEST_F(ThumbnailServiceTest, PreheatDecodesOnlyWhatIsMissingOneAfterAnother)
{
    const QString a = source(u"a.png"_s, { 300, 200 });
    const QString b = source(u"b.png"_s, { 200, 300 });
    const QString c = source(u"c.png"_s, { 900, 600 });
    auto service = launch();
    ASSERT_TRUE(service->thumbnail(a, 640));
    ASSERT_TRUE(service->thumbnail(b, 640));
    service->preheat({ a, b, a }, 640);
    EXPECT_EQ(service->decodesStarted(), 0);

    service->preheat({ a, c, b, c, path(u"missing.png"_s) }, 640);
    EXPECT_EQ(service->decodesStarted(), 1); // c first; the missing file only after it
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->decodesStarted() == 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->cached(c, 640).has_value(); }, 20000));
    service->waitForBackgroundWork();
    // The decodes' answers, posted by then, are handled before the marker: a third decode
    // would start from the last of them.
    ASSERT_TRUE(test::passMarker(*service));
    EXPECT_EQ(service->decodesStarted(), 2);
}

TEST_F(ThumbnailServiceTest, ApproximateByteCostCountsFourBytesPerPixel)
{
    QImage retina(1280, 960, QImage::Format_RGB32);
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(ThumbnailService::approximateByteCost(retina), 4'915'200);
    EXPECT_EQ(ThumbnailService::approximateByteCost(QImage()), 4);
}

TEST(ImageMemoryCacheTest, DropsTheLeastRecentlyUsedOverEitherLimit)
{
    ImageMemoryCache cache(3, 100);
    const QImage image(1, 1, QImage::Format_RGB32);
    cache.insert(u"a"_s, image, 40);
    cache.insert(u"b"_s, image, 40);
    cache.insert(u"c"_s, image, 10);
    EXPECT_TRUE(cache.object(u"a"_s)); // now the most recent
    cache.insert(u"d"_s, image, 30); // 120 > 100: b goes
    EXPECT_FALSE(cache.contains(u"b"_s));
    EXPECT_EQ(cache.totalCost(), 80);
    cache.insert(u"e"_s, image, 1); // a fourth entry: c goes
    EXPECT_FALSE(cache.contains(u"c"_s));
    EXPECT_TRUE(cache.contains(u"a"_s) && cache.contains(u"d"_s) && cache.contains(u"e"_s));
    cache.insert(u"huge"_s, image, 101); // never fits
    EXPECT_FALSE(cache.contains(u"huge"_s));
    cache.insert(u"a"_s, image, 5); // replacing keeps the count right
    EXPECT_EQ(cache.count(), 3);
    EXPECT_EQ(cache.totalCost(), 36);
}

TEST_F(ThumbnailServiceTest, LaunchTrimDropsOtherDimensionsThenTheOldestFilesOverTheBudget)
{
    constexpr qint64 mib = 1024 * 1024;
    QDir().mkpath(thumbsDir());
    const QDir dir(thumbsDir());
    // Sparse files: the trim goes by the sizes the folder reports.
    const auto file = [&](const QString &name, qint64 size, int age) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        f.close();
        test::setModificationTime(f.fileName(), sourceTime.addSecs(-age));
    };

    const QStringList kept = { u"aaaa-640.jpg"_s, u"bbbb-2400.png"_s,
                               u"no-dimension"_s, u"cccc.jpg"_s,
                               u"dddd-.jpg"_s,    u"eeee-x640.jpg"_s,
                               u"ffff-640"_s,     u"gggg-99999999999999999999.jpg"_s };
    const QStringList dropped = { u"hhhh-320.jpg"_s, u"iiii-+320.png"_s, u"jjjj--5.jpg"_s };
    for (const QString &name : kept + dropped)
        file(name, 10, 0);
    EXPECT_EQ(ThumbnailService::pruneStaleDimensionFiles(thumbsDir(), { 640, 2400 }),
              dropped.size());
    for (const QString &name : kept)
        EXPECT_TRUE(dir.exists(name)) << qPrintable(name);
    for (const QString &name : dropped)
        EXPECT_FALSE(dir.exists(name)) << qPrintable(name);
    for (const QString &name : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(name));

    // Exactly the budget is left alone.
    for (int i = 0; i < 100; ++i)
        file(u"%1-640.jpg"_s.arg(i, 4, 10, QChar(u'0')), mib, i);
    EXPECT_EQ(ThumbnailService::pruneDiskCacheFiles(thumbsDir(), 100 * mib), 0);
    EXPECT_EQ(dir.entryList(QDir::Files).size(), 100);

    // 150 MiB through the launch's own call: the 50 oldest go, and a file of another
    // dimension goes in the first pass.
    for (int i = 100; i < 150; ++i)
        file(u"%1-640.jpg"_s.arg(i, 4, 10, QChar(u'0')), mib, i);
    file(u"old-320.jpg"_s, 1, 0);
    auto service = launch();
    service->pruneDiskCache();
    service->waitForBackgroundWork();
    const QStringList left = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 100);
    EXPECT_EQ(left.first(), u"0000-640.jpg"_s); // the newest survive
    EXPECT_EQ(left.last(), u"0099-640.jpg"_s);
}

TEST_F(ThumbnailServiceTest, APictureLargerThanItsHeaderSaysIsScaledToTheCardToo)
{
    // GIF names its frame's width and decodes its whole screen.
    const QString wide = path(u"wide.gif"_s);
    {
        QFile file(wide);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::gifOnScreen(QSize(3200, 40)));
    }
    auto service = launch();
    const auto image
        = await(service->decodeTask(wide, 640, ThumbnailService::Priority::userInitiated));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1280, 16));
}

TEST_F(ThumbnailServiceTest, FifosDevicesAndHugeDeclaredImagesGiveNothing)
{
    const QString fifo = path(u"pipe.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = path(u"huge.png"_s);
    test::writePngDeclaring(huge, 30000, 30000);
    auto service = launch();
    for (const QString &file : { fifo, u"/dev/zero"_s, huge, m_dir.path() }) {
        SCOPED_TRACE(qPrintable(file));
        EXPECT_FALSE(ThumbnailService::downsample(file, 640));
        EXPECT_FALSE(service->thumbnail(file, 2400));
        EXPECT_FALSE(
            await(service->decodeTask(file, 640, ThumbnailService::Priority::userInitiated)));
    }
}

} // namespace
} // namespace mopsel
