// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "ServiceTestImages.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "support/TestSupport.h"

using namespace mopsel;
using ImageEditService::Filter;

namespace {

// Checks the image editing functions on pictures drawn in memory and on fixture files. The
// functions return an optional, empty when the input is refused or gives no result, so tests check
// for a value before they look at pixels. Turns and flips are proved by following single pixels
// and by round trips; resizing, filters and the cut-out are judged by size, colour and alpha.
// Whole pictures are compared in premultiplied ARGB, so a different pixel format alone does not
// count as a difference.
QImage premultiplied(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Exact comparison of two pictures in one common format, without any tolerance for rounding.
bool samePixels(const QImage &a, const QImage &b)
{
    // Has to come first: the loop takes its height and width from the first picture and would read
    // past the end of a smaller second one.
    if (a.size() != b.size())
        return false;
    const QImage pa = premultiplied(a);
    const QImage pb = premultiplied(b);
    for (int y = 0; y < pa.height(); ++y) {
        // Compares the 4 bytes of each pixel in a row and leaves out whatever may follow at the
        // end of the scan line.
        if (memcmp(pa.constScanLine(y), pb.constScanLine(y), size_t(pa.width()) * 4) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(ImageEditServiceRotate, QuarterTurnsMoveCornersAndRoundTrip)
{
    // Width and height differ, so a turn that forgot to swap them would show up in the size.
    const QImage source = test::patternImage(400, 300);
    const QRgb topLeft = source.pixel(0, 0);

    const auto clockwise = ImageEditService::rotated(source, true);
    ASSERT_TRUE(clockwise);
    EXPECT_EQ(clockwise->size(), QSize(300, 400));
    // A clockwise turn takes the top left corner to the top right, here x = 299. The
    // counter-clockwise turn below takes it to the bottom left, y = 399.
    EXPECT_EQ(clockwise->pixel(299, 0), topLeft);
    EXPECT_EQ(clockwise->format(), QImage::Format_ARGB32_Premultiplied);

    const auto counter = ImageEditService::rotated(source, false);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->size(), QSize(300, 400));
    EXPECT_EQ(counter->pixel(0, 399), topLeft);

    for (const bool direction : { true, false }) {
        SCOPED_TRACE(direction ? "clockwise" : "counter-clockwise");
        QImage turned = source;
        // Four quarter turns make a full one, so the size goes from 400 × 300 to 300 × 400 and
        // back twice, and no pixel may have changed.
        for (int i = 0; i < 4; ++i)
            turned = *ImageEditService::rotated(turned, direction);
        EXPECT_TRUE(samePixels(turned, source));
    }
    EXPECT_TRUE(samePixels(*ImageEditService::rotated(*clockwise, false), source));
}

TEST(ImageEditServiceFlip, MirrorsAndRoundTrips)
{
    // The odd width gives a middle column: x goes to 200 - x, so column 100 maps to itself.
    const QImage source = test::patternImage(201, 50);
    const auto once = ImageEditService::flippedHorizontally(source);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->size(), source.size());
    for (const int y : { 0, 25, 49 })
        EXPECT_EQ(once->pixel(200, y), source.pixel(0, y));
    EXPECT_EQ(once->pixel(100, 10), source.pixel(100, 10)); // the middle column stays
    EXPECT_TRUE(samePixels(*ImageEditService::flippedHorizontally(*once), source));
}

TEST(ImageEditServiceResize, RoundsHalvesAwayFromZero)
{
    const QImage source = test::patternImage(400, 300);
    struct Case
    {
        const char *name;
        QSizeF requested;
        std::optional<QSize> expected;
    };
    // Each side is rounded first and refused if it is below 1. 100.5 gives 101, where rounding
    // halves to even would give 100; 0.49 gives 0 and is refused, while 0.5 gives 1.
    const Case cases[] = {
        { "below half a pixel wide", { 0.4, 100 }, std::nullopt },
        { "below half a pixel high", { 100, 0.49 }, std::nullopt },
        { "zero", { 0, 0 }, std::nullopt },
        { "negative", { -3, 20 }, std::nullopt },
        { "halves become one", { 0.5, 0.5 }, QSize(1, 1) },
        { "100.5 by 50.2", { 100.5, 50.2 }, QSize(101, 50) },
        { "99.5 rounds up", { 99.5, 99.49 }, QSize(100, 99) },
        { "upscale", { 800, 600 }, QSize(800, 600) },
        { "same size", { 400, 300 }, QSize(400, 300) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ImageEditService::resized(source, c.requested);
        // Ends the test on a mismatch, so the size below is compared only when both sides have
        // one.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(result->size(), *c.expected);
        }
    }
}

TEST(ImageEditServiceResize, StretchesWithoutLetterbox)
{
    // Left half red, right half blue: stretched to a square, the corners keep their colours and
    // nothing transparent or black is added at the top or bottom.
    QImage source(400, 300, QImage::Format_RGB32);
    source.fill(Qt::blue);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 200; ++x)
            source.setPixel(x, y, qRgb(255, 0, 0));
    }
    // Keeping the proportions would give 100 × 75 with bands above and below. Rows 0 and 99,
    // checked here, would lie in those bands.
    const auto square = ImageEditService::resized(source, { 100, 100 });
    ASSERT_TRUE(square);
    EXPECT_EQ(square->pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(square->pixel(0, 99), qRgb(255, 0, 0));
    EXPECT_EQ(square->pixel(99, 0), qRgb(0, 0, 255));
    EXPECT_EQ(square->pixel(99, 99), qRgb(0, 0, 255));
}

TEST(ImageEditServiceLoad, AppliesEveryExifOrientation)
{
    // The fixtures store one 64x32 picture (red, green / blue, white quadrants) under each
    // EXIF orientation; loaded, each must show the quadrants where the orientation puts them.
    enum Colour { red, green, blue, white };
    // Three quadrants are enough: the four colours differ, so the fourth follows from the others.
    struct Case
    {
        int orientation;
        QSize size;
        Colour topLeft, topRight, bottomLeft;
    };
    // Orientations 5 to 8 swap width and height. For 6 the stored picture is turned clockwise: its
    // bottom left, blue, comes to the top left, red moves to the top right, and white ends at the
    // bottom left.
    const Case cases[] = {
        { 1, { 64, 32 }, red, green, blue },   { 2, { 64, 32 }, green, red, white },
        { 3, { 64, 32 }, white, blue, green }, { 4, { 64, 32 }, blue, white, red },
        { 5, { 32, 64 }, red, blue, green },   { 6, { 32, 64 }, blue, red, white },
        { 7, { 32, 64 }, white, green, blue }, { 8, { 32, 64 }, green, white, red },
    };
    // Names the nearest of the four colours with limits loose enough for JPEG losses. White is
    // tested first because it would also pass the red and green tests; whatever is left counts as
    // blue.
    auto colourAt = [](const QImage &image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
            return white;
        if (c.red() > 200)
            return red;
        if (c.green() > 200)
            return green;
        return blue;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto image = ImageEditService::loadFullImage(
            test::testDataPath(QStringLiteral("services/orientation-%1.jpg").arg(c.orientation)));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), c.size);
        const int w = c.size.width();
        const int h = c.size.height();
        // Samples the middle of each quadrant, (16, 8) in a 64 × 32 picture, away from the borders
        // where JPEG compression mixes colours.
        EXPECT_EQ(colourAt(*image, w / 4, h / 4), c.topLeft);
        EXPECT_EQ(colourAt(*image, w * 3 / 4, h / 4), c.topRight);
        EXPECT_EQ(colourAt(*image, w / 4, h * 3 / 4), c.bottomLeft);
    }
}

TEST(ImageEditServiceLoad, RefusesWhatIsNoImageFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Named like a picture but holding text, so the suffix alone must not be believed.
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    {
        // The inner block closes the file, so the text is written out before it is loaded.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_FALSE(ImageEditService::loadFullImage(text));
    EXPECT_FALSE(ImageEditService::loadFullImage(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(ImageEditService::loadFullImage(dir.path()));
    // A FIFO would block a reader for ever; it must be refused, not waited on.
    EXPECT_FALSE(ImageEditService::loadFullImage(fifo));
}

TEST(ImageEditServiceFilter, RawValuesAndNames)
{
    // Every filter must survive the way to its raw value and back, which fails if two filters
    // share a value or one is missing from the reverse lookup.
    for (const Filter filter : ImageEditService::allFilters)
        EXPECT_EQ(ImageEditService::filterFromRawValue(ImageEditService::rawValue(filter)), filter);
    EXPECT_EQ(ImageEditService::filterFromRawValue(u"mono"), Filter::mono);
    // Raw values are matched with their case; the empty text matches no filter.
    EXPECT_FALSE(ImageEditService::filterFromRawValue(u"Mono"));
    EXPECT_FALSE(ImageEditService::filterFromRawValue(u""));
    EXPECT_EQ(ImageEditService::rawValue(Filter::transfer), u"transfer");

    // The language is shared by the whole process and is put back at the end. The checks between
    // are non-fatal, so a failure does not skip that step.
    const L10n::Language before = L10n::language();
    L10n::setLanguage(L10n::Language::en);
    EXPECT_EQ(ImageEditService::displayName(Filter::noir), QStringLiteral("Noir"));
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(ImageEditService::displayName(Filter::noir), QStringLiteral("懷舊黑白"));
    L10n::setLanguage(before);
}

TEST(ImageEditServiceFilter, EveryEffectKeepsSizeAndAlpha)
{
    // Colours over the whole range and alpha from opaque to fully transparent.
    QImage source(256, 64, QImage::Format_ARGB32);
    // Red rises and blue falls with x, while green mixes both directions. The first 16 rows are
    // opaque; after that alpha drops by 5 a row, down to 255 - 47 × 5 = 20 in the last.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x)
            source.setPixel(
                x, y, qRgba(x, (x * 3 + y * 5) & 0xff, 255 - x, y < 16 ? 255 : 255 - (y - 16) * 5));
    }
    // The input is read back through the premultiplied form, so colour lost by that conversion at
    // low alpha is already in the reference and is not taken for the filter's work.
    const QImage expectedAlpha = premultiplied(source);

    for (const Filter filter : ImageEditService::allFilters) {
        SCOPED_TRACE(ImageEditService::rawValue(filter).toString().toStdString());
        const auto result = ImageEditService::filtered(source, filter);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->size(), source.size());
        const bool monochrome
            = filter == Filter::mono || filter == Filter::noir || filter == Filter::tonal;
        // Collected over all 16384 pixels and checked once per filter, so a broken filter gives
        // one message instead of thousands. One changed pixel is enough, but a single wrong alpha
        // fails.
        bool changed = false;
        bool alphaKept = true;
        bool channelsEqual = true;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 256; ++x) {
                const QRgb in = expectedAlpha.pixel(x, y);
                const QRgb out = result->pixel(x, y);
                alphaKept = alphaKept && qAlpha(in) == qAlpha(out);
                channelsEqual
                    = channelsEqual && qRed(out) == qGreen(out) && qGreen(out) == qBlue(out);
                changed = changed || in != out;
            }
        }
        EXPECT_TRUE(alphaKept);
        EXPECT_TRUE(changed);
        // Works in both directions: the three monochrome filters must give equal channels
        // everywhere, and the others must leave at least one coloured pixel.
        EXPECT_EQ(channelsEqual, monochrome);
    }
}

TEST(ImageEditServiceCutOut, KeepsSubjectsAndClearsNoisyBackground)
{
    const QList<test::Disc> discs = { { 120, 150, 70 }, { 300, 140, 50 } };
    const QImage source = test::noisyBackgroundWithDiscs(400, 300, discs);
    const auto result = ImageEditService::backgroundRemoved(source);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), source.size());

    // Both subjects stay, exactly as they were at their centres; the corners are transparent.
    for (const test::Disc &d : discs)
        EXPECT_EQ(result->pixel(d.x, d.y), source.pixel(d.x, d.y));
    for (const QPoint corner : { QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299) })
        EXPECT_EQ(qAlpha(result->pixel(corner)), 0);

    // The kept area matches the discs (intersection over union).
    int both = 0;
    int either = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            const bool truth = test::insideAnyDisc(discs, x, y);
            // The cut-out may have soft edges, so a pixel counts as kept from half opacity
            // upwards.
            const bool kept = qAlpha(result->pixel(x, y)) >= 128;
            both += truth && kept;
            either += truth || kept;
        }
    }
    // Missed subject pixels lower the first count and leftover background raises the second, so
    // either mistake lowers the ratio. With 23000 pixels in either area, more than 21850 must be
    // in both.
    EXPECT_GT(double(both) / either, 0.95);
}

TEST(ImageEditServiceCutOut, NoDistinctSubjectGivesNothing)
{
    // A single flat colour offers nothing to separate, and the answer must be empty instead of a
    // fully transparent or unchanged picture.
    QImage uniform(400, 300, QImage::Format_RGB32);
    uniform.fill(QColor(90, 140, 200));
    EXPECT_FALSE(ImageEditService::backgroundRemoved(uniform));

    // The same noisy background without discs: noise alone must not pass for a subject.
    EXPECT_FALSE(ImageEditService::backgroundRemoved(test::noisyBackgroundWithDiscs(400, 300, {})));
    // A null image is accepted as input and gives an empty result.
    EXPECT_FALSE(ImageEditService::backgroundRemoved(QImage()));
}
