// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Images/ImageFileReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QtEndian>

#include "Core/Content/DecoderGuard.h"
#include "Core/Content/SvgGuard.h"

namespace mopsel::ImageFileReader {

namespace {

// Opens without following the caller into a blocking open (FIFOs) and checks the type and the
// size on the descriptor itself. The returned QFile owns the descriptor.
Result<int, ReadError> openRegular(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(ReadError::unreadable);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Unexpected(ReadError::unreadable);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unexpected(ReadError::notARegularFile);
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return Unexpected(ReadError::fileTooLarge);
    }
    return fd;
}

bool exceedsAllocationLimit(QSize size)
{
    if (!size.isValid())
        return false;
    const qint64 bytes = qint64(size.width()) * qint64(size.height()) * 4;
    return bytes > qint64(kAllocationLimitMB) * 1024 * 1024;
}

// The decoder's own limit on what it allocates: the program's, or for a picture with a pixel
// budget that budget at 8 bytes a pixel (16-bit RGBA, the widest layout the decoders make). The
// budget then holds for what a decoder allocates whatever size it named beforehand: GIF's names
// its first frame and decodes its whole screen, which a few bytes can make half a gigabyte.
int allocationLimitMB(const DecodeOptions &options)
{
    if (options.maxDecodedPixels <= 0)
        return kAllocationLimitMB;
    constexpr qint64 mebibyte = 1024 * 1024;
    const qint64 megabytes = (options.maxDecodedPixels * 8 + mebibyte - 1) / mebibyte;
    return int(std::min<qint64>(kAllocationLimitMB, megabytes));
}

// Rounded down, so the scaled image keeps within its budget.
QSize scaledBy(QSize size, double factor)
{
    return { std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)) };
}

// The factor (at most 1) that brings a picture of `size` within the options' side and pixels.
double fitFactor(QSize size, const DecodeOptions &options)
{
    double factor = 1;
    if (!size.isValid() || size.isEmpty())
        return factor;
    const int longer = std::max(size.width(), size.height());
    if (options.maxPixelSide > 0 && longer > options.maxPixelSide)
        factor = double(options.maxPixelSide) / double(longer);
    const double pixels = double(size.width()) * double(size.height());
    if (options.maxPixels > 0 && pixels > double(options.maxPixels))
        factor = std::min(factor, std::sqrt(double(options.maxPixels) / pixels));
    return factor;
}

// Every output pixel is the mean of the source pixels it covers. Qt's smooth scaling would first
// turn the grey pixels into 32-bit ones: half a gigabyte more for a 121-megapixel image.
QImage averagedGray(const QImage &gray, QSize size)
{
    QImage out(size, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    const int width = gray.width();
    const int height = gray.height();
    std::vector<quint32> columnSums(static_cast<size_t>(width));
    for (int oy = 0; oy < size.height(); ++oy) {
        const int y0 = int(qint64(oy) * height / size.height());
        const int y1 = std::max(y0 + 1, int(qint64(oy + 1) * height / size.height()));
        std::fill(columnSums.begin(), columnSums.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const uchar *line = gray.constScanLine(y);
            for (int x = 0; x < width; ++x)
                columnSums[size_t(x)] += line[x];
        }
        uchar *outLine = out.scanLine(oy);
        for (int ox = 0; ox < size.width(); ++ox) {
            const int x0 = int(qint64(ox) * width / size.width());
            const int x1 = std::max(x0 + 1, int(qint64(ox + 1) * width / size.width()));
            quint64 total = 0;
            for (int x = x0; x < x1; ++x)
                total += columnSums[size_t(x)];
            outLine[ox] = uchar(total / (quint64(x1 - x0) * quint64(y1 - y0)));
        }
    }
    return out;
}

} // namespace

QString describe(ReadError error)
{
    switch (error) {
    case ReadError::notARegularFile:
        return QStringLiteral("not a regular file");
    case ReadError::fileTooLarge:
        return QStringLiteral("file larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
    case ReadError::unreadable:
        return QStringLiteral("file cannot be read");
    case ReadError::tooManyPixels:
        return QStringLiteral("image larger than the decoder limit of %1 MB")
            .arg(kAllocationLimitMB);
    case ReadError::notAnImage:
        return QStringLiteral("not a decodable image");
    }
    return {};
}

Result<void, ReadError> openRegularFile(const QString &path, QFile &file, qint64 maxBytes)
{
    const auto fd = openRegular(path, maxBytes);
    if (!fd)
        return Unexpected(fd.error());
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return Unexpected(ReadError::unreadable);
    }
    return {};
}

QHash<QByteArray, QByteArray> pngTexts(const QByteArray &png)
{
    QHash<QByteArray, QByteArray> texts;
    if (!png.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return texts;
    qsizetype at = 8;
    // Each chunk: its length, its type, its data and a CRC; one cut short ends the reading.
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND" || qsizetype(length) > png.size() - at - 12)
            break;
        const QByteArray data = png.mid(at + 8, qsizetype(length));
        const qsizetype nul = data.indexOf('\0');
        if (nul > 0 && type == "tEXt") {
            texts.insert(data.left(nul), data.mid(nul + 1));
        } else if (nul > 0 && type == "iTXt" && nul + 2 < data.size() && data.at(nul + 1) == 0) {
            // Keyword, compression flag (0 here), method, language tag, translated keyword, text.
            const qsizetype language = data.indexOf('\0', nul + 3);
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated >= 0)
                texts.insert(data.left(nul), data.mid(translated + 1));
        }
        at += 12 + qsizetype(length);
    }
    return texts;
}

Result<QSize, ReadError> storedSize(const QString &path)
{
    QFile file;
    if (const auto opened = openRegularFile(path, file); !opened)
        return Unexpected(opened.error());
    if (!DecoderGuard::pngChunksFit(&file))
        return Unexpected(ReadError::notAnImage);
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid())
        return Unexpected(ReadError::notAnImage);
    return size;
}

Result<QByteArray, ReadError> readRegularFile(const QString &path, qint64 maxBytes)
{
    QFile file;
    if (const auto opened = openRegularFile(path, file, maxBytes); !opened)
        return Unexpected(opened.error());
    // Read one byte past the limit: a file that grew after the check is still refused.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Unexpected(ReadError::unreadable);
    if (bytes.size() > maxBytes)
        return Unexpected(ReadError::fileTooLarge);
    return bytes;
}

Result<QImage, ReadError> decode(QIODevice *device, DecodeOptions options)
{
    const int allocationLimit = allocationLimitMB(options);
    if (!DecoderGuard::claimsFit(device, qint64(allocationLimit) * 1024 * 1024))
        return Unexpected(ReadError::notAnImage);
    QImageReader reader(device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimit);
    // Qt's SVG decoder reads the files a drawing names (a FIFO among them blocks the worker for
    // good); only drawings that stand on their own are decoded.
    if (reader.format().startsWith("svg") && !SvgGuard::isSelfContained(device->peek(kMaxFileBytes)))
        return Unexpected(ReadError::notAnImage);
    const QSize stored = reader.size();
    if (exceedsAllocationLimit(stored))
        return Unexpected(ReadError::tooManyPixels);
    const double factor = fitFactor(stored, options);
    // Decoders that scale while they decode (JPEG, SVG) are left to it; the others decode whole
    // and are scaled here. Qt's PNG decoder claims to scale, but decodes whole and then scales
    // the way averagedGray() avoids.
    const bool decoderScales
        = reader.supportsOption(QImageIOHandler::ScaledSize) && reader.format() != "png";
    if (options.maxDecodedPixels > 0) {
        if (!stored.isValid() || stored.isEmpty())
            return Unexpected(ReadError::notAnImage);
        const QSize decodedSize = factor < 1 && decoderScales ? scaledBy(stored, factor) : stored;
        if (qint64(decodedSize.width()) * qint64(decodedSize.height()) > options.maxDecodedPixels)
            return Unexpected(ReadError::tooManyPixels);
    }
    if (factor < 1 && decoderScales)
        reader.setScaledSize(scaledBy(stored, factor));
    QImage image = reader.read();
    if (image.isNull()) {
        return Unexpected(reader.error() == QImageReader::InvalidDataError
                                  && exceedsAllocationLimit(reader.size())
                              ? ReadError::tooManyPixels
                              : ReadError::notAnImage);
    }
    if (options.maxDecodedPixels > 0
        && qint64(image.width()) * qint64(image.height()) > options.maxDecodedPixels)
        return Unexpected(ReadError::tooManyPixels);
    // Scaled here when decoded whole, and also when the decoder could not tell the size before
    // decoding (MNG, ICNS) or did not keep to the size it was asked for.
    if (const double remaining = fitFactor(image.size(), options); remaining < 1) {
        const QSize target = scaledBy(image.size(), remaining);
        image = image.format() == QImage::Format_Grayscale8
            ? averagedGray(image, target)
            : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

Result<QImage, ReadError> decode(const QByteArray &bytes, DecodeOptions options)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return Unexpected(ReadError::unreadable);
    return decode(&buffer, options);
}

Result<QImage, ReadError> decodeFile(const QString &path, DecodeOptions options)
{
    QFile file;
    if (const auto opened = openRegularFile(path, file); !opened)
        return Unexpected(opened.error());
    return decode(&file, options);
}

} // namespace mopsel::ImageFileReader
