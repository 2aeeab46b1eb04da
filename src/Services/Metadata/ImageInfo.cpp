// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Metadata/ImageInfo.h"

#include <cmath>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include "Core/Content/DecoderGuard.h"
#include "Core/Localization/L10n.h"
#include "Services/Images/ImageFileReader.h"
#include "Services/Metadata/ExifReader.h"

namespace mopsel {

namespace {

// The information readers look at headers and metadata only, so no size bound applies.
constexpr qint64 kAnySize = std::numeric_limits<qint64>::max();
// Shutter speeds are shown as "1/n s"; anything beyond this is no real exposure.
constexpr double kMaxShutterReciprocal = 1e9;
// The factor from pixels per metre to pixels per inch: 2835 × 0.0254 = 72.009, shown as 72.
constexpr double kInchesPerMetre = 0.0254;
// The factor from dots per centimetre to dots per inch: 118 × 2.54 = 299.72, shown as 300.
constexpr double kCentimetresPerInch = 2.54;

// ---- Header readers: resolution and colour model of PNG and JPEG files ----

QByteArray readExactly(QFile &file, qint64 size)
{
    // A short read becomes an empty array, so callers need only one check before they index into
    // the bytes.
    QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// Does no bounds check: the caller must have made sure that four bytes follow `at`.
quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 bigEndian16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// IHDR gives the colour type and bit depth, pHYs the resolution; both come before the pixels.
void readPngHeader(QFile &file, ImageInfo::Properties &properties)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (readExactly(file, 8) != QByteArray(signature, 8))
        return;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. Each branch that
    // goes on must leave the file at the start of the next chunk.
    for (;;) {
        const QByteArray head = readExactly(file, 8);
        if (head.isEmpty())
            return;
        const quint32 length = bigEndian32(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return;
        if (type == "IHDR" && length >= 13) {
            const QByteArray data = readExactly(file, 13);
            if (data.isEmpty())
                return;
            // Width and height fill the first eight bytes; bit depth and colour type follow.
            const int bitDepth = quint8(data.at(8));
            const int colourType = quint8(data.at(9));
            // Types 0 and 4 are grey without and with alpha; the alpha channel is not mentioned in
            // the model.
            const bool grey = colourType == 0 || colourType == 4;
            properties.colorModel = grey ? QStringLiteral("Gray") : QStringLiteral("RGB");
            // A palette image is shown with eight bits per sample whatever its index size.
            properties.depth = colourType == 3 ? 8 : bitDepth;
            // Skips what is left of the chunk and its checksum: for the usual length of 13 that is
            // 4 bytes.
            if (!file.seek(file.pos() + qint64(length) - 13 + 4))
                return;
            continue;
        }
        if (type == "pHYs" && length >= 9) {
            const QByteArray data = readExactly(file, 9);
            if (data.isEmpty())
                return;
            // With any other unit the numbers give only the shape of a pixel, so no resolution is
            // set. The horizontal value stands for both directions.
            if (quint8(data.at(8)) == 1) // pixels per metre
                properties.dpiWidth = bigEndian32(data, 0) * kInchesPerMetre;
            if (!file.seek(file.pos() + qint64(length) - 9 + 4))
                return;
            continue;
        }
        // The length is widened first, as it can use all 32 bits. If it leads past the end of the
        // file, the next read comes back empty and ends the loop.
        if (!file.seek(file.pos() + qint64(length) + 4))
            return;
    }
}

// JFIF's APP0 gives the density, the start-of-frame segment the precision and the components.
void readJpegHeader(QFile &file, ImageInfo::Properties &properties)
{
    if (readExactly(file, 2) != QByteArray("\xff\xd8", 2))
        return;
    for (;;) {
        QByteArray marker = readExactly(file, 2);
        if (marker.isEmpty() || quint8(marker.at(0)) != 0xff)
            return;
        // Fill bytes may stand before a marker.
        while (quint8(marker.at(1)) == 0xff) {
            const QByteArray next = readExactly(file, 1);
            if (next.isEmpty())
                return;
            // Moves on one byte at a time until the code is found: FF FF FF E0 is read as the
            // marker FF E0.
            marker[1] = next.at(0);
        }
        const int code = quint8(marker.at(1));
        if (code == 0xd9 || code == 0xda) // end of image, start of scan
            return;
        if ((code >= 0xd0 && code <= 0xd7) || code == 0x01) // no length
            continue;
        const QByteArray lengthBytes = readExactly(file, 2);
        if (lengthBytes.isEmpty())
            return;
        const int length = bigEndian16(lengthBytes, 0);
        // The length counts its own two bytes. A smaller value would make `next` point backwards.
        if (length < 2)
            return;
        // Fixed before any of the content is read, so the jump at the end of the loop is right
        // however much a branch consumed.
        const qint64 next = file.pos() + length - 2;
        // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
        const bool startOfFrame
            = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
        if (code == 0xe0 && length >= 16) {
            // The name takes five bytes and the version two, then come the unit at 7 and the
            // horizontal density at 8. After a short read `data` is empty and fails the name
            // check, so the indexing stays in range.
            const QByteArray data = readExactly(file, 12);
            if (data.startsWith(QByteArray("JFIF\0", 5))) {
                const int units = quint8(data.at(7));
                const int density = bigEndian16(data, 8);
                if (units == 1)
                    properties.dpiWidth = density;
                else if (units == 2)
                    properties.dpiWidth = density * kCentimetresPerInch;
            }
        } else if (startOfFrame && length >= 8) {
            const QByteArray data = readExactly(file, 6);
            if (data.isEmpty())
                return;
            // Precision is at 0, height and width take the next four bytes, and the number of
            // components is at 5. An unlisted number leaves the colour model unset, and the depth
            // then gets no row.
            properties.depth = quint8(data.at(0));
            switch (quint8(data.at(5))) {
            case 1:
                properties.colorModel = QStringLiteral("Gray");
                break;
            case 3:
                properties.colorModel = QStringLiteral("RGB");
                break;
            case 4:
                properties.colorModel = QStringLiteral("CMYK");
                break;
            default:
                break;
            }
            return;
        }
        if (!file.seek(next))
            return;
    }
}

// The file is handed to the EXIF reader through /proc/self/fd: the descriptor was opened without
// blocking and checked to be a regular file, and reopening it through /proc reaches the same file
// even if the path has been swapped since.
void readExif(const QFile &file, ImageInfo::Properties &properties)
{
    // `file` must stay open during the call, because the path names its descriptor.
    ExifReader::read(QStringLiteral("/proc/self/fd/") + QString::number(file.handle()), properties);
}

} // namespace

// Gathers everything from one open file: Qt's reader gives size and format, the header readers
// resolution and colour, exiv2 the rest. Once Qt recognises the image, trouble in the later steps
// only leaves rows out.
std::optional<ImageInfo> ImageInfo::readFromDisk(const QString &path)
{
    QFile file;
    if (!ImageFileReader::openRegularFile(path, file, kAnySize)
        || !DecoderGuard::pngChunksFit(&file))
        return std::nullopt;
    ImageInfo info;
    Properties properties;
    {
        // The reader works on the same QFile, so its scope ends before the file is rewound and
        // read by hand.
        QImageReader reader(&file);
        if (!reader.canRead())
            return std::nullopt;
        const QSize size = reader.size();
        if (size.isValid()) {
            info.pixelWidth = size.width();
            info.pixelHeight = size.height();
        }
        info.format = QString::fromLatin1(reader.format()).toUpper();
        if (info.format.isEmpty())
            info.format = QFileInfo(path).suffix().toUpper();
    }
    info.fileSize = file.size();
    // Both header readers expect to start at the file's signature, and the steps above may have
    // moved the position.
    if (file.seek(0)) {
        if (info.format == QLatin1String("PNG"))
            readPngHeader(file, properties);
        else if (info.format == QLatin1String("JPEG"))
            readJpegHeader(file, properties);
    }
    readExif(file, properties);
    info.exif = parseEXIF(properties);
    return info;
}

// Uses only the given properties and the interface language, not the file. The order of the add()
// calls is the order of the rows.
QList<ImageInfo::Row> ImageInfo::parseEXIF(const Properties &p)
{
    QList<Row> rows;
    const auto add = [&rows](QString label, QString value) {
        rows.append({ std::move(label), std::move(value) });
    };
    if (p.model) {
        // Avoids naming the maker twice: make "Acme" with model "Acme 100" shows the model alone,
        // with model "Z5" it shows "Acme Z5". The comparison is case-sensitive.
        const bool modelAlone = !p.make || p.model->startsWith(*p.make);
        add(L10n::text({ .en = u"Camera", .zh = u"相機" }),
            modelAlone ? *p.model : *p.make + u' ' + *p.model);
    }
    if (p.lensModel)
        add(L10n::text({ .en = u"Lens", .zh = u"鏡頭" }), *p.lensModel);
    if (p.dateTimeOriginal)
        add(L10n::text({ .en = u"Captured", .zh = u"拍攝時間" }), *p.dateTimeOriginal);
    if (p.fNumber)
        add(L10n::text({ .en = u"Aperture", .zh = u"光圈" }),
            u"ƒ/" + QString::asprintf("%.1f", *p.fNumber));
    if (p.exposureTime && *p.exposureTime > 0) {
        const double t = *p.exposureTime;
        const QString shutter = L10n::text({ .en = u"Shutter", .zh = u"快門" });
        if (t >= 1) {
            add(shutter, QString::asprintf("%.1fs", t));
        } else {
            // A reciprocal that is not finite or absurdly large has no integer to show.
            const double reciprocal = 1.0 / t;
            // 0.004 seconds gives 250 and the text "1/250s". The bound must be checked before
            // llround, which has no defined result for values that do not fit its integer.
            if (std::isfinite(reciprocal) && reciprocal <= kMaxShutterReciprocal)
                add(shutter, u"1/" + QString::number(std::llround(reciprocal)) + u's');
        }
    }
    if (p.isoSpeedRatings && !p.isoSpeedRatings->isEmpty())
        add(QStringLiteral("ISO"), QString::number(p.isoSpeedRatings->first()));
    if (p.focalLength)
        add(L10n::text({ .en = u"Focal Length", .zh = u"焦距" }),
            QString::asprintf("%.0fmm", *p.focalLength));
    // A position needs both numbers. They carry no sign, so the letters tell the hemisphere; a
    // missing letter is shown as N or E.
    if (p.gpsLatitude && p.gpsLongitude) {
        add(QStringLiteral("GPS"),
            QString::asprintf("%.5f", *p.gpsLatitude) + u'°'
                + p.gpsLatitudeRef.value_or(QStringLiteral("N")) + u", "
                + QString::asprintf("%.5f", *p.gpsLongitude) + u'°'
                + p.gpsLongitudeRef.value_or(QStringLiteral("E")));
    }
    if (p.software)
        add(L10n::text({ .en = u"Software", .zh = u"軟體" }), *p.software);
    if (p.dpiWidth && *p.dpiWidth > 0)
        add(QStringLiteral("DPI"), QString::asprintf("%.0f", *p.dpiWidth));
    // Gives "RGB 8-bit", or just "RGB" when the depth is unknown.
    if (p.colorModel) {
        add(L10n::text({ .en = u"Color Space", .zh = u"色彩" }),
            p.depth ? *p.colorModel + u' ' + QString::number(*p.depth) + u"-bit" : *p.colorModel);
    }
    return rows;
}

std::optional<ImageInfo> ImageInfoMemo::load(const QString &path)
{
    // A stored nullopt is still a found entry, so a file that could not be read is not tried
    // again.
    if (const auto it = m_cache.constFind(path); it != m_cache.cend())
        return *it;
    auto info = ImageInfo::readFromDisk(path);
    // The rows are kept with the labels of the language in use at this moment; a later change of
    // language does not alter them.
    m_cache.insert(path, info);
    return info;
}

// Only forgets the entry; the file is read again at the next load(). An unknown path is no error.
void ImageInfoMemo::invalidate(const QString &path)
{
    m_cache.remove(path);
}

void ImageInfoMemo::clear()
{
    m_cache.clear();
}

} // namespace mopsel
