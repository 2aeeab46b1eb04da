// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "ServiceTestImages.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Recognition/OCRService.h"
#include "support/LogCapture.h"

using namespace mopsel;

namespace {

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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
    QByteArray header;
    appendBigEndian(header, 30000);
    appendBigEndian(header, 30000);
    header.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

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
    const QString compact = QString(*text).remove(QLatin1Char(' '));
    EXPECT_EQ(compact, QStringLiteral("剪貼簿歷史紀錄繁體中文辨識"));
}

TEST(OCRServiceRecognize, NothingForBlankOrBrokenInput)
{
    QImage blank(640, 360, QImage::Format_RGB32);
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
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(image.pixel(x, y));
            image.setPixel(x, y, qRgba(0, 0, 0, 255 - level));
        }
    }
    OCRService service;
    const auto text = service.recognizeText(png(image)).result();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("Transparent backdrop"));
}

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
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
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
    test::LogCapture log;
    OCRService service;
    const auto text = service.recognizeText(hugePngHeader()).result();
    log.stop();

    EXPECT_FALSE(text);
    const QStringList messages = log.categorized();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(u"mopsel.clipboard: text recognition skipped"))
        << messages.first().toStdString();
}

TEST(ImageFileReaderDecode, ScalesToThePixelBudgetAndDecodesOnlyDrawingsThatStandAlone)
{
    QImage wide(3000, 2000, QImage::Format_RGB32);
    wide.fill(Qt::white);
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
    EXPECT_EQ(qGray(halved->pixel(1999, 999)), 127);

    // A drawing that names a FIFO would block the decoder for good: it is refused unread.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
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
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ImageFileReader::ReadError::notAnImage);

    const auto drawn = ImageFileReader::decode(
        svg.arg(QStringLiteral("<rect width=\"30\" height=\"20\" fill=\"blue\"/>")).toUtf8());
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), QSize(30, 20));
}
