// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>

#include "Core/Content/DecoderGuard.h"
#include "ServiceTestImages.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Recognition/OCRService.h"
#include "support/LogCapture.h"

using namespace mopsel;

namespace {

// Most tests hand over encoded bytes, as recognizeText() and decode() expect, rather than a
// QImage.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC of PNG and MNG chunks: start with all ones, shift right with the reflected polynomial,
// invert at the end. The text "123456789" gives 0xCBF43926.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    out.append(raw, 4);
}

// The length counts the data alone, while the CRC covers type and data. An IEND chunk therefore
// has length 0 but still a CRC over its four letters, 12 bytes in total.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    png.append(typed);
    appendBigEndian(png, crc32(typed));
}

// A small PNG file that claims 30000 x 30000 pixels (3.6 GB decoded).
QByteArray hugePngHeader()
{
    // Width and height, then bit depth 8 and colour type 6, which is RGBA and so four bytes a
    // pixel. The three zeros select the standard compression and filter methods and no
    // interlacing.
    QByteArray header;
    appendBigEndian(header, 30000);
    appendBigEndian(header, 30000);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    // The lengths of the binary literals are given because zero bytes within them would end a
    // plain C string.
    appendChunk(png, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(png, "IEND", {});
    return png;
}

// The picture as an MNG of one frame, whose size Qt's reader cannot tell before decoding.
QByteArray mng(const QImage &image)
{
    // Seven numbers of four bytes make an MHDR of 28 bytes, on which the offsets in the refusal
    // test below depend.
    QByteArray header;
    // Its size, one tick a second, no layers, frames or play time given, a simple profile.
    for (const quint32 value :
         { quint32(image.width()), quint32(image.height()), 1u, 0u, 0u, 0u, 1u })
        appendBigEndian(header, value);
    QByteArray bytes("\x8aMNG\r\n\x1a\n", 8);
    appendChunk(bytes, "MHDR", header);
    // Without its eight-byte signature, a PNG is just the chunks from IHDR to IEND, which an MNG
    // can embed as they are.
    bytes.append(png(image).mid(8));
    appendChunk(bytes, "MEND", {});
    return bytes;
}

// An ICNS file of one 16 × 16 picture stored as PNG, listed in a table of contents. The table's
// entry and the block claim `tocClaim` and `blockClaim` bytes (their true length when 0).
QByteArray icns(quint32 tocClaim = 0, quint32 blockClaim = 0)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(30, 90, 200, 128));
    const QByteArray picture = png(icon);
    // A block's length includes its own eight-byte head.
    const quint32 blockBytes = 8 + quint32(picture.size());
    QByteArray body("TOC ");
    // 16 is the table's head of eight bytes plus one entry of eight: the type and length of the
    // only picture.
    appendBigEndian(body, 16);
    body.append("icp4");
    appendBigEndian(body, tocClaim ? tocClaim : blockBytes);
    body.append("icp4");
    appendBigEndian(body, blockClaim ? blockClaim : blockBytes);
    body.append(picture);
    QByteArray bytes("icns");
    // The outer length is always true, so a false claim in the table or the block is the only
    // thing that sets such a file apart from a good one.
    appendBigEndian(bytes, 8 + quint32(body.size()));
    return bytes + body;
}

} // namespace

// Three drawn lines must come back in reading order as one string, with a single space where each
// line ended.
TEST(OCRServiceRecognize, FindsEnglishLinesJoinedBySpaces)
{
    const QImage image = test::textImage({ QStringLiteral("Mopsel keeps every copy"),
                                           QStringLiteral("Search your history"),
                                           QStringLiteral("Paste with one key") },
                                         28, QSize(900, 260));
    OCRService service;
    const auto text = service.recognizeText(png(image)).result();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              QStringLiteral("Mopsel keeps every copy Search your history Paste with one key"));
}

TEST(OCRServiceRecognize, FindsTraditionalChinese)
{
    const QImage image = test::textImage(
        { QStringLiteral("剪貼簿歷史紀錄"), QStringLiteral("繁體中文辨識") }, 40, QSize(600, 220));
    OCRService service;
    const auto text = service.recognizeText(png(image)).result();
    ASSERT_TRUE(text);
    // Spaces are removed before comparing, so the test checks the characters and their order, but
    // not where the recogniser separates lines or glyphs.
    const QString compact = QString(*text).remove(QLatin1Char(' '));
    EXPECT_EQ(compact, QStringLiteral("剪貼簿歷史紀錄繁體中文辨識"));
}

// A picture without text and bytes that are no picture look alike to the caller: both give an
// empty result.
TEST(OCRServiceRecognize, NothingForBlankOrBrokenInput)
{
    QImage blank(640, 360, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it has to be filled to be blank.
    blank.fill(Qt::white);
    OCRService service;
    EXPECT_FALSE(service.recognizeText(png(blank)).result());
    // Texture is no text.
    EXPECT_FALSE(
        service.recognizeText(png(test::noisyBackgroundWithDiscs(640, 360, { { 320, 180, 90 } })))
            .result());
    EXPECT_FALSE(service.recognizeText(QByteArray("definitely not an image")).result());
    EXPECT_FALSE(service.recognizeText(QByteArray()).result());
}

TEST(OCRServiceRecognize, TextOverTransparencyIsRead)
{
    // A cut-out or a screenshot with transparent parts: black text on nothing.
    QImage image = test::textImage({ QStringLiteral("Transparent backdrop") }, 32, QSize(600, 120));
    // Alpha can only be stored in a format that has room for it.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Darkness becomes opacity: black (0) gets alpha 255, white (255) gets 0, and a grey
            // of 100 gets 155. The colour is black throughout, so the letters exist only in the
            // alpha channel, and dropping it would leave a solid black picture.
            const int level = qGray(image.pixel(x, y));
            image.setPixel(x, y, qRgba(0, 0, 0, 255 - level));
        }
    }
    OCRService service;
    const auto text = service.recognizeText(png(image)).result();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("Transparent backdrop"));
}

// The readable file shows that the path works at all; without it, the empty results for the others
// would prove little.
TEST(OCRServiceFiles, ReadsOnlyBoundedRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("shot.png"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(test::textImage({ QStringLiteral("Hello file") }, 32, QSize(400, 120))));
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // Nothing ever writes to this FIFO, so an attempt to read it could wait without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused.
        ASSERT_TRUE(file.resize(ImageFileReader::kMaxFileBytes + 1)); // sparse: costs no disk
    }

    OCRService service;
    EXPECT_EQ(service.recognizeTextInFile(good).result(), QStringLiteral("Hello file"));
    EXPECT_FALSE(service.recognizeTextInFile(fifo).result());
    EXPECT_FALSE(service.recognizeTextInFile(huge).result());
    EXPECT_FALSE(service.recognizeTextInFile(dir.path()).result());
    EXPECT_FALSE(service.recognizeTextInFile(dir.filePath(QStringLiteral("gone.png"))).result());
}

TEST(OCRServiceFiles, ImageBeyondDecoderLimitIsSkippedWithALogLine)
{
    // Capturing starts before the service runs and stops before the checks, so only lines from
    // this recognition are counted.
    test::LogCapture log;
    OCRService service;
    const auto text = service.recognizeText(hugePngHeader()).result();
    log.stop();

    EXPECT_FALSE(text);
    const QStringList messages = log.categorized();
    // Exactly one line is required. The assertion also protects first(), which needs a list that
    // is not empty.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(u"mopsel.clipboard: text recognition skipped"))
        << messages.first().toStdString();
}

TEST(ImageFileReaderDecode, ScalesToThePixelBudgetAndDecodesOnlyDrawingsThatStandAlone)
{
    QImage wide(3000, 2000, QImage::Format_RGB32);
    wide.fill(Qt::white);
    // Six million pixels have to shrink to one million, a factor of about 0.408 a side, or roughly
    // 1224 × 816. The lower bound allows for rounding but catches a picture made much smaller than
    // needed.
    const auto scaled = ImageFileReader::decode(png(wide), { .maxPixels = 1'000'000 });
    ASSERT_TRUE(scaled);
    EXPECT_LE(qint64(scaled->width()) * scaled->height(), 1'000'000);
    EXPECT_GE(qint64(scaled->width()) * scaled->height(), 990'000);
    EXPECT_NEAR(double(scaled->width()) / scaled->height(), 1.5, 0.01);

    // Grey images stay grey while they shrink, each pixel the mean of those it covers.
    QImage stripes(4000, 2000, QImage::Format_Grayscale8);
    for (int y = 0; y < stripes.height(); ++y) {
        uchar *line = stripes.scanLine(y);
        for (int x = 0; x < stripes.width(); ++x)
            line[x] = x % 2 ? 254 : 0;
    }
    const auto halved = ImageFileReader::decode(png(stripes), { .maxPixels = 2'000'000 });
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->size(), QSize(2000, 1000));
    EXPECT_EQ(halved->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(halved->pixel(0, 0)), 127);
    // The last pixel is checked too, so that averaging has to hold up to the far edge.
    EXPECT_EQ(qGray(halved->pixel(1999, 999)), 127);

    // A drawing that names a FIFO would block the decoder for good: it is refused unread.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // One template serves both drawings, so the refused and the accepted one differ only in their
    // content.
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"30\" height=\"20\">%1</svg>");
    const QString reaching = dir.filePath(QStringLiteral("reaching.svg"));
    {
        QFile file(reaching);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg.arg(QStringLiteral("<image xlink:href=\"%1\" width=\"30\" height=\"20\"/>")
                               .arg(fifo))
                       .toUtf8());
    }
    const auto refused = ImageFileReader::decodeFile(reaching);
    // The result must be an error before error() may be asked for.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ImageFileReader::ReadError::notAnImage);

    // The same frame with a plain rectangle is drawn, which shows that the reference is refused
    // and not the SVG format.
    const auto drawn = ImageFileReader::decode(
        svg.arg(QStringLiteral("<rect width=\"30\" height=\"20\" fill=\"blue\"/>")).toUtf8());
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), QSize(30, 20));
}

TEST(ImageFileReaderDecode, ScalesAPictureWhoseSizeCouldNotBeToldBeforeDecoding)
{
    QImage wide(3000, 40, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    const QByteArray bytes = mng(wide);
    QBuffer buffer;
    buffer.setData(bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // The premise of this test: if Qt could tell the size in advance, scaling after decoding would
    // not be exercised.
    ASSERT_FALSE(QImageReader(&buffer, "mng").size().isValid());
    // A longest side of 600 divides 3000 × 40 by five. A budget of 30,000 is a quarter of its
    // 120,000 pixels, so each side is halved.
    const struct
    {
        ImageFileReader::DecodeOptions options;
        QSize expected;
    } cases[] = {
        { { .maxPixelSide = 600 }, QSize(600, 8) },
        { { .maxPixels = 30'000 }, QSize(1500, 20) },
    };
    for (const auto &c : cases) {
        const auto image = ImageFileReader::decode(bytes, c.options);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.expected);
    }
}

// Qt's ICNS reader reserves what an entry claims, and libmng the pixels a header names, before
// either reads a byte of them: a file of 150 bytes cost 2 GB. Such files are no image; the ones
// whose claims fit still decode.
TEST(ImageFileReaderDecode, RefusesIcnsAndMngFilesWhoseClaimsExceedWhatTheyHold)
{
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    const QByteArray fittingMng = mng(small);
    // The MHDR's width and height follow the signature (8 bytes) and the chunk's head (8).
    const auto withFrame = [&fittingMng](quint32 width, quint32 height) {
        QByteArray bytes = fittingMng;
        qToBigEndian(width, bytes.data() + 16);
        qToBigEndian(height, bytes.data() + 20);
        return bytes;
    };
    // The first picture's IHDR follows the MHDR chunk (8 + 12 + 28 bytes) and its own head.
    QByteArray vastPicture = fittingMng;
    // 8 + 12 + 28 is 48, and the eight-byte head of IHDR puts the width at 56 and the height at
    // 60. The frame in MHDR keeps its small size, so the picture has to be checked on its own.
    qToBigEndian(quint32(60'000), vastPicture.data() + 56);
    qToBigEndian(quint32(60'000), vastPicture.data() + 60);
    QByteArray cutMng = fittingMng;
    // The last 12 bytes are the empty MEND chunk. In its place comes a chunk head that claims
    // 0x70000000 bytes, with nothing after it.
    cutMng.chop(12);
    appendBigEndian(cutMng, 0x7000'0000u);
    cutMng.append("tEXt");
    // 60,000 × 60,000 pixels at four bytes each would be 14.4 GB, far over the 512 MiB allowed
    // below, while 30,000 × 1 needs about 120 kB. A long side alone is thus no reason to refuse;
    // the area counts. The icon's block claims 1 MiB, well under that limit but more than the file
    // holds.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        { "an icon", icns(), true },
        { "an icon whose table claims 1.9 GB", icns(0x7100'0000u), false },
        { "an icon whose block claims more than the file", icns(0, 0x10'0000u), false },
        { "an MNG", fittingMng, true },
        { "an MNG of a 60000 × 60000 frame", withFrame(60'000, 60'000), false },
        { "an MNG of a frame a pixel high", withFrame(30'000, 1), true },
        { "an MNG of a 60000 × 60000 picture", vastPicture, false },
        { "an MNG whose chunk claims 1.8 GB", cutMng, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(c.bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(DecoderGuard::claimsFit(&buffer, qint64(512) * 1024 * 1024), c.fits);
        // The check reads ahead in the device and must put it back at the start, or a decoder
        // using the same device would miss the signature.
        EXPECT_EQ(buffer.pos(), 0);
        const auto image = ImageFileReader::decode(c.bytes);
        // Refused files must also fail in decode(), with the same error as bytes that are no
        // image. Of the fitting files, only the icon is decoded and compared here; for the MNGs
        // the test ends with claimsFit().
        if (!c.fits) {
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error(), ImageFileReader::ReadError::notAnImage);
        } else if (c.bytes.startsWith("icns")) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), QSize(16, 16));
        }
    }
}
