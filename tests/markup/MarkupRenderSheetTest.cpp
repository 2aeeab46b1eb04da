// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QPainter>

#include "MarkupTestImages.h"
#include "Services/ImageEditing/MarkupPalette.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/CropRectOverlay.h"
#include "UI/OverlayWindow/MarkupLayer.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using test::markup;

constexpr int kPhotoWidth = 900;
constexpr int kPhotoHeight = 640;
const QColor kSheetAccent(0, 120, 215);

// Every tool in the three widths (columns) and the seven colours (one per item), a selected
// shape and a selected text, normalised to a 900 x 640 canvas.
QList<MarkupAnnotation> everyTool(QUuid *selectedShape, QUuid *selectedText)
{
    QList<MarkupAnnotation> list;
    const QSizeF canvas(kPhotoWidth, kPhotoHeight);
    const auto n
        = [&](qreal x, qreal y) { return QPointF(x / canvas.width(), y / canvas.height()); };
    for (int row = 0; row < 6; ++row) {
        const MarkupTool tool = allMarkupTools[size_t(row)];
        for (int column = 0; column < 3; ++column) {
            const MarkupWidth width = allMarkupWidths[size_t(column)];
            for (int colour = 0; colour < MarkupPalette::count; ++colour) {
                const qreal x = 20 + column * 295 + colour * 38;
                const qreal y = 20 + row * 90;
                switch (tool) {
                case MarkupTool::pen: {
                    QList<QPointF> points;
                    for (int i = 0; i <= 12; ++i)
                        points.append(n(x + i * 2.2, y + 25 + ((i % 4) < 2 ? -12 : 12)));
                    list.append(markup(tool, points, width, colour));
                    break;
                }
                case MarkupTool::text:
                    list.append(markup(tool, { n(x, y) }, width, colour, QStringLiteral("Aa")));
                    break;
                default:
                    list.append(markup(tool, { n(x, y + 5), n(x + 28, y + 55) }, width, colour));
                }
            }
        }
    }
    list.append(markup(MarkupTool::rect, { n(40, 565), n(200, 625) }, MarkupWidth::medium, 4));
    *selectedShape = list.last().id;
    list.append(markup(MarkupTool::text, { n(300, 570) }, MarkupWidth::medium, 0,
                       QStringLiteral("Selected 文字")));
    *selectedText = list.last().id;
    list.append(markup(MarkupTool::pen, { n(700, 600) }, MarkupWidth::thick, 3));
    return list;
}

QImage canvasPainting(const QImage &photo, QSize shown, const QList<MarkupAnnotation> &annotations,
                      std::optional<QUuid> selected = std::nullopt)
{
    QImage image(shown, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0),
                      photo.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    MarkupLayer::paint(painter, QSizeF(shown), annotations, std::nullopt, selected, kSheetAccent);
    return image;
}

// Every tool, width and colour on a light and a dark photo, the crop overlay over them, and the
// canvas's painting beside the baked picture. Each colour is drawn on both photos, the overlay
// dims what lies outside the crop and leaves the inside alone, and the bake matches the canvas.
// markup-render-sheet.png is written where screenshots go.
TEST(MarkupRenderSheet, DrawsToolsWidthsColoursCropOverlayAndBake)
{
    QUuid shape;
    QUuid text;
    const QList<MarkupAnnotation> annotations = everyTool(&shape, &text);
    const QSize shown(kPhotoWidth, kPhotoHeight);

    QImage sheet(2 * kPhotoWidth + 30, 3 * kPhotoHeight + 40, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);

    // Row 1: the canvas over a light and a dark photo; shape selected on one, text on the other.
    const QImage onLight
        = canvasPainting(test::photo(900, 640, false), shown, annotations, shape);
    const QImage onDark = canvasPainting(test::photo(900, 640, true), shown, annotations, text);
    for (int i = 0; i < MarkupPalette::count; ++i) {
        EXPECT_GT(test::pixelsNear(onLight, MarkupPalette::color(i), {}, 10), 300) << i;
        EXPECT_GT(test::pixelsNear(onDark, MarkupPalette::color(i), {}, 10), 300) << i;
    }
    painter.drawImage(QPoint(10, 10), onLight);
    painter.drawImage(QPoint(kPhotoWidth + 20, 10), onDark);

    // Row 2: the crop overlay with its thirds and handles over the canvas, on both photos.
    painter.end();
    for (const bool dark : { false, true }) {
        const QPoint cell(dark ? kPhotoWidth + 20 : 10, kPhotoHeight + 20);
        painter.begin(&sheet);
        painter.drawImage(cell, canvasPainting(test::photo(900, 640, dark), shown, annotations));
        painter.end();
        QRectF cropRect = dark ? QRectF(0.05, 0.3, 0.9, 0.4) : QRectF(0.18, 0.12, 0.55, 0.6);
        CropRectOverlay overlay([&] { return cropRect; }, [&](const QRectF &r) { cropRect = r; });
        overlay.resize(shown);
        overlay.setBounds(QRectF(20, 20, kPhotoWidth - 40, kPhotoHeight - 40));
        overlay.render(&sheet, cell, QRegion(), QWidget::DrawChildren);

        // Outside the crop the canvas is dimmed; between its thirds lines it shows as it was.
        const QImage canvas = canvasPainting(test::photo(900, 640, dark), shown, annotations);
        const QPoint outside = dark ? QPoint(5, 630) : QPoint(880, 630);
        const QPoint inside = dark ? QPoint(450, 320) : QPoint(405, 269);
        EXPECT_LT(sheet.pixelColor(cell + outside).lightness(),
                  canvas.pixelColor(outside).lightness() - 15)
            << (dark ? "dark" : "light");
        EXPECT_LE(test::colourDistance(sheet.pixelColor(cell + inside), canvas.pixelColor(inside)),
                  2)
            << (dark ? "dark" : "light");
    }

    // Row 3: the canvas painting of a 4000 x 3000 image shown at 852 x 639, and beside it the
    // same annotations baked into the full image and scaled down to that size.
    painter.begin(&sheet);
    const QImage big = test::photo(4000, 3000, false);
    const auto baked = MarkupRender::flatten(big, annotations);
    ASSERT_TRUE(baked.has_value());
    const QSize fitted(852, 639);
    const QImage onCanvas = canvasPainting(big, fitted, annotations);
    const QImage bakedShown
        = baked->scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The bake draws what the canvas shows: only edges differ between the two scalings.
    const double difference = test::meanDifference(onCanvas, bakedShown);
    EXPECT_LT(difference, 2.0);
    EXPECT_GT(test::meanDifference(onCanvas, big.scaled(fitted).convertToFormat(
                                                 QImage::Format_ARGB32_Premultiplied)),
              difference)
        << "the bake left the annotations out";
    painter.drawImage(QPoint(10, 2 * kPhotoHeight + 30), onCanvas);
    painter.drawImage(QPoint(kPhotoWidth + 20, 2 * kPhotoHeight + 30), bakedShown);
    painter.end();

    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("markup-render-sheet")));
}

} // namespace
} // namespace mopsel
