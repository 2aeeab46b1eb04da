// SPDX-License-Identifier: GPL-3.0-or-later
// Image facts of real files: EXIF written with the exiv2 command-line tool, resolution and
// colour model from PNG and JPEG headers written by Qt, and the memo of every path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include "Core/Localization/L10n.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Metadata/ImageInfo.h"
#include "services/ServiceImageFiles.h"
#include "services/ServiceTestImages.h"

using namespace Qt::StringLiterals;

namespace mopsel {

// GoogleTest uses this when a comparison fails, so a differing row appears as "ISO: 100" rather
// than as raw bytes.
inline void PrintTo(const ImageInfo::Row &row, std::ostream *os)
{
    *os << row.label.toStdString() << ": " << row.value.toStdString();
}

namespace {

using Rows = QList<ImageInfo::Row>;

// 2835 × 0.0254 is 72.009, so a reader that rounds to whole dots per inch reports 72.
constexpr int dotsPerMetreAt72 = 2835;

class ImageInfoTest : public ::testing::Test
{
protected:
    // Runs anew before each test. English is set here because the expected labels below are
    // English and exifRows() filters by English labels.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The path stays empty when the tool is not found. That is no failure here, since several
        // tests work without it.
        m_exiv2 = QStandardPaths::findExecutable(u"exiv2"_s);
        L10n::setLanguage(L10n::Language::en);
    }

    // Only builds the name inside the temporary directory; nothing is created, so it also serves
    // for files that must be missing.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Qt writes the density into every PNG and JPEG; setPngChunk takes it out again.
    QString write(const QString &name, QImage image, int dotsPerMetre = dotsPerMetreAt72)
    {
        // The image is a copy, so setting its density leaves the caller's picture as it was, and
        // one source image can be written at several densities.
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        const QString file = path(name);
        // QImageWriter takes the format from the file name's suffix, so the name alone decides
        // between PNG, JPEG, TIFF, WEBP and BMP. EXPECT is used because ASSERT cannot return from
        // a function that gives back a value.
        EXPECT_TRUE(QImageWriter(file).write(image)) << qPrintable(file);
        return file;
    }

    // A small JPEG with the given exiv2 modify commands applied ("set Exif.Image.Make Acme").
    QString jpegWith(const QStringList &commands)
    {
        // The counter gives each call its own file (photo-1.jpg, photo-2.jpg), so tags set by one
        // case cannot show up in the next.
        const QString file = write(u"photo-%1.jpg"_s.arg(++m_count), test::patternImage(64, 48));
        if (commands.isEmpty())
            return file;
        QStringList arguments;
        // Each command is joined to its -M as one argument. QProcess starts the program without a
        // shell, so the spaces inside "set Exif.Image.Make Acme" need no quoting.
        for (const QString &command : commands)
            arguments << u"-M"_s + command;
        QProcess exiv2;
        exiv2.start(m_exiv2, arguments << file);
        // Also false when the tool could not be started or takes longer than ten seconds. The file
        // is rewritten in place, so it must not be read before the process ends.
        EXPECT_TRUE(exiv2.waitForFinished(10000));
        EXPECT_EQ(exiv2.exitCode(), 0) << exiv2.readAllStandardError().constData();
        return file;
    }

    // The EXIF rows of the file, without the header rows every JPEG here has.
    Rows exifRows(const QString &file)
    {
        // Reads through the same entry point as the other tests, then drops the two rows that come
        // from the JPEG header. The remaining rows keep their order.
        const auto info = ImageInfo::readFromDisk(file);
        EXPECT_TRUE(info);
        // The expectation above does not stop the function, so a failed read falls back to no rows
        // instead of dereferencing nothing. A case that expects no rows still fails, because the
        // expectation has already been recorded.
        Rows rows = info ? info->exif : Rows();
        rows.removeIf([](const ImageInfo::Row &row) {
            return row.label == u"DPI"_s || row.label == u"Color Space"_s;
        });
        return rows;
    }

    void requireExiv2()
    {
        if (m_exiv2.isEmpty())
            GTEST_SKIP() << "needs the exiv2 tool";
    }

    // A new directory for each test, removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_exiv2;
    int m_count = 0;
};

// Comparing whole lists checks labels, values, order and the absence of further rows at once. The
// tags are set in nearly the order of the rows, but the last two rows come from the JPEG header,
// not from a tag.
TEST_F(ImageInfoTest, PhotoGivesEveryRowInItsOrder)
{
    requireExiv2();
    const QString file = jpegWith({
        u"set Exif.Image.Make Acme"_s,
        u"set Exif.Image.Model Acme X100"_s,
        u"set Exif.Photo.LensModel 23mm F2"_s,
        u"set Exif.Photo.DateTimeOriginal 2024:05:06 07:08:09"_s,
        u"set Exif.Photo.FNumber Rational 18/10"_s,
        u"set Exif.Photo.ExposureTime Rational 1/250"_s,
        u"set Exif.Photo.ISOSpeedRatings Short 100 200"_s,
        u"set Exif.Photo.FocalLength Rational 26/1"_s,
        u"set Exif.GPSInfo.GPSLatitude Rational 25033/1000 0/1 0/1"_s,
        u"set Exif.GPSInfo.GPSLongitude Rational 1215654/10000 0/1 0/1"_s,
        u"set Exif.Image.Software Darkroom 3"_s,
    });
    const auto info = ImageInfo::readFromDisk(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pixelWidth, 64);
    EXPECT_EQ(info->pixelHeight, 48);
    // The size is taken after exiv2 has added its tags, so it must be that of the rewritten file.
    EXPECT_EQ(info->fileSize, QFileInfo(file).size());
    EXPECT_EQ(info->format, u"JPEG"_s);
    // The make is not doubled, because the model already begins with it. 18/10 becomes 1.8, only
    // the first of the two ISO values is shown, and 25033/1000 and 1215654/10000 become 25.033 and
    // 121.5654, printed with five decimals.
    const Rows expected = {
        { u"Camera"_s, u"Acme X100"_s },
        { u"Lens"_s, u"23mm F2"_s },
        { u"Captured"_s, u"2024:05:06 07:08:09"_s },
        { u"Aperture"_s, u"ƒ/1.8"_s },
        { u"Shutter"_s, u"1/250s"_s },
        { u"ISO"_s, u"100"_s },
        { u"Focal Length"_s, u"26mm"_s },
        // No references: north and east are assumed.
        { u"GPS"_s, u"25.03300°N, 121.56540°E"_s },
        { u"Software"_s, u"Darkroom 3"_s },
        { u"DPI"_s, u"72"_s },
        { u"Color Space"_s, u"RGB 8-bit"_s },
    };
    EXPECT_EQ(info->exif, expected);

    // Labels follow the interface language; ISO, GPS and DPI read the same everywhere.
    L10n::setLanguage(L10n::Language::hant);
    // The file is read again rather than relabelled: the rows carry finished label text, made in
    // the language set at the time of reading.
    const auto chinese = ImageInfo::readFromDisk(file);
    // English returns before the assertion, which leaves the test at once when it fails and would
    // otherwise leave Chinese set.
    L10n::setLanguage(L10n::Language::en);
    ASSERT_TRUE(chinese);
    QStringList labels;
    for (const auto &row : chinese->exif)
        labels << row.label;
    EXPECT_EQ(labels,
              (QStringList { u"相機"_s, u"鏡頭"_s, u"拍攝時間"_s, u"光圈"_s, u"快門"_s, u"ISO"_s,
                             u"焦距"_s, u"GPS"_s, u"軟體"_s, u"DPI"_s, u"色彩"_s }));
}

// Each case writes its own JPEG, so a row can only come from the tags listed with it.
TEST_F(ImageInfoTest, CameraAndPositionRules)
{
    requireExiv2();
    // A make is put before a model that does not begin with it, and a make alone gives no row.
    // Degrees, minutes and seconds are summed: 25 + 1/60 + 12/3600 is 25.02, and 121 + 30/60 is
    // 121.5. The letters S and W replace a minus sign. A latitude without a longitude gives no
    // position.
    const struct
    {
        QStringList commands;
        Rows expected;
    } cases[] = {
        { { u"set Exif.Image.Make Acme"_s, u"set Exif.Image.Model Acme X100"_s },
          { { u"Camera"_s, u"Acme X100"_s } } },
        { { u"set Exif.Image.Make Acme"_s, u"set Exif.Image.Model Z7"_s },
          { { u"Camera"_s, u"Acme Z7"_s } } },
        { { u"set Exif.Image.Model Z7"_s }, { { u"Camera"_s, u"Z7"_s } } },
        { { u"set Exif.Image.Make Acme"_s }, {} },
        // A model stored as a number is no text: no row.
        { { u"set Exif.Image.Model Short 7"_s }, {} },
        { { u"set Exif.GPSInfo.GPSLatitude Rational 25/1 1/1 12/1"_s,
            u"set Exif.GPSInfo.GPSLatitudeRef S"_s,
            u"set Exif.GPSInfo.GPSLongitude Rational 121/1 30/1 0/1"_s,
            u"set Exif.GPSInfo.GPSLongitudeRef W"_s },
          { { u"GPS"_s, u"25.02000°S, 121.50000°W"_s } } },
        { { u"set Exif.GPSInfo.GPSLatitude Rational 25/1 0/1 0/1"_s }, {} },
        { {}, {} },
    };
    // The last case has no commands, so jpegWith() returns the plain JPEG without starting the
    // tool, and only the filtered header rows exist.
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.commands.join(u"; ")));
        EXPECT_EQ(exifRows(jpegWith(c.commands)), c.expected);
    }
}

// Below one second the time is shown as a rounded reciprocal, from one second on with one decimal.
TEST_F(ImageInfoTest, ShutterSpeeds)
{
    requireExiv2();
    // 3/10 has the reciprocal 3.33 and reads 1/3s, the same text as an exact 1/3. Zero, a negative
    // time and a zero denominator have no usable value. The last entry is a valid fraction, but
    // its reciprocal of about 4.29 × 10^9 is over the limit of 10^9.
    const struct
    {
        const char *stored;
        // Empty means that the row is absent, not that it has an empty value.
        std::optional<QString> shutter;
    } cases[] = {
        { "Rational 1/250", u"1/250s"_s }, // 0.004
        { "Rational 3/10", u"1/3s"_s },
        { "Rational 2/1", u"2.0s"_s },
        { "Rational 1/1", u"1.0s"_s },
        { "Rational 1/3", u"1/3s"_s },
        { "Rational 2/5", u"1/3s"_s }, // 2.5 rounds away from zero
        { "Rational 0/1", std::nullopt },
        { "SRational -1/250", std::nullopt },
        { "Rational 1/0", std::nullopt },
        { "Rational 1/4294967295", std::nullopt }, // beyond any real shutter
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        const Rows rows = exifRows(
            jpegWith({ u"set Exif.Photo.ExposureTime "_s + QString::fromLatin1(c.stored) }));
        if (c.shutter)
            EXPECT_EQ(rows, (Rows { { u"Shutter"_s, *c.shutter } }));
        else
            EXPECT_TRUE(rows.isEmpty());
    }
    // Times no file can hold: the reciprocal must be a finite integer up to 10^9.
    const struct
    {
        double seconds;
        std::optional<QString> shutter;
    } computed[]
        = { { 1e-12, std::nullopt }, { 1e-9, u"1/1000000000s"_s }, { 5e-324, std::nullopt } };
    // 1e-9 sits exactly on the limit and is still shown, while 1e-12 is a thousand times beyond
    // it. 5e-324 is the smallest positive double, and its reciprocal overflows to infinity, which
    // must be caught before any conversion to an integer.
    for (const auto &c : computed) {
        // Properties is filled by hand and given straight to parseEXIF(), so neither a file nor
        // the tool is involved. With only the exposure time set, no header rows need filtering.
        ImageInfo::Properties properties;
        properties.exposureTime = c.seconds;
        const Rows rows = ImageInfo::parseEXIF(properties);
        if (c.shutter)
            EXPECT_EQ(rows, (Rows { { u"Shutter"_s, *c.shutter } })) << c.seconds;
        else
            EXPECT_TRUE(rows.isEmpty()) << c.seconds;
    }
}

TEST_F(ImageInfoTest, IsoIsTheFirstOfItsList)
{
    requireExiv2();
    EXPECT_EQ(exifRows(jpegWith({ u"set Exif.Photo.ISOSpeedRatings Short 100 200"_s })),
              (Rows { { u"ISO"_s, u"100"_s } }));
    EXPECT_EQ(exifRows(jpegWith({ u"set Exif.Photo.ISOSpeedRatings Short 3200"_s })),
              (Rows { { u"ISO"_s, u"3200"_s } }));
    ImageInfo::Properties empty;
    // A list without entries has no first value to show, so it must give no row.
    empty.isoSpeedRatings = QList<qint64>();
    EXPECT_TRUE(ImageInfo::parseEXIF(empty).isEmpty());
}

TEST_F(ImageInfoTest, HeadersGiveResolutionAndColourSpace)
{
    // One picture in three pixel formats, so that the colour row can differ only through the
    // stored model and depth. The 64-bit format has four channels of 16 bits; the row names the
    // depth of one channel and does not mention alpha.
    QImage rgb = test::patternImage(40, 30);
    QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    QImage deep = rgb.convertToFormat(QImage::Format_RGBA64);
    const QString noDensity = write(u"no-density.png"_s, rgb);
    // The chunk is edited in the finished file, so both special PNGs are prepared before the table
    // is built.
    test::setPngChunk(noDensity, "pHYs", std::nullopt);
    const QString zeroDensity = write(u"zero-density.png"_s, rgb);
    // A pHYs chunk holds two four-byte densities and a unit byte, where 1 means per metre. Here
    // the chunk is present and well formed, but its density of zero must give no DPI row rather
    // than "0".
    test::setPngChunk(zeroDensity, "pHYs", QByteArray(8, '\0') + '\x01');
    // 11811 dots per metre × 0.0254 rounds to 300. TIFF, WEBP and BMP get the same density from
    // write(), yet no rows are expected for them: their size and format are reported, but not
    // their resolution or colour model.
    const struct
    {
        QString file;
        QString format;
        Rows rows;
    } cases[] = {
        { write(u"plain.png"_s, rgb),
          u"PNG"_s,
          { { u"DPI"_s, u"72"_s }, { u"Color Space"_s, u"RGB 8-bit"_s } } },
        { noDensity, u"PNG"_s, { { u"Color Space"_s, u"RGB 8-bit"_s } } },
        { zeroDensity, u"PNG"_s, { { u"Color Space"_s, u"RGB 8-bit"_s } } },
        { write(u"grey.png"_s, grey),
          u"PNG"_s,
          { { u"DPI"_s, u"72"_s }, { u"Color Space"_s, u"Gray 8-bit"_s } } },
        { write(u"deep.png"_s, deep),
          u"PNG"_s,
          { { u"DPI"_s, u"72"_s }, { u"Color Space"_s, u"RGB 16-bit"_s } } },
        { write(u"photo.jpg"_s, rgb),
          u"JPEG"_s,
          { { u"DPI"_s, u"72"_s }, { u"Color Space"_s, u"RGB 8-bit"_s } } },
        { write(u"dense.jpg"_s, rgb, 11811),
          u"JPEG"_s,
          { { u"DPI"_s, u"300"_s }, { u"Color Space"_s, u"RGB 8-bit"_s } } },
        { write(u"grey.jpg"_s, grey),
          u"JPEG"_s,
          { { u"DPI"_s, u"72"_s }, { u"Color Space"_s, u"Gray 8-bit"_s } } },
        { write(u"scan.tiff"_s, rgb), u"TIFF"_s, {} },
        { write(u"web.webp"_s, rgb), u"WEBP"_s, {} },
        { write(u"old.bmp"_s, rgb), u"BMP"_s, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(QFileInfo(c.file).fileName()));
        const auto info = ImageInfo::readFromDisk(c.file);
        // An assertion, because the result is dereferenced on the next lines.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->pixelWidth, 40);
        EXPECT_EQ(info->pixelHeight, 30);
        EXPECT_EQ(info->fileSize, QFileInfo(c.file).size());
        EXPECT_EQ(info->format, c.format);
        EXPECT_EQ(info->exif, c.rows);
    }

    // Only the header is read: a file declaring 30,000 × 30,000 pixels is described, not decoded.
    const QString huge = path(u"huge.png"_s);
    // At four bytes a pixel this would need 3.6 GB if it were decoded.
    test::writePngDeclaring(huge, 30000, 30000);
    const auto hugeInfo = ImageInfo::readFromDisk(huge);
    ASSERT_TRUE(hugeInfo);
    EXPECT_EQ(hugeInfo->pixelWidth, 30000);
    EXPECT_EQ(hugeInfo->format, u"PNG"_s);
}

TEST_F(ImageInfoTest, NoImageGivesNothingAndTheMemoKeepsAnswersUntilInvalidated)
{
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that does not check the file type first would hang the test.
    const QString fifo = path(u"pipe.jpg"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString text = path(u"notes.png"_s);
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain words, no picture");
    }
    // /dev/zero opens but never ends, the text file has a misleading suffix, and the last two are
    // a directory and a name without a file. Each must give an empty result.
    for (const QString &file : { fifo, u"/dev/zero"_s, text, m_dir.path(), path(u"none.png"_s) })
        EXPECT_FALSE(ImageInfo::readFromDisk(file)) << qPrintable(file);

    // The memo is keyed by path and does not notice changes on disk. Whoever changes a file has to
    // call invalidate() before load() looks at it again.
    ImageInfoMemo memo;
    const QString later = path(u"later.png"_s);
    EXPECT_FALSE(memo.load(later));
    write(u"later.png"_s, test::patternImage(20, 10));
    EXPECT_FALSE(memo.load(later)); // the failure is remembered
    memo.invalidate(later);
    // Dropping the remembered failure makes the next load() read the file that has existed since
    // the write above.
    ASSERT_TRUE(memo.load(later));
    EXPECT_EQ(memo.load(later)->pixelWidth, 20);

    // The file is rewritten by an image edit: the old facts stand until the store invalidates.
    write(u"later.png"_s, test::patternImage(30, 15));
    // 20 is the width before the rewrite; the file on disk is already 30 pixels wide.
    EXPECT_EQ(memo.load(later)->pixelWidth, 20);
    memo.invalidate(later);
    EXPECT_EQ(memo.load(later)->pixelWidth, 30);
    EXPECT_EQ(memo.load(later)->fileSize, QFileInfo(later).size());
}

// libpng reserves and clears the length a chunk claims before reading it: a PNG of a few
// hundred bytes whose text chunk claims 1.9 GB took that much memory and seconds to read. A PNG
// with a chunk that claims more than the file holds is no image; one whose chunks fit reads, with
// bytes after its end or not.
TEST_F(ImageInfoTest, APngWhoseChunkClaimsMoreThanTheFileHoldsIsNoImage)
{
    // The intact PNG that the cases are derived from. The buffer writes into this array, and its
    // scope ends before the bytes are used.
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(test::patternImage(8, 6).save(&buffer, "PNG"));
    }
    // A chunk after the header (signature 8 bytes, IHDR 25) or before IEND (the last 12 bytes)
    // with `claimed` as its length.
    const auto withChunk = [&png](bool afterHeader, const QByteArray &type, quint32 claimed) {
        // The length is given because the literal contains zero bytes, at which it would otherwise
        // be cut.
        const QByteArray data("MM\0*\0\0\0\x08", 8);
        // The CRC that PNG prescribes, worked out bit by bit over type and data but not over the
        // length. It is therefore correct in every case, and only the claimed length can make the
        // file unacceptable.
        quint32 crc = 0xffffffffu;
        for (const char byte : QByteArray(type + data)) {
            crc ^= quint8(byte);
            // The subtraction gives a mask of all ones when the lowest bit is set and zero
            // otherwise, so the polynomial is applied without a branch.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        QByteArray chunk(4, '\0');
        // The claim is written independently of the data, which is always eight bytes long. Only a
        // claim of 8 is true.
        qToBigEndian(claimed, chunk.data());
        chunk += type + data + QByteArray(4, '\0');
        qToBigEndian(~crc, chunk.data() + chunk.size() - 4);
        QByteArray bytes = png;
        // 33 is 8 + 25, the first byte after IHDR. The other place is just before the 12 bytes of
        // IEND, where a check that stops at the pixels would never arrive.
        bytes.insert(afterHeader ? 33 : png.size() - 12, chunk);
        return bytes;
    };
    // 0x72000000 is 1,912,602,624 bytes and 0x10000 is 65,536. The second is a modest amount but
    // still more than this tiny file holds, so the claim is measured against the file and not
    // against a fixed limit.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool isImage;
    } cases[] = {
        { "text claiming 1.9 GB before the pixels", withChunk(true, "tEXt", 0x72000000u), false },
        { "text after the pixels claiming 64 KB", withChunk(false, "tEXt", 0x10000u), false },
        { "EXIF of its true length", withChunk(true, "eXIf", 8), true },
        { "bytes after the end", png + "\x01\x02\x03", true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + u".png"_s);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.bytes);
        }
        // Facts, stored size and decoding must agree on what counts as an image. The first two
        // read the file, the last takes the bytes directly.
        EXPECT_EQ(ImageInfo::readFromDisk(file).has_value(), c.isImage);
        EXPECT_EQ(ImageFileReader::storedSize(file).has_value(), c.isImage);
        EXPECT_EQ(ImageFileReader::decode(c.bytes).has_value(), c.isImage);
    }
}

} // namespace
} // namespace mopsel
