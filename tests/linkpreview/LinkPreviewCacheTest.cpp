// SPDX-License-Identifier: GPL-3.0-or-later
// The link-preview files: their names, encoders and modes, and the launch pass that brings files
// of older writers up to the current rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Core/Store/ContentServices.h"
#include "LinkPreviewTestImages.h"
#include "Services/LinkPreview/LinkPreviewCache.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// The tests call the cache's functions on generated pictures and on files in a temporary folder,
// then read back names, pixel sizes, bytes and permission bits. Pure decisions, such as which
// encoding wins or whether a picture counts as transparent, run as tables of cases and need no
// folder. Tests of the folder plant files through put(), run one write or one launch pass, and
// inspect what is left. This key has 32 hexadecimal digits, the form that cacheKey() is expected
// to return.
const QString key = u"0123456789abcdef0123456789abcdef"_s;

// GoogleTest builds a new fixture for each test, so no test sees another's files, and
// QTemporaryDir deletes the folder when the fixture is destroyed.
class LinkPreviewFolder : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a usable
    // folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString dir() const { return m_dir.path(); }
    // Files of older writers were readable by everyone.
    void put(const QString &name, const QByteArray &bytes)
    {
        // ASSERT_TRUE returns from put() only; the calling test is marked failed but carries on.
        ASSERT_TRUE(writeFile(path(name), bytes));
        // Sets mode 0644 explicitly, whatever the umask is. A later 0600 therefore shows that the
        // cache changed or replaced the file.
        QFile::setPermissions(
            path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    QTemporaryDir m_dir;
};

TEST(LinkPreviewCacheKey, IsTheFirstHalfOfTheSha256)
{
    // The published SHA-256 of "abc" begins ba7816bf8f01cfea414140de5dae2223.
    EXPECT_EQ(LinkMetadataProvider::cacheKey(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223"_s);
}

TEST_F(LinkPreviewFolder, PreviewPathPrefersJpegWhenBothExist)
{
    // With neither file present the answer is an empty path, not the name a file would have.
    EXPECT_TRUE(LinkPreviewCache::ogCachePath(dir(), key).isEmpty());
    put(key + u".png"_s, "png");
    EXPECT_EQ(LinkPreviewCache::ogCachePath(dir(), key), path(key + u".png"_s));
    put(key + u".jpg"_s, "jpg");
    EXPECT_EQ(LinkPreviewCache::ogCachePath(dir(), key), path(key + u".jpg"_s));
}

// An empty array stands for an encoder that failed, so it must lose although zero bytes is the
// smaller size. Otherwise the sizes decide: 4 bytes of PNG lose to 3 of JPEG, and 3 against 3 goes
// to PNG.
TEST(LinkPreviewEncoding, ChoosesTheSmallerEncodingAndPngOnATie)
{
    struct Case
    {
        const char *name;
        QByteArray png;
        QByteArray jpeg;
        const char16_t *expected; // nullptr: nothing
    };
    const Case cases[] = {
        { "jpeg smaller", "pppp", "jjj", u"jpg" }, { "equal sizes", "ppp", "jjj", u"png" },
        { "png smaller", "pp", "jjj", u"png" },    { "jpeg failed", "pp", "", u"png" },
        { "png failed", "", "jjj", u"jpg" },       { "both failed", "", "", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = LinkPreviewCache::smallerEncoding(c.png, c.jpeg);
        // Leaves before the checks below, which would dereference an empty optional.
        if (!c.expected) {
            EXPECT_FALSE(chosen.has_value());
            continue;
        }
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->ext, QString::fromUtf16(c.expected));
        // Checks the bytes as well as the extension, so that a file cannot be named after one
        // encoder and filled by the other.
        EXPECT_EQ(chosen->data, chosen->ext == u"png" ? c.png : c.jpeg);
    }
}

// The threshold is an alpha of 0.99. In eight bits, 253 / 255 is about 0.992 and counts as opaque,
// while 252 / 255 is about 0.988 and counts as transparent.
TEST(LinkPreviewEncoding, OnlyVisibleTransparencyForcesPng)
{
    struct Case
    {
        const char *name;
        QImage image;
        bool transparent;
    };
    // 0.99 of 255 is 252.45, which no eight-bit alpha can hold, so the case on the threshold
    // itself needs a floating-point format.
    QImage floatAlpha(QSize(20, 20), QImage::Format_RGBA32FPx4);
    floatAlpha.fill(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.99f));
    QImage holeInTheMiddle = filledImage(QSize(120, 120), QColor(10, 20, 30));
    // filledImage() returns RGB32 for an opaque colour. Without the conversion the pixel set next
    // could not keep its alpha of 0.
    holeInTheMiddle = holeInTheMiddle.convertToFormat(QImage::Format_ARGB32);
    // One pixel of 14,400. Its position matters because the check samples: at a spot that is not
    // looked at, the case would no longer hold.
    holeInTheMiddle.setPixelColor(60, 60, QColor(0, 0, 0, 0)); // a sampled spot
    const Case cases[] = {
        { "opaque format", filledImage(QSize(30, 20), Qt::red), false },
        { "alpha channel, all opaque",
          filledImage(QSize(30, 20), QColor(255, 0, 0, 255)).convertToFormat(QImage::Format_ARGB32),
          false },
        { "alpha 253 of 255 (above 0.99)", filledImage(QSize(30, 20), QColor(255, 0, 0, 253)),
          false },
        { "alpha 252 of 255 (below 0.99)", filledImage(QSize(30, 20), QColor(255, 0, 0, 252)),
          true },
        { "alpha exactly 0.99", floatAlpha, false },
        { "one transparent sample", holeInTheMiddle, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkPreviewCache::hasVisibleTransparency(c.image), c.transparent);
        const auto encoded = LinkPreviewCache::encodeOg(c.image);
        ASSERT_TRUE(encoded.has_value());
        // The extension is checked for transparent pictures only. For the flat opaque ones either
        // encoder may give the smaller result, and both outcomes are allowed.
        if (c.transparent) {
            EXPECT_EQ(encoded->ext, u"png"_s);
        }
    }
    // Opaque noise: JPEG is far smaller than PNG.
    EXPECT_EQ(LinkPreviewCache::encodeOg(noiseImage(QSize(200, 200)))->ext, u"jpg"_s);
}

// The longer side is brought to 64 and the other follows in proportion: 65 x 30 gives 30 * 64 / 65
// = 29.5, rounded to 30. For 1000 x 1 the height would be 0.064, so it is held at 1 to keep the
// picture from vanishing.
TEST(LinkPreviewEncoding, FaviconsAreShrunkToSixtyFourPixels)
{
    struct Case
    {
        const char *name;
        QSize size;
        QSize expected; // invalid: left alone
    };
    const Case cases[] = {
        { "exactly 64", QSize(64, 64), QSize() },
        { "65 x 30", QSize(65, 30), QSize(64, 30) },
        { "1000 x 1", QSize(1000, 1), QSize(64, 1) },
        { "128 x 128", QSize(128, 128), QSize(64, 64) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = LinkPreviewCache::shrunkFaviconPNG(filledImage(c.size, Qt::blue));
        if (!c.expected.isValid()) {
            EXPECT_FALSE(png.has_value());
            continue;
        }
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(imageSize(*png), c.expected);
    }
}

// Both directions are tested because ogCachePath() prefers the JPEG: a stale ".jpg" left beside a
// new ".png" would go on being shown.
TEST_F(LinkPreviewFolder, WritingOneExtensionRemovesTheOtherAndKeepsFilesPrivate)
{
    put(key + u".png"_s, "old png");
    ASSERT_TRUE(LinkPreviewCache::writeOgCache(dir(), { "jpeg bytes", u"jpg"_s }, key));
    EXPECT_FALSE(QFile::exists(path(key + u".png"_s)));
    EXPECT_EQ(fileMode(path(key + u".jpg"_s)), 0600);

    ASSERT_TRUE(LinkPreviewCache::writeOgCache(dir(), { "png bytes", u"png"_s }, key));
    EXPECT_FALSE(QFile::exists(path(key + u".jpg"_s)));
    EXPECT_EQ(fileMode(path(key + u".png"_s)), 0600);

    // The icon has its own name beside the preview and does not replace it. The two make up the
    // count below, which also lists hidden names so that a leftover temporary file starting with a
    // dot would be noticed.
    ASSERT_TRUE(LinkPreviewCache::writePrivateFile(path(key + u"-icon.png"_s), "icon"));
    EXPECT_EQ(fileMode(path(key + u"-icon.png"_s)), 0600);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The write reports failure for a folder that does not exist; it does not create it.
TEST_F(LinkPreviewFolder, WriteIntoAMissingFolderFails)
{
    EXPECT_FALSE(LinkPreviewCache::writeOgCache(path(u"missing"_s), { "x", u"png"_s }, key));
}

TEST(LinkPreviewLetterbox, DetectsBlackBandsAroundABrightMiddle)
{
    // 480 x 360 is exactly 4:3, with black bands of 45 rows.
    EXPECT_TRUE(LinkPreviewCache::looksLetterboxed(letterboxedImage(QSize(480, 360))));
    // 21 / 16 is 1.31, close to 4:3, and the bands are two rows each, yet so small a picture is
    // not taken for a letterbox.
    EXPECT_FALSE(LinkPreviewCache::looksLetterboxed(letterboxedImage(QSize(21, 16))));
    // 640 x 360 is already 16:9, so black bands alone are not enough.
    EXPECT_FALSE(LinkPreviewCache::looksLetterboxed(letterboxedImage(QSize(640, 360))));
    // A 4:3 picture with a dim middle third.
    QImage dim = letterboxedImage(QSize(480, 360));
    // fill() paints over the bands as well. The whole picture is now one dark grey, and no bright
    // middle is left to find.
    dim.fill(QColor(20, 20, 20));
    EXPECT_FALSE(LinkPreviewCache::looksLetterboxed(dim));
    // The crop keeps the width and takes the 16:9 middle: 480 * 9 / 16 = 270 rows, which drops the
    // 45 black rows at each end.
    EXPECT_EQ(LinkPreviewCache::croppedLetterbox(letterboxedImage(QSize(480, 360))).size(),
              QSize(480, 270));
}

// The pass over the folder, with the files an older writer may have left.
TEST_F(LinkPreviewFolder, LaunchPassRewritesOnlyFilesOutsideTheRules)
{
    // A padded PNG: readers ignore what follows its end, so its size can be set exactly.
    const QByteArray small = encodedImage(filledImage(QSize(40, 30), Qt::darkGreen), "PNG");
    // A QByteArray, not the string builder the sum is: that would keep a reference to the
    // padding, gone when the lambda returns.
    const auto padded = [&small](qsizetype size) -> QByteArray {
        // The requested size must not be below that of the small PNG, since the padding is the
        // difference between the two.
        return small + QByteArray(size - small.size(), '\0');
    };
    // Padding with zeros to 32 characters gives names as long as real keys, while the prefix keeps
    // them distinct and tells the cases apart.
    const QString k640 = u"a640"_s.leftJustified(32, u'0');
    const QString k641 = u"a641"_s.leftJustified(32, u'0');
    const QString kLight = u"b200"_s.leftJustified(32, u'0');
    const QString kHeavy = u"b201"_s.leftJustified(32, u'0');
    const QString kBox = u"c"_s.leftJustified(32, u'0');
    const QString kAlpha = u"d"_s.leftJustified(32, u'0');
    const QString kIcon = u"e"_s.leftJustified(32, u'0');
    const QString kSmallIcon = u"f"_s.leftJustified(32, u'0');
    // The two grey pictures sit on either side of the size limit: 640 pixels may stay, 641 may
    // not.
    put(k640 + u".png"_s, encodedImage(filledImage(QSize(640, 100), Qt::gray), "PNG"));
    put(k641 + u".png"_s, encodedImage(filledImage(QSize(641, 100), Qt::gray), "PNG"));
    // The weight limit is 200 * 1024 = 204,800 bytes. A file of exactly that weight stays and one
    // more byte makes it heavy. Both have small pixel sizes, so weight alone decides.
    put(kLight + u".png"_s, padded(204800));
    put(kHeavy + u".png"_s, padded(204801));
    // The content is PNG under a ".jpg" name, so the pass must recognise the format from the
    // bytes. At 480 pixels wide the picture is within the size limit, and only its bands call for
    // a rewrite.
    put(kBox + u".jpg"_s, encodedImage(letterboxedImage(QSize(480, 360)), "PNG"));
    // An alpha of 100 is far below the threshold, so the rewritten file must be a PNG and its name
    // must change with it.
    put(kAlpha + u".jpg"_s,
        encodedImage(filledImage(QSize(50, 50), QColor(0, 0, 255, 100)), "PNG"));
    put(kIcon + u"-icon.png"_s, encodedImage(filledImage(QSize(128, 128), Qt::red), "PNG"));
    put(kSmallIcon + u"-icon.png"_s, encodedImage(filledImage(QSize(64, 64), Qt::red), "PNG"));
    // These two exceed 640 pixels but carry extensions the cache does not write. The pass leaves
    // their pictures alone and does not count them, though their permissions are still tightened.
    put(u"upper.PNG"_s, encodedImage(filledImage(QSize(900, 900), Qt::gray), "PNG"));
    put(u"four.jpeg"_s, encodedImage(filledImage(QSize(900, 900), Qt::gray), "JPEG"));

    // 641 pixels, 204,801 bytes, the letterbox, the transparent ".jpg" and the big icon.
    EXPECT_EQ(LinkPreviewCache::normalizeOgFiles(dir()), 5);

    EXPECT_EQ(fileImageSize(path(k640 + u".png"_s)), QSize(640, 100));
    EXPECT_EQ(QFileInfo(path(kLight + u".png"_s)).size(), 204800);
    // Looked up through ogCachePath() because a rewrite may change the extension, depending on
    // which encoding came out smaller. Files that must stay untouched are read by their original
    // names.
    EXPECT_EQ(fileImageSize(LinkPreviewCache::ogCachePath(dir(), k641)).width(), 640);
    // Decoding drops the padding, so the new file holds only the picture.
    EXPECT_LT(QFileInfo(LinkPreviewCache::ogCachePath(dir(), kHeavy)).size(), 204801);
    EXPECT_EQ(fileImageSize(LinkPreviewCache::ogCachePath(dir(), kBox)), QSize(480, 270));
    EXPECT_FALSE(QFile::exists(path(kAlpha + u".jpg"_s)));
    EXPECT_TRUE(QFile::exists(path(kAlpha + u".png"_s)));
    EXPECT_EQ(fileImageSize(path(kIcon + u"-icon.png"_s)), QSize(64, 64));
    EXPECT_EQ(fileImageSize(path(kSmallIcon + u"-icon.png"_s)), QSize(64, 64));
    EXPECT_EQ(fileImageSize(path(u"upper.PNG"_s)), QSize(900, 900));
    EXPECT_EQ(fileImageSize(path(u"four.jpeg"_s)), QSize(900, 900));

    // Covers the untouched files and the two odd names too. All were planted with mode 0644, so
    // tightening does not depend on a rewrite.
    for (const QString &name : QDir(dir()).entryList(QDir::Files | QDir::Hidden)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(fileMode(path(name)), 0600);
    }
    // A second pass finds nothing left to rewrite.
    EXPECT_EQ(LinkPreviewCache::normalizeOgFiles(dir()), 0);
}

TEST_F(LinkPreviewFolder, HeavyFileWhoseReencodingIsNotSmallerStaysUntouched)
{
    // Noise saved as a coarse JPEG: over the weight limit, yet re-encoding at the cache's
    // quality only makes it bigger.
    QByteArray coarse;
    // Raises the quality in steps of 5 and stops at the first result over the limit. This keeps
    // the quality as low as the limit allows, which is what makes a re-encoding come out larger.
    for (int quality = 5; quality <= 80 && coarse.size() <= 204800; quality += 5)
        coarse = encodedImage(noiseImage(QSize(640, 640)), "JPEG", quality);
    // Fails here if even quality 80 stayed within the limit, since the file would then not be
    // heavy and the test would prove nothing.
    ASSERT_GT(coarse.size(), 204800);
    // Decodes and encodes as the cache does, to confirm that the result really is no smaller.
    // Another encoder could break that premise, and the test then stops here, not at a misleading
    // failure below.
    const auto reencoded = LinkPreviewCache::encodeOg(LinkPreviewCache::downsampleForCache(coarse));
    ASSERT_TRUE(reencoded.has_value());
    ASSERT_GE(reencoded->data.size(), coarse.size());

    put(key + u".jpg"_s, coarse);
    // A heavy file is rewritten only if that saves bytes. Without this rule each launch would
    // re-encode it, losing quality every time and never getting below the limit.
    EXPECT_EQ(LinkPreviewCache::normalizeOgFiles(dir()), 0);
    QFile file(path(key + u".jpg"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), coarse);
}

// An invalid expected size means that a null image must come back. The same bytes may be treated
// differently by use, so each case names its decoder.
TEST(LinkPreviewRemoteImages, PicturesTooLargeForTheirUseAreRefusedFromTheirHeader)
{
    enum class Use { preview, icon };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Use use;
        QSize expected; // invalid: refused
    };
    // A small file of a large blank picture: PNG decodes every pixel before any scaling.
    QImage blank(6000, 6000, QImage::Format_Grayscale8);
    blank.fill(128);
    const QByteArray blankPng = encodedImage(blank, "PNG");
    // Frees the 36 MB of pixels; only the encoded bytes are needed from here on.
    blank = QImage();
    QImage greyPhoto(5000, 4000, QImage::Format_Grayscale8);
    greyPhoto.fill(90);
    // Previews are scaled to a width of 640: 630 * 640 / 1200 = 336 and 4000 * 640 / 5000 = 512.
    // The accepted icon keeps its 256 pixels, since decodeRemoteIcon() does not shrink;
    // shrunkFaviconPNG() does that.
    const Case cases[] = {
        { "a large blank picture as preview", blankPng, Use::preview, {} },
        { "a large blank picture as icon", blankPng, Use::icon, {} },
        { "an ordinary preview", encodedImage(filledImage(QSize(1200, 630), Qt::darkCyan), "PNG"),
          Use::preview, QSize(640, 336) },
        // JPEG decodes scaled down: only the pixels it decodes into count.
        { "a large JPEG photo", encodedImage(greyPhoto, "JPEG", 50), Use::preview,
          QSize(640, 512) },
        { "an icon far larger than its use",
          encodedImage(filledImage(QSize(600, 600), Qt::red), "PNG"), Use::icon, {} },
        { "an ordinary large icon", encodedImage(filledImage(QSize(256, 256), Qt::red), "PNG"),
          Use::icon, QSize(256, 256) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = c.use == Use::preview
            ? LinkPreviewCache::downsampleForCache(c.bytes)
            : LinkPreviewCache::decodeRemoteIcon(c.bytes);
        if (c.expected.isValid())
            EXPECT_EQ(image.size(), c.expected);
        else
            EXPECT_TRUE(image.isNull()) << image.width() << "x" << image.height();
    }
}

// A folder that cannot be listed counts as one with nothing to do, so a launch before the first
// preview reports no changes.
TEST_F(LinkPreviewFolder, UnlistableFolderCountsNothing)
{
    EXPECT_EQ(LinkPreviewCache::normalizeOgFiles(path(u"missing"_s)), 0);
    EXPECT_EQ(LinkPreviewCache::tightenCachePermissions(path(u"missing"_s)), 0);
}

} // namespace
} // namespace mopsel::test
