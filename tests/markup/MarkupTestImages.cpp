// SPDX-License-Identifier: GPL-3.0-or-later
#include "MarkupTestImages.h"

#include <cmath>
#include <cstdlib>

#include <QPainter>
#include <QRadialGradient>

namespace mopsel::test {

// Builds annotations and pictures for the markup tests and measures how close two pictures or
// colours are. The annotation builder fills a value from its parts, and the sample list is made
// with it, so both use points given as fractions of the image. The photo is computed from its size
// and a light or dark choice alone, which makes it the same on each call. The two comparisons
// allow for small rounding and antialiasing differences where an exact match would be too strict.
MarkupAnnotation markup(MarkupTool tool, const QList<QPointF> &points, MarkupWidth width,
                        int colorIndex, const QString &text)
{
    MarkupAnnotation annotation;
    annotation.tool = tool;
    annotation.points = points;
    annotation.width = width;
    annotation.colorIndex = colorIndex;
    annotation.text = text;
    return annotation;
}

QImage photo(int width, int height, bool dark)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, dark ? QColor(20, 24, 40) : QColor(250, 236, 210));
    sky.setColorAt(1, dark ? QColor(52, 40, 30) : QColor(190, 220, 245));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    // The blobs' centres follow width and height separately, but their radius follows the longer
    // side, so they stay round: at 1200 x 900 the first has a radius of 264.
    const qreal side = std::max(width, height);
    const struct
    {
        qreal x, y, r;
        QColor color;
    } blobs[] = {
        { 0.25, 0.35, 0.22, dark ? QColor(90, 60, 40) : QColor(255, 200, 150) },
        { 0.7, 0.6, 0.28, dark ? QColor(30, 70, 80) : QColor(170, 230, 180) },
    };
    for (const auto &blob : blobs) {
        QRadialGradient glow(QPointF(blob.x * width, blob.y * height), blob.r * side);
        glow.setColorAt(0, blob.color);
        // The glow ends in its own colour at alpha 0. Past the radius the gradient keeps that last
        // stop, so filling the whole picture leaves the sky there unchanged.
        QColor clear = blob.color;
        clear.setAlpha(0);
        glow.setColorAt(1, clear);
        painter.fillRect(image.rect(), glow);
    }
    return image;
}

QList<MarkupAnnotation> sampleAnnotations()
{
    QList<MarkupAnnotation> list;
    // The 41 points run from x 0.05 to 0.45 in a sine wave 0.06 high around y 0.15.
    QList<QPointF> wave;
    for (int i = 0; i <= 40; ++i)
        wave.append(QPointF(0.05 + i * 0.01, 0.15 + 0.06 * std::sin(i * 0.3)));
    list.append(markup(MarkupTool::pen, wave, MarkupWidth::medium, 0));
    list.append(markup(MarkupTool::line, { { 0.55, 0.1 }, { 0.95, 0.3 } }, MarkupWidth::thick, 1));
    list.append(markup(MarkupTool::arrow, { { 0.1, 0.9 }, { 0.45, 0.55 } }, MarkupWidth::thick, 4));
    // The first corner is the lower right one, so the list also covers corners given in reverse
    // order.
    list.append(
        markup(MarkupTool::ellipse, { { 0.9, 0.9 }, { 0.6, 0.55 } }, MarkupWidth::medium, 3));
    list.append(markup(MarkupTool::rect, { { 0.5, 0.35 }, { 0.8, 0.5 } }, MarkupWidth::thin, 6));
    list.append(markup(MarkupTool::text, { { 0.1, 0.35 } }, MarkupWidth::thick, 5,
                       QStringLiteral("Mopsel 標註")));
    list.append(markup(MarkupTool::text, { { 0.15, 0.6 } }, MarkupWidth::thin, 2,
                       QStringLiteral("small note")));
    // A pen with a single point, which is drawn as a dot.
    list.append(markup(MarkupTool::pen, { { 0.5, 0.75 } }, MarkupWidth::thick, 0));
    return list;
}

double meanDifference(const QImage &a, const QImage &b)
{
    // Both become unpremultiplied 32-bit images, so each row can be read as QRgb whatever the
    // format was.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Different sizes count as the greatest possible difference, so a test with an upper limit
    // fails and no row is read out of range.
    if (x.size() != y.size())
        return 255;
    double total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            total += std::abs(qRed(p[col]) - qRed(q[col]))
                + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]))
                + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    // Four channels per pixel: one channel off by 100 in a 10 x 10 image gives 100 / 400, or 0.25.
    // The images need at least one pixel.
    return total / (4.0 * x.width() * x.height());
}

bool near(QRgb pixel, const QColor &color, int tolerance)
{
    // The limit is inclusive and holds for each channel alone: with 6, a red of 249 passes for 255
    // and 248 does not.
    return std::abs(qRed(pixel) - color.red()) <= tolerance
        && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace mopsel::test
