// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkPreviewTestImages.h"

#include <sys/stat.h>

#include <algorithm>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>

namespace mopsel::test {

// These helpers make pictures from plain values, encode them in memory, and read sizes and
// permission bits back from bytes or files. Failures are not reported by assertions here: they
// show up as empty bytes, an invalid size, -1 or false, which the calling test must check.
QImage filledImage(QSize size, QColor color)
{
    QImage image(size, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The same seed gives the same pixels, so encoded sizes do not vary between runs.
QImage noiseImage(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

QImage letterboxedImage(QSize size)
{
    QImage image = filledImage(size, Qt::black);
    // Integer division: a height of 360 gives 45, so rows 45 to 314 are bright.
    const int band = size.height() / 8;
    for (int y = band; y < size.height() - band; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line, line + size.width(), qRgb(230, 200, 90));
    }
    return image;
}

QByteArray encodedImage(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QSize imageSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Reads the size through the reader without decoding the pixels.
    return QImageReader(&buffer).size();
}

QSize fileImageSize(const QString &path)
{
    return QImageReader(path).size();
}

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    // -1 cannot equal a real mode, so a missing file fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type bits that st_mode also holds.
    return int(info.st_mode & 07777);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace mopsel::test
