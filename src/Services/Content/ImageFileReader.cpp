// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Content/ImageFileReader.h"

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include "Core/Content/SvgGuard.h"

namespace mopsel::ImageFileReader {

namespace {

// Opens without following the caller into a blocking open (FIFOs) and checks the type and the
// size on the descriptor itself. The returned QFile owns the descriptor.
Result<int, ReadError> openRegular(const QString &path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    // Links are followed, so the checks below apply to the target. O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(ReadError::unreadable);
    struct stat st
    {
    };
    // The descriptor is a bare number with no owner: each refusal from here on closes it, and
    // after a success the caller has to.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Unexpected(ReadError::unreadable);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unexpected(ReadError::notARegularFile);
    }
    // A file of exactly maxBytes passes.
    if (st.st_size > maxBytes) {
        ::close(fd);
        return Unexpected(ReadError::fileTooLarge);
    }
    return fd;
}

bool exceedsAllocationLimit(QSize size)
{
    // An unknown size is let through; the limit set on the reader then applies while decoding.
    if (!size.isValid())
        return false;
    // Four bytes a pixel, counted in 64 bits: 50000 x 50000 needs 10,000,000,000 bytes, which
    // would overflow an int.
    const qint64 bytes = qint64(size.width()) * qint64(size.height()) * 4;
    return bytes > qint64(kAllocationLimitMB) * 1024 * 1024;
}

} // namespace

QString describe(ReadError error)
{
    // Without a default case the compiler can warn when a new ReadError has no text; the empty
    // string after the switch covers values outside the enum.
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

Result<QByteArray, ReadError> readRegularFile(const QString &path, qint64 maxBytes)
{
    const auto fd = openRegular(path, maxBytes);
    if (!fd)
        return Unexpected(fd.error());
    QFile file;
    // AutoCloseHandle makes the QFile close the descriptor once it is open. When open fails, that
    // is still this function's job.
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return Unexpected(ReadError::unreadable);
    }
    // Read one byte past the limit: a file that grew after the check is still refused.
    QByteArray bytes = file.read(maxBytes + 1);
    // Checked before the size, since a failed read can return fewer bytes and would pass for a
    // short file. An empty file is a success with no bytes.
    if (file.error() != QFileDevice::NoError)
        return Unexpected(ReadError::unreadable);
    // With a limit of 100 the read asks for 101 bytes, and getting all of them proves the file is
    // too large.
    if (bytes.size() > maxBytes)
        return Unexpected(ReadError::fileTooLarge);
    return bytes;
}

Result<QImage, ReadError> decode(QIODevice *device, DecodeOptions options)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    // Qt's SVG decoder reads the files a drawing names (a FIFO among them blocks the worker for
    // good); only drawings that stand on their own are decoded.
    if (reader.format().startsWith("svg") && !SvgGuard::isSelfContained(device->peek(kMaxFileBytes)))
        return Unexpected(ReadError::notAnImage);
    // The size as stored, before the orientation is applied. One factor serves both sides, so a
    // quarter turn does not upset the limits.
    const QSize stored = reader.size();
    // The full size counts even when a small result is asked for.
    if (exceedsAllocationLimit(stored))
        return Unexpected(ReadError::tooManyPixels);
    // When the format does not tell its size in advance, no scaling is set and the image comes
    // back as decoded.
    if (stored.isValid() && !stored.isEmpty()) {
        double factor = 1;
        const int longer = std::max(stored.width(), stored.height());
        if (options.maxPixelSide > 0 && longer > options.maxPixelSide)
            factor = double(options.maxPixelSide) / double(longer);
        const double pixels = double(stored.width()) * double(stored.height());
        // The square root spreads the cut over both sides, and the tighter limit wins. For 4000 x
        // 3000 with maxPixelSide 2000 the factor is 0.5; with maxPixels 1,000,000 it drops to
        // about 0.2887, giving 1154 x 866, or 999,364 pixels. A limit of 0 is off, and a very thin
        // image keeps at least one pixel a side.
        if (options.maxPixels > 0 && pixels > double(options.maxPixels))
            factor = std::min(factor, std::sqrt(double(options.maxPixels) / pixels));
        // Rounded down, so the scaled image keeps within the budget.
        if (factor < 1)
            reader.setScaledSize(QSize(std::max(1, int(stored.width() * factor)),
                                       std::max(1, int(stored.height() * factor))));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        // The reader can report an image over its limit as invalid data, as it does a damaged one;
        // the size tells the two apart.
        return Unexpected(reader.error() == QImageReader::InvalidDataError
                                  && exceedsAllocationLimit(reader.size())
                              ? ReadError::tooManyPixels
                              : ReadError::notAnImage);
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
    // Decodes from the open file instead of going through readRegularFile, so the compressed bytes
    // are not first gathered in one array.
    const auto fd = openRegular(path, kMaxFileBytes);
    if (!fd)
        return Unexpected(fd.error());
    QFile file;
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return Unexpected(ReadError::unreadable);
    }
    // The reader takes its data from the file as it decodes, so the file has to stay open until
    // this returns.
    return decode(&file, options);
}

} // namespace mopsel::ImageFileReader
