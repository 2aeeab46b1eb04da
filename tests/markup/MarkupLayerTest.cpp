// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <iostream>

#include <QPainter>

#include "MarkupTestImages.h"
#include "Services/ImageEditing/MarkupPalette.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/MarkupLayer.h"

namespace mopsel {
namespace {

using test::markup;

// Paints markup off screen through MarkupLayer::paint and judges the result by its pixels, so no
// window is needed. One test holds the layer against MarkupRender::flatten, the bake into the full
// image; the others use a small helper that paints on white. Annotations are in fractions of the
// picture, which lets one list serve different sizes. The draft and the selected id are optional,
// and this accent colour is handed to paint for the selection outline.
const QColor kAccent(0, 120, 215);

// Starts from plain white, so a pixel of another colour was painted by the layer.
QImage layer(QSize size, const QList<MarkupAnnotation> &annotations,
             const std::optional<MarkupAnnotation> &draft, const std::optional<QUuid> &selected)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    MarkupLayer::paint(painter, QSizeF(size), annotations, draft, selected, kAccent);
    return image;
}

TEST(MarkupLayerCanvas, CanvasPaintingMatchesTheBakedImageScaledDown)
{
    // The canvas shows a 4000 x 3000 image at a quarter of its size; the markup drawn there must
    // look like the markup baked into the full image, text included.
    const QImage base = test::photo(4000, 3000, false);
    const QList<MarkupAnnotation> annotations = test::sampleAnnotations();
    const auto baked = MarkupRender::flatten(base, annotations);
    ASSERT_TRUE(baked.has_value());
    const QSize shown(1000, 750);
    // The photo under the canvas is scaled by the same method, so what differs between the two
    // pictures comes from the markup.
    const QImage bakedShown = baked->scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QImage canvas(shown, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(0, 0),
                          base.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        MarkupLayer::paint(painter, QSizeF(shown), annotations, std::nullopt, std::nullopt,
                           kAccent);
    }
    // The photo without markup guards against an empty pass: if neither painting drew a thing, the
    // canvas would equal this one and the comparison below would fail.
    const QImage plain = base.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = test::meanDifference(canvas, bakedShown);
    // The markup itself changes the picture far more than the two renderings differ.
    EXPECT_GT(test::meanDifference(canvas, plain), 10 * difference);
    EXPECT_LT(difference, 0.2);
    RecordProperty("meanDifference", QString::number(difference).toStdString());
    std::cout << "mean difference per channel: " << difference << '\n';
}

TEST(MarkupLayerCanvas, DraftIsDrawnAboveTheAnnotations)
{
    // At 200 pixels the left edge of this rectangle runs down x 40 from y 40 to 160, and the draft
    // runs along y 100. They cross at (40, 100), while (40, 60) shows the rectangle alone.
    const MarkupAnnotation under
        = markup(MarkupTool::rect, { { 0.2, 0.2 }, { 0.8, 0.8 } }, MarkupWidth::thick, 0);
    const MarkupAnnotation draft
        = markup(MarkupTool::line, { { 0.1, 0.5 }, { 0.9, 0.5 } }, MarkupWidth::thick, 4);
    const QImage image = layer(QSize(200, 200), { under }, draft, std::nullopt);
    // Where the draft crosses the rectangle's left edge, the draft's blue is on top.
    EXPECT_TRUE(test::near(image.pixel(40, 100), MarkupPalette::colors()[4]));
    EXPECT_TRUE(test::near(image.pixel(40, 60), MarkupPalette::colors()[0]));
}

TEST(MarkupLayerCanvas, SelectionOutlineOnlyAroundAnAnnotationOfTheList)
{
    const QSize size(400, 300);
    const MarkupAnnotation shape = markup(MarkupTool::ellipse, { { 0.3, 0.3 }, { 0.6, 0.7 } });
    // A text annotation with no characters has nothing to outline, even when its id is the
    // selected one.
    const MarkupAnnotation blank = markup(MarkupTool::text, { { 0.1, 0.1 } });
    const MarkupAnnotation draft = markup(MarkupTool::line, { { 0.1, 0.9 }, { 0.9, 0.9 } });
    const QList<MarkupAnnotation> list = { shape, blank };
    // The baseline includes the draft, so a difference from it can come only from the selection.
    const QImage none = layer(size, list, draft, std::nullopt);

    const QImage selected = layer(size, list, draft, shape.id);
    EXPECT_NE(selected, none);
    // The outline follows the shape's bounds (12 padding): its left edge at x 108, dashed.
    const QRectF bounds = *MarkupRender::bounds(shape, QSizeF(size));
    // The ellipse starts at 0.3 * 400 = 120, and 12 less is 108, the column scanned below.
    EXPECT_DOUBLE_EQ(bounds.left(), 108);
    int accentPixels = 0;
    int gapPixels = 0;
    // Keeps 8 pixels away from both ends, where the horizontal edges of the outline meet this
    // column.
    for (int y = int(bounds.top()) + 8; y < int(bounds.bottom()) - 8; ++y) {
        const QRgb pixel = selected.pixel(108, y);
        // Dashes and gaps are counted separately, because a solid line would pass the first count
        // and fail the second. The wide tolerances take in blended pixels at the dash ends.
        accentPixels += test::near(pixel, kAccent, 60) ? 1 : 0;
        gapPixels += test::near(pixel, Qt::white, 30) || qGray(pixel) > 235 ? 1 : 0;
    }
    EXPECT_GT(accentPixels, 20);
    EXPECT_GT(gapPixels, 10);
    // A faint accent fill inside the outline.
    const QRgb inside = selected.pixel(180, 150);
    // (180, 150) is the centre of the ellipse, which is white without a selection. The accent has
    // no red, so red is the channel that a faint tint lowers most.
    EXPECT_LT(qRed(inside), 250);
    EXPECT_EQ(none.pixel(180, 150), qRgb(255, 255, 255));

    const struct
    {
        const char *name;
        QUuid id;
    } noOutline[] = {
        { "an id that matches nothing", QUuid::createUuid() },
        { "the draft's id", draft.id },
        { "a text without characters", blank.id },
    };
    for (const auto &row : noOutline) {
        SCOPED_TRACE(row.name);
        // Whole images are compared, so a stray outline anywhere would fail the row. The draft's
        // id counts as unknown because the draft isn't in the list.
        EXPECT_EQ(layer(size, list, draft, row.id), none);
    }
}

} // namespace
} // namespace mopsel
