// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include <QPainter>

#include "MarkupTestImages.h"
#include "Services/ImageEditing/MarkupPalette.h"
#include "Services/ImageEditing/MarkupRender.h"

namespace mopsel {
namespace {

using test::markup;

// Checks markup geometry, painting and flattening against numbers worked out by hand. Annotations
// hold their points as fractions of a target size, and the geometry tests compare line widths,
// paths and bounds for a given size without painting anything. The drawing tests paint one
// annotation on a white image, then look at single pixels or compare whole pictures. The
// flattening tests bake a list of annotations over a base image and check the result, the
// untouched base and the outcome under several threads. The ratios seen in the geometry tests also
// explain which pixels the later tests pick.
void expectRect(const std::optional<QRectF> &actual, const QRectF &expected)
{
    // A missing rectangle ends only this helper; the calling test carries on with its next row.
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual->y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual->width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual->height(), expected.height(), 1e-9);
}

TEST(MarkupRenderGeometry, LineWidthFollowsTheLongerSideWithAFloor)
{
    // The raw value of a width is the index into the row: thin, medium, thick. The numbers are
    // 0.004, 0.008 and 0.014 of the longer side, but at least 1.2. For 1000 x 3000 that gives 12,
    // 24 and 42; for 100 x 50 it gives 0.4 and 0.8, both lifted to 1.2, and 1.4, which stands.
    const struct
    {
        QSizeF size;
        std::array<qreal, 3> widths;
    } rows[] = {
        { QSizeF(100, 50), { 1.2, 1.2, 1.4 } },
        { QSizeF(1000, 3000), { 12, 24, 42 } },
        { QSizeF(300, 300), { 1.2, 2.4, 4.2 } },
    };
    for (const auto &row : rows) {
        for (const MarkupWidth width : allMarkupWidths) {
            SCOPED_TRACE(row.size.width());
            SCOPED_TRACE(rawValue(width));
            EXPECT_NEAR(MarkupRender::lineWidth(markup(MarkupTool::pen, {}, width), row.size),
                        row.widths[size_t(rawValue(width))], 1e-9);
        }
    }
}

TEST(MarkupRenderGeometry, TextSizeFollowsTheLongerSideAndFontScaleWithAFloor)
{
    // The sizes are 0.03, 0.045 and 0.065 of the longer side for thin, medium and thick, times the
    // font scale, and at least 9. The floor comes after the scale: thin at 1000 is 30, a scale of
    // 0.25 makes it 7.5, and the result is 9. Thick at 4000 is 260, doubled to 520.
    const struct
    {
        const char *name;
        QSizeF size;
        MarkupWidth width;
        qreal fontScale;
        qreal expected;
    } rows[] = {
        { "thin on a 200x100 canvas", QSizeF(200, 100), MarkupWidth::thin, 1, 9 },
        { "thin in a 4000x3000 image", QSizeF(4000, 3000), MarkupWidth::thin, 1, 120 },
        { "thick, larger", QSizeF(4000, 3000), MarkupWidth::thick, 2, 520 },
        { "medium, smaller", QSizeF(1000, 600), MarkupWidth::medium, 0.4, 18 },
        { "scaled below the floor", QSizeF(1000, 600), MarkupWidth::thin, 0.25, 9 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MarkupAnnotation text
            = markup(MarkupTool::text, { { 0, 0 } }, row.width, 0, QStringLiteral("x"));
        // The helper has no parameter for the font scale, so it is set afterwards.
        text.fontScale = row.fontScale;
        EXPECT_NEAR(MarkupRender::textSize(text, row.size), row.expected, 1e-9);
    }
}

// Lists the path's elements as plain points and drops their kind. This suits straight-sided
// outlines; a curve would put its control points in the list too.
std::vector<QPointF> polygon(const QPainterPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

TEST(MarkupRenderGeometry, ArrowPolygonFollowsTheHeadRules)
{
    const auto arrow = MarkupRender::arrowPath(markup(MarkupTool::arrow, { { 0, 0 }, { 1, 0 } }),
                                               QSizeF(1000, 1000));
    ASSERT_TRUE(arrow.has_value());
    // The outline runs from one side of the tail along the shaft to the head, over the tip and
    // back. The head is 180 long, from x 820 to 1000, and its half width is 0.52 of that, 93.6.
    // The shaft meets it at 0.34 of 93.6, 31.824, and narrows to 0.38 of this at the tail,
    // 12.09312.
    const std::vector<QPointF> expected
        = { { 0, 12.09312 }, { 820, 31.824 },  { 820, 93.6 },   { 1000, 0 },
            { 820, -93.6 },  { 820, -31.824 }, { 0, -12.09312 } };
    const std::vector<QPointF> points = polygon(*arrow);
    // Closing the path may add the start as one more element, so the count may be above seven.
    ASSERT_GE(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].x(), expected[i].x(), 1e-6);
        EXPECT_NEAR(points[i].y(), expected[i].y(), 1e-6);
    }
    // Closed back to the tail.
    EXPECT_NEAR(points.back().x(), 0, 1e-9);
    EXPECT_NEAR(points.back().y(), 12.09312, 1e-6);
    // The bounds are the box of the outline, widened on each side by twice the line width: thin at
    // 1000 is 4 wide, so by 8.
    expectRect(
        MarkupRender::bounds(markup(MarkupTool::arrow, { { 0, 0 }, { 1, 0 } }), QSizeF(1000, 1000)),
        QRectF(-8, -93.6 - 8, 1016, 2 * 93.6 + 16));
}

TEST(MarkupRenderGeometry, ShortArrowHeadTakesNineTenthsOfIt)
{
    // Length 10, thick (line width 14): the lower bound min(9, 36.4) beats the caps (3.8).
    const auto arrow = MarkupRender::arrowPath(
        markup(MarkupTool::arrow, { { 0.5, 0.5 }, { 0.51, 0.5 } }, MarkupWidth::thick),
        QSizeF(1000, 1000));
    ASSERT_TRUE(arrow.has_value());
    const std::vector<QPointF> points = polygon(*arrow);
    // Points 2 and 3 are one outer corner of the head and the tip, in the order of the full
    // polygon above. The arrow runs from x 500 to 510, so a head of 9 starts at 501, and its half
    // width is 0.52 of 9, 4.68.
    EXPECT_NEAR(points[2].x(), 510 - 9, 1e-9);
    EXPECT_NEAR(points[2].y(), 500 + 9 * 0.52, 1e-9);
    EXPECT_NEAR(points[3].x(), 510, 1e-9);
}

TEST(MarkupRenderGeometry, DegenerateShapesHaveNoPathButStillHaveBounds)
{
    const QSizeF size(1000, 1000);
    // The expected bounds are the box around the points, widened by twice the line width but by no
    // less than 12. For the line with a middle point the box spans 100 to 500 across and 100 to
    // 900 down, and 12 on each side gives 88, 88, 424, 824.
    const struct
    {
        const char *name;
        MarkupAnnotation annotation;
        bool hasPath;
        QRectF bounds;
    } rows[] = {
        // Line width 4: twice that is under the 12 minimum padding.
        { "arrow with equal ends", markup(MarkupTool::arrow, { { 0.3, 0.4 }, { 0.3, 0.4 } }), false,
          QRectF(288, 388, 24, 24) },
        // Thick: line width 14, padding 28.
        { "thick arrow with equal ends",
          markup(MarkupTool::arrow, { { 0.3, 0.4 }, { 0.3, 0.4 } }, MarkupWidth::thick), false,
          QRectF(272, 372, 56, 56) },
        { "arrow with one point", markup(MarkupTool::arrow, { { 0.3, 0.4 } }), false,
          QRectF(288, 388, 24, 24) },
        { "one-point pen", markup(MarkupTool::pen, { { 0.5, 0.5 } }, MarkupWidth::thick), true,
          QRectF(472, 472, 56, 56) },
        { "one-point line", markup(MarkupTool::line, { { 0.5, 0.5 } }), false,
          QRectF(488, 488, 24, 24) },
        { "one-point ellipse", markup(MarkupTool::ellipse, { { 0.5, 0.5 } }), false,
          QRectF(488, 488, 24, 24) },
        // Medium: line width 8, padding 16.
        { "one-point rectangle", markup(MarkupTool::rect, { { 0.5, 0.5 } }, MarkupWidth::medium),
          false, QRectF(484, 484, 32, 32) },
        // Points in between count for the hit rectangle though they are not drawn.
        { "line with a middle point",
          markup(MarkupTool::line, { { 0.1, 0.1 }, { 0.5, 0.9 }, { 0.2, 0.2 } }), true,
          QRectF(88, 88, 424, 824) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Path and bounds are checked apart, because a shape too small to draw can still be hit.
        // Only the pen makes a path from a single point.
        EXPECT_EQ(MarkupRender::path(row.annotation, size).has_value(), row.hasPath);
        expectRect(MarkupRender::bounds(row.annotation, size), row.bounds);
    }
    // Without any point there is nothing to place, so even the bounds are absent.
    EXPECT_FALSE(MarkupRender::bounds(markup(MarkupTool::rect, {}), size).has_value());
    EXPECT_FALSE(MarkupRender::path(markup(MarkupTool::pen, {}), size).has_value());
}

TEST(MarkupRenderGeometry, EllipseAndRectangleCornersInEitherOrderGiveOneBox)
{
    // The sides differ, so x and y must each be scaled by their own side: 0.2 of 800 is 160 and
    // 0.3 of 600 is 180, with 320 and 300 left for the extent.
    const QSizeF size(800, 600);
    for (const MarkupTool tool : { MarkupTool::ellipse, MarkupTool::rect }) {
        const auto forward = MarkupRender::path(markup(tool, { { 0.2, 0.3 }, { 0.6, 0.8 } }), size);
        const auto backward
            = MarkupRender::path(markup(tool, { { 0.6, 0.8 }, { 0.2, 0.3 } }), size);
        ASSERT_TRUE(forward && backward);
        EXPECT_EQ(forward->boundingRect(), QRectF(160, 180, 320, 300));
        EXPECT_EQ(backward->boundingRect(), forward->boundingRect());
    }
}

TEST(MarkupRenderGeometry, TextBoundsScaleWithTheTargetAndNeedCharactersAndAPoint)
{
    // Latin and Chinese characters share the line, so the measured layout may span more than one
    // font. Only ratios and loose limits are checked, since exact glyph sizes depend on the fonts
    // installed.
    const MarkupAnnotation text = markup(MarkupTool::text, { { 0.25, 0.5 } }, MarkupWidth::thin, 0,
                                         QStringLiteral("Hello 世界"));
    const auto large = MarkupRender::textBounds(text, QSizeF(4000, 3000));
    const auto half = MarkupRender::textBounds(text, QSizeF(2000, 1500));
    ASSERT_TRUE(large && half);
    // Anchored at the point, 8 around.
    EXPECT_DOUBLE_EQ(large->x(), 1000 - 8);
    EXPECT_DOUBLE_EQ(large->y(), 1500 - 8);
    // One layout at every size: the text itself is exactly twice as large.
    EXPECT_NEAR(large->width() - 16, 2 * (half->width() - 16), 1e-6);
    // The padding of 8 on each side stays the same at every size, so 16 is taken off before the
    // two sizes are compared.
    EXPECT_NEAR(large->height() - 16, 2 * (half->height() - 16), 1e-6);
    // A line of 120-pixel text is about that tall, and these characters wider than that.
    EXPECT_GT(large->height() - 16, 120);
    EXPECT_LT(large->height() - 16, 200);
    EXPECT_GT(large->width() - 16, 5 * 120);
    // The general bounds must hand text over to the text bounds and return the very same
    // rectangle.
    EXPECT_EQ(MarkupRender::bounds(text, QSizeF(4000, 3000)), large);

    const MarkupAnnotation empty = markup(MarkupTool::text, { { 0.25, 0.5 } });
    const MarkupAnnotation pointless
        = markup(MarkupTool::text, {}, MarkupWidth::thin, 0, QStringLiteral("x"));
    // One annotation has a point but no characters, the other has characters but no point. Either
    // lack removes the bounds and the path.
    for (const MarkupAnnotation &none : { empty, pointless }) {
        EXPECT_FALSE(MarkupRender::textBounds(none, QSizeF(400, 300)).has_value());
        EXPECT_FALSE(MarkupRender::bounds(none, QSizeF(400, 300)).has_value());
        EXPECT_FALSE(MarkupRender::path(none, QSizeF(400, 300)).has_value());
    }
    // Bounds of text belong to text annotations only.
    EXPECT_FALSE(MarkupRender::textBounds(
        markup(MarkupTool::rect, { { 0, 0 }, { 1, 1 } }, {}, 0, QStringLiteral("x")),
        QSizeF(400, 300)));
}

QImage white(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

QImage drawn(const MarkupAnnotation &annotation, QSize size)
{
    // The white ground is opaque, so a pixel that nothing touched reads as exactly white.
    QImage image = white(size.width(), size.height());
    QPainter painter(&image);
    MarkupRender::draw(painter, annotation, QSizeF(size));
    return image;
}

TEST(MarkupRenderDraw, OnePointPenIsARoundDotAsWideAsTheLine)
{
    // 1000 x 1000, thick: a dot 14 pixels across at (500, 500).
    const QImage image = drawn(markup(MarkupTool::pen, { { 0.5, 0.5 } }, MarkupWidth::thick, 4),
                               QSize(1000, 1000));
    const QColor blue = MarkupPalette::colors()[4];
    // The radius is 7, so offsets of 5 and 6 from the centre are inside and 9 is outside. The
    // pixel at (506, 506) lies about 9 from the centre along the diagonal, beyond the circle but
    // within the square around it.
    EXPECT_TRUE(test::near(image.pixel(500, 500), blue));
    EXPECT_TRUE(test::near(image.pixel(505, 500), blue));
    EXPECT_TRUE(test::near(image.pixel(500, 494), blue));
    EXPECT_TRUE(test::near(image.pixel(509, 500), Qt::white));
    // Round, not square: the corner of the 14-pixel square stays clear.
    EXPECT_TRUE(test::near(image.pixel(506, 506), Qt::white));
}

TEST(MarkupRenderDraw, LongStrokeLooksLikeOneStrokeThroughEveryPoint)
{
    // A long scribble is painted in pieces; it must cover what the whole stroke covers.
    MarkupAnnotation scribble = markup(MarkupTool::pen, {}, MarkupWidth::thick, 3);
    // The 700 points sweep x from 0.1 to nearly 0.9 while y swings 0.35 around the middle, more
    // than six full waves. On 800 x 500 the line is 11.2 wide.
    for (int i = 0; i < 700; ++i) {
        const qreal t = i / 700.0;
        scribble.points.append(QPointF(0.1 + 0.8 * t, 0.5 + 0.35 * std::sin(t * 40)));
    }
    const QSize size(800, 500);
    const QImage pieces = drawn(scribble, size);
    QImage whole = white(size.width(), size.height());
    {
        // The reference strokes the whole path in one call, with the same colour and width and
        // with round caps and joins, so that a seam between pieces would show as a difference.
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(MarkupPalette::colors()[3], MarkupRender::lineWidth(scribble, QSizeF(size)),
                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(*MarkupRender::path(scribble, QSizeF(size)), pen);
    }
    EXPECT_LT(test::meanDifference(pieces, whole), 0.05);
    // The mean alone could hide a small gap, so pixels that are clearly off, by more than 40 in a
    // channel, are counted too. Fewer than 50 of the 400,000 may be.
    int differing = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            differing += test::near(pieces.pixel(x, y), QColor(whole.pixel(x, y)), 40) ? 0 : 1;
    }
    EXPECT_LT(differing, 50);
}

TEST(MarkupRenderDraw, NothingToShowDrawsNothing)
{
    const QImage blank = white(200, 100);
    // Each row lacks something its tool needs: characters, a point, a length or a second corner.
    const MarkupAnnotation rows[] = {
        markup(MarkupTool::text, { { 0.1, 0.1 } }),
        markup(MarkupTool::text, {}, MarkupWidth::thick, 0, QStringLiteral("lost")),
        markup(MarkupTool::arrow, { { 0.2, 0.2 }, { 0.2, 0.2 } }, MarkupWidth::thick),
        markup(MarkupTool::line, { { 0.5, 0.5 } }, MarkupWidth::thick),
        markup(MarkupTool::ellipse, { { 0.5, 0.5 } }, MarkupWidth::thick),
        markup(MarkupTool::rect, {}, MarkupWidth::thick),
    };
    for (const MarkupAnnotation &annotation : rows) {
        SCOPED_TRACE(rawValue(annotation.tool).toString().toStdString());
        // The comparison is exact, so even one faintly tinted pixel fails.
        EXPECT_EQ(drawn(annotation, QSize(200, 100)), blank);
    }
}

TEST(MarkupRenderFlatten, NoAnnotationsGiveTheVeryBase)
{
    const QImage base = test::photo(320, 200, false);
    const auto flat = MarkupRender::flatten(base, {});
    ASSERT_TRUE(flat.has_value());
    // Equal cache keys and equal data pointers show that the image is shared, not copied.
    // constBits is used because bits would detach the data and make the pointers differ.
    EXPECT_EQ(flat->cacheKey(), base.cacheKey());
    EXPECT_EQ(flat->constBits(), base.constBits());
}

TEST(MarkupRenderFlatten, AnnotationsGoIntoANewImageOfTheBasesSize)
{
    const QImage base = white(401, 299);
    // A deep copy, so that painting into the base's own pixels could not change both images alike.
    const QImage before = base.copy();
    // A thick red rectangle (line width 5.6) and a thick blue arrow along the middle.
    const auto flat = MarkupRender::flatten(
        base,
        { markup(MarkupTool::rect, { { 0.25, 0.25 }, { 0.75, 0.75 } }, MarkupWidth::thick, 0),
          markup(MarkupTool::arrow, { { 0.1, 0.5 }, { 0.9, 0.5 } }, MarkupWidth::thick, 4) });
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->size(), base.size());
    EXPECT_EQ(flat->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NE(flat->cacheKey(), base.cacheKey());
    EXPECT_EQ(base, before);

    const QColor red = MarkupPalette::colors()[0];
    const QColor blue = MarkupPalette::colors()[4];
    // On 401 x 299 the rectangle's edges lie at x 100.25 and 300.75 and at y 74.75 and 224.25, and
    // the stroke reaches 2.8 to either side. At x 100 and 102 a pixel is therefore red, at 95
    // still white. The arrow runs along y 149.5; its head narrows from 37.5 to nothing, so at x
    // 292 it still reaches about 36 from the middle: 30 is inside and 42 is outside.
    const struct
    {
        const char *name;
        QPoint at;
        QColor color;
    } pixels[] = {
        { "left edge of the rectangle", QPoint(100, 100), red },
        { "within its line width", QPoint(102, 100), red },
        { "top edge", QPoint(200, 75), red },
        { "bottom right corner", QPoint(300, 224), red },
        { "outside the stroke", QPoint(95, 100), Qt::white },
        { "inside the rectangle", QPoint(150, 110), Qt::white },
        // The arrow: tip at x 360.8; head 72.16 long, 37.5 half-wide at its base (x 288.6).
        { "just before the tip", QPoint(356, 149), blue },
        { "beyond the tip", QPoint(366, 149), Qt::white },
        { "wide part of the head", QPoint(292, 149 + 30), blue },
        { "beside the head", QPoint(292, 149 + 42), Qt::white },
        { "thin shaft near the tail", QPoint(60, 149), blue },
        { "beside the shaft near the tail", QPoint(60, 149 + 7), Qt::white },
    };
    for (const auto &pixel : pixels) {
        SCOPED_TRACE(pixel.name);
        EXPECT_TRUE(test::near(flat->pixel(pixel.at), pixel.color))
            << std::hex << flat->pixel(pixel.at);
    }
}

TEST(MarkupRenderFlatten, ColourOutsideThePaletteIsDrawnInTheFirstColour)
{
    MarkupAnnotation stray
        = markup(MarkupTool::rect, { { 0.2, 0.2 }, { 0.8, 0.8 } }, MarkupWidth::thick, 12);
    const auto flat = MarkupRender::flatten(white(200, 200), { stray });
    ASSERT_TRUE(flat.has_value());
    // The left edge lies at x 40 and is 2.8 wide, so this pixel is in the stroke.
    EXPECT_TRUE(test::near(flat->pixel(40, 100), MarkupPalette::colors()[0]));
    // A negative index must fall back in the same way as one that is too large, down to an
    // identical image.
    stray.colorIndex = -3;
    EXPECT_EQ(*MarkupRender::flatten(white(200, 200), { stray }), *flat);
}

TEST(MarkupRenderFlatten, EightWorkersBakeIdenticalImages)
{
    const QImage base = test::photo(1200, 900, true);
    const QList<MarkupAnnotation> annotations = test::sampleAnnotations();
    // Baked on this thread before any worker starts, as the picture each of them must match.
    const auto reference = MarkupRender::flatten(base, annotations);
    ASSERT_TRUE(reference.has_value());

    std::array<std::optional<QImage>, 8> results;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < results.size(); ++i) {
        // Each worker gets its own copies, as the editor hands values to its tasks.
        workers.emplace_back([&results, i, base, annotations] {
            // Each worker writes only its own slot, so the array needs no lock. A later round
            // replaces the earlier result, and the last one is compared.
            for (int round = 0; round < 3; ++round)
                results[i] = MarkupRender::flatten(base, annotations);
        });
    }
    // The slots may be read only after the join, and a std::thread destroyed without it would end
    // the program.
    for (std::thread &worker : workers)
        worker.join();
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].has_value());
        EXPECT_EQ(*results[i], *reference);
    }
    // Guards against all nine bakes agreeing only because none of them painted anything.
    EXPECT_NE(*reference, base.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace
} // namespace mopsel
