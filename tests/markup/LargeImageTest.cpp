// SPDX-License-Identifier: GPL-3.0-or-later
// Images made by newLargeImage behave as ordinary QImages whatever memory holds their pixels:
// the same layout, painting, copies that outlive them, and a null image for impossible sizes.
#include <gtest/gtest.h>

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
