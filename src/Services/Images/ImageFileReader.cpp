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

// Rounded down, so the scaled image keeps within its budget.
QSize scaledBy(QSize size, double factor)
{
    return { std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)) };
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

bool pngChunksFit(QIODevice *device)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    constexpr qint64 signatureBytes = 8;
    if (device->isSequential() || device->peek(signatureBytes) != QByteArrayView(signature))
        return true;
    const qint64 start = device->pos();
    const qint64 end = device->size();
    qint64 at = start + signatureBytes;
    bool fit = true;
    // Each chunk: its length (4 bytes, big-endian), its type (4), its data and a CRC (4).
    // Bytes after the last whole chunk header are left to the decoder.
    while (at + 8 <= end && device->seek(at)) {
        const QByteArray head = device->read(8);
        if (head.size() < 8)
            break;
        const auto byte = [&head](int i) { return quint32(static_cast<unsigned char>(head[i])); };
        const qint64 length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        if (length > end - at - 12) {
            fit = false;
            break;
        }
        if (head.mid(4) == "IEND")
            break;
        at += 12 + length;
    }
    device->seek(start);
    return fit;
}

Result<QSize, ReadError> storedSize(const QString &path)
{
    QFile file;
    if (const auto opened = openRegularFile(path, file); !opened)
        return Unexpected(opened.error());
    if (!pngChunksFit(&file))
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
    if (!pngChunksFit(device))
        return Unexpected(ReadError::notAnImage);
    QImageReader reader(device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    // Qt's SVG decoder reads the files a drawing names (a FIFO among them blocks the worker for
    // good); only drawings that stand on their own are decoded.
    if (reader.format().startsWith("svg") && !SvgGuard::isSelfContained(device->peek(kMaxFileBytes)))
        return Unexpected(ReadError::notAnImage);
    const QSize stored = reader.size();
    if (exceedsAllocationLimit(stored))
        return Unexpected(ReadError::tooManyPixels);
    double factor = 1;
    if (stored.isValid() && !stored.isEmpty()) {
        const int longer = std::max(stored.width(), stored.height());
        if (options.maxPixelSide > 0 && longer > options.maxPixelSide)
            factor = double(options.maxPixelSide) / double(longer);
        const double pixels = double(stored.width()) * double(stored.height());
        if (options.maxPixels > 0 && pixels > double(options.maxPixels))
            factor = std::min(factor, std::sqrt(double(options.maxPixels) / pixels));
    }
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
    if (factor < 1 && !decoderScales) {
        const QSize target = scaledBy(image.size(), factor);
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
