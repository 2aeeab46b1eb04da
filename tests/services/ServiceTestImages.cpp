// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceTestImages.h"

#include <algorithm>
#include <random>

#include <QFont>
#include <QPainter>

namespace mopsel::test {

// Computes test pictures from their arguments alone, apart from the font that the text needs. The
// disc picture asks insideAnyDisc about each pixel, so a test that calls the same function agrees
// with it on where a disc ends. Noise comes from a generator made anew in each call.
QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xff, (y * 5 + x * 3) & 0xff, (x ^ y) & 0xff));
    }
    return image;
}

bool insideAnyDisc(const QList<Disc> &discs, int x, int y)
{
    for (const Disc &d : discs) {
        const int dx = x - d.x;
        const int dy = y - d.y;
        // Compares squares, so no root is needed, and the rim counts as inside: with radius 5, an
        // offset of 3 and 4 gives 25 <= 25.
        if (dx * dx + dy * dy <= d.radius * d.radius)
            return true;
    }
    return false;
}

QImage noisyBackgroundWithDiscs(int width, int height, const QList<Disc> &discs)
{
    // A disc pixel draws once and a background pixel three times, so moving a disc also changes
    // the noise after it.
    std::mt19937 random(20261214);
    std::normal_distribution<double> noise(0, 22);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (insideAnyDisc(discs, x, y)) {
                const int jitter = int(noise(random) / 4);
                image.setPixel(x, y, qRgb(std::clamp(200 + jitter, 0, 255), 40, 50));
            } else {
                auto level
                    = [&](int base) { return std::clamp(base + int(noise(random)), 0, 255); };
                image.setPixel(x, y, qRgb(level(120), level(130), level(125)));
            }
        }
    }
    return image;
}

QImage textImage(const QStringList &lines, int pixelSize, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK TC"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline, so at pixel size 20 the lines sit at 40, 80 and 120.
    int y = pixelSize * 2;
    for (const QString &line : lines) {
        painter.drawText(pixelSize, y, line);
        y += pixelSize * 2;
    }
    return image;
}

} // namespace mopsel::test
