// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/LargeImage.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <QColorSpace>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace mopsel {

namespace {

// Allocates large pixel buffers in their own anonymous mapping and copies parts of images into
// them. A request of 8 MiB or more on Linux is mapped, advised towards huge pages and wrapped in a
// QImage, which runs unmap once the last image sharing the buffer is gone. Smaller requests, and
// mappings that fail, fall through to an ordinary QImage.
constexpr qsizetype kHugePage = qsizetype(2) << 20;
// Below this the ordinary allocator's pages cost little.
constexpr qsizetype kLargeBytes = qsizetype(8) << 20;

#ifdef Q_OS_LINUX
struct Mapping
{
    void *address;
    size_t length;
};

// Needs the rounded length kept in the Mapping, since the image knows only its own, possibly
// smaller, byte count.
void unmap(void *info)
{
    auto *mapping = static_cast<Mapping *>(info);
    munmap(mapping->address, mapping->length);
    delete mapping;
}
#endif

} // namespace

QImage newLargeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows aligned to 4 bytes, as QImage lays them out.
    const qint64 bytesPerLine = ((qint64(size.width()) * depth + 31) / 32) * 4;
    // For example, 3 pixels at 24 bits are 72 bits: (72 + 31) / 32 is 3 words, so 12 bytes per
    // line.
    const qint64 bytes = bytesPerLine * size.height();
    if (bytesPerLine > std::numeric_limits<int>::max() || bytes <= 0)
        return {};
#ifdef Q_OS_LINUX
    if (bytes >= kLargeBytes) {
        // Rounded up to whole huge pages: 9 MiB becomes 10 MiB.
        const size_t length = size_t((bytes + kHugePage - 1) / kHugePage * kHugePage);
        void *address = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address != MAP_FAILED) {
            // Advice only: without transparent huge pages the mapping is simply ordinary memory.
            madvise(address, length, MADV_HUGEPAGE);
            auto *mapping = new Mapping { address, length };
            QImage image(static_cast<uchar *>(address), size.width(), size.height(),
                         qsizetype(bytesPerLine), format, &unmap, mapping);
            if (!image.isNull())
                return image;
            // A null image has not taken over the mapping, so it is released before the fallback.
            unmap(mapping);
        }
    }
#endif
    return QImage(size, format);
}

QImage copiedIntoLargeImage(const QImage &image, QRect rect)
{
    const QRect part = rect.intersected(image.rect());
    if (part.isEmpty())
        return {};
    const int depth = image.depth();
    // Indexed and sub-byte formats keep QImage's own copy, with its colour table.
    if (depth % 8 != 0 || !image.colorTable().isEmpty())
        return image.copy(part);
    QImage out = newLargeImage(part.size(), image.format());
    if (out.isNull())
        return {};
    const qsizetype bytesPerPixel = depth / 8;
    const qsizetype rowBytes = qsizetype(part.width()) * bytesPerPixel;
    // Row by row, because the two images may differ in bytes per line.
    for (int y = 0; y < part.height(); ++y) {
        std::memcpy(out.scanLine(y),
                    image.constScanLine(part.y() + y) + qsizetype(part.x()) * bytesPerPixel,
                    size_t(rowBytes));
    }
    out.setColorSpace(image.colorSpace());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

} // namespace mopsel
