// SPDX-License-Identifier: GPL-3.0-or-later
// Images made by newLargeImage behave as ordinary QImages whatever memory holds their pixels:
// the same layout, painting, copies that outlive them, and a null image for impossible sizes.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainter>

#include "Services/ImageEditing/LargeImage.h"

namespace mopsel {
namespace {

TEST(LargeImageTest, LaysOutAndPaintsAsAnOrdinaryImage)
{
    struct Case
    {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        { { 4000, 3000 }, QImage::Format_ARGB32_Premultiplied }, // huge pages
        { { 3001, 1201 }, QImage::Format_RGB888 }, // rows padded to 4 bytes
        { { 40, 30 }, QImage::Format_ARGB32_Premultiplied }, // ordinary allocation
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage image = newLargeImage(c.size, c.format);
        ASSERT_FALSE(image.isNull());
        const QImage reference(c.size, c.format);
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(image.bytesPerLine(), reference.bytesPerLine());

        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.fillRect(QRect(QPoint(0, 0), c.size / 2), Qt::red);
        }
        QImage copy = image.copy();
        image = QImage(); // the pixels are let go; the copy keeps its own
        EXPECT_EQ(copy.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(copy.pixelColor(c.size.width() - 1, c.size.height() - 1), QColor(Qt::white));
    }
}

// The crop of the image editor: the same pixels and facts as QImage::copy, clipped to the image.
TEST(LargeImageTest, ACopiedPartEqualsQImagesOwnCopy)
{
    QImage photo(4000, 3000, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    photo.setDotsPerMeterX(5000);
    QImage indexed(40, 30, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgb(255, 0, 0), qRgb(0, 0, 255) });
    indexed.fill(1);
    struct Case
    {
        const char *name;
        const QImage *image;
        QRect rect;
    };
    const Case cases[] = {
        { "inside", &photo, QRect(10, 10, 3980, 2980) },
        { "past the edge", &photo, QRect(3900, -50, 500, 100) },
        { "one pixel", &photo, QRect(7, 9, 1, 1) },
        { "indexed", &indexed, QRect(5, 5, 10, 10) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage copied = copiedIntoLargeImage(*c.image, c.rect);
        const QImage expected = c.image->copy(c.rect.intersected(c.image->rect()));
        EXPECT_EQ(copied, expected);
        EXPECT_EQ(copied.colorSpace(), c.image->colorSpace());
        EXPECT_EQ(copied.dotsPerMeterX(), c.image->dotsPerMeterX());
    }
    EXPECT_TRUE(copiedIntoLargeImage(photo, QRect(5000, 0, 10, 10)).isNull());
}

TEST(LargeImageTest, ImpossibleSizesGiveANullImage)
{
    EXPECT_TRUE(newLargeImage({ 0, 10 }, QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(newLargeImage({ -5, 10 }, QImage::Format_ARGB32).isNull());
    EXPECT_TRUE(newLargeImage({ 10, 10 }, QImage::Format_Invalid).isNull());
    // Rows longer than QImage can address.
    EXPECT_TRUE(newLargeImage({ 1 << 30, 2 }, QImage::Format_ARGB32).isNull());
}

} // namespace
} // namespace mopsel
