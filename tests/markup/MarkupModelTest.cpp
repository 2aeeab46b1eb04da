// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Localization/L10n.h"
#include "Services/ImageEditing/MarkupAnnotation.h"
#include "Services/ImageEditing/MarkupPalette.h"

namespace mopsel {
namespace {

// Pins down the plain values behind the markup tools: the raw names and numbers of tools and
// widths, the help texts, the identity of annotations and the palette. Raw values are checked in
// both directions, and unknown ones must give an empty optional instead of a default. The palette
// does the opposite and answers an index outside its table with a fallback. The tests are
// independent except for the interface language, which is global and has to be put back after use.
TEST(MarkupTool, RawValuesAreExactAndInBarOrder)
{
    const QStringView expected[] = { u"pen", u"line", u"arrow", u"ellipse", u"rect", u"text" };
    for (size_t i = 0; i < allMarkupTools.size(); ++i) {
        EXPECT_EQ(rawValue(allMarkupTools[i]), expected[i]);
        EXPECT_EQ(markupToolFromRawValue(expected[i]), allMarkupTools[i]);
    }
    // Matching is exact: another case, a longer word, an empty string and a trailing space are
    // refused, with no trimming.
    for (const QStringView refused : { u"Pen", u"rectangle", u"", u"rect ", u"TEXT" })
        EXPECT_FALSE(markupToolFromRawValue(refused).has_value())
            << refused.toString().toStdString();
    EXPECT_EQ(markupToolFromRawValue(u"rect"), MarkupTool::rect);
}

TEST(MarkupWidth, RawValuesZeroToTwoOnly)
{
    for (int raw = 0; raw < 3; ++raw) {
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(markupWidthFromRawValue(raw).has_value());
        EXPECT_EQ(rawValue(*markupWidthFromRawValue(raw)), raw);
        // The raw number is also the position in allMarkupWidths, so reordering that array would
        // break this.
        EXPECT_EQ(*markupWidthFromRawValue(raw), allMarkupWidths[size_t(raw)]);
    }
    EXPECT_FALSE(markupWidthFromRawValue(3).has_value());
    EXPECT_FALSE(markupWidthFromRawValue(-1).has_value());
}

TEST(MarkupTool, HelpFollowsTheInterfaceLanguage)
{
    struct Row
    {
        MarkupTool tool;
        const char16_t *en;
        const char16_t *zh;
    };
    const Row rows[] = {
        { MarkupTool::pen, u"Pen (freehand)", u"畫筆（自由手繪）" },
        { MarkupTool::line, u"Line", u"直線" },
        { MarkupTool::arrow, u"Arrow", u"箭頭" },
        { MarkupTool::ellipse, u"Ellipse", u"圓框" },
        { MarkupTool::rect, u"Rectangle", u"方框" },
        { MarkupTool::text, u"Text (click image to place)", u"文字（點圖片放置）" },
    };
    // The language outlives this test, so it is saved here and restored after the loop. A failed
    // EXPECT doesn't leave the loop, so the restore is still reached.
    const L10n::Language before = L10n::language();
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.tool).toString().toStdString());
        L10n::setLanguage(L10n::Language::en);
        // The text is looked up at the time of the call, so the same tool answers differently
        // after the switch.
        EXPECT_EQ(help(row.tool), QString::fromUtf16(row.en));
        L10n::setLanguage(L10n::Language::hant);
        EXPECT_EQ(help(row.tool), QString::fromUtf16(row.zh));
    }
    L10n::setLanguage(before);
}

TEST(MarkupAnnotation, EachNewAnnotationHasItsOwnIdAndCopiesKeepIt)
{
    const MarkupAnnotation a;
    const MarkupAnnotation b;
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    // Changing a copy keeps the id, which is how an edited annotation can still be matched to the
    // one it came from.
    MarkupAnnotation moved = a;
    moved.points = { QPointF(0.5, 0.5) };
    EXPECT_EQ(moved.id, a.id);
    EXPECT_EQ(a.fontScale, 1.0);
    EXPECT_TRUE(a.text.isEmpty());
}

// The colour must match exactly, the opacity only nearly: stored in 8 bits, 0.35 becomes 89 / 255,
// about 0.349.
bool isRing(const QColor &color, Qt::GlobalColor base)
{
    const QColor expected(base);
    return color.rgb() == expected.rgb() && std::abs(color.alphaF() - 0.35) < 0.005;
}

TEST(MarkupPalette, RingColorKeepsTheRingVisibleOnEverySwatch)
{
    EXPECT_TRUE(isRing(MarkupPalette::ringColor(-1), Qt::white));
    EXPECT_TRUE(isRing(MarkupPalette::ringColor(7), Qt::white));
    EXPECT_TRUE(isRing(MarkupPalette::ringColor(5), Qt::black)); // white, luminance 1
    EXPECT_TRUE(isRing(MarkupPalette::ringColor(6), Qt::white)); // black, luminance 0

    // Exactly 0.55 is not light enough for the dark ring.
    EXPECT_TRUE(isRing(MarkupPalette::ringColorForLuminance(0.55), Qt::white));
    // nextafter gives the smallest double above 0.55, so the limit is tested as strictly greater.
    EXPECT_TRUE(isRing(MarkupPalette::ringColorForLuminance(std::nextafter(0.55, 1.0)), Qt::black));

    // Our seven colours: the dark ring on orange, yellow, green and white.
    const Qt::GlobalColor rings[]
        = { Qt::white, Qt::black, Qt::black, Qt::black, Qt::white, Qt::black, Qt::white };
    // The expected rings follow the palette's order, so a colour that is moved or replaced needs
    // its entry in the table above changed too.
    for (int i = 0; i < MarkupPalette::count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(isRing(MarkupPalette::ringColor(i), rings[i]))
            << "luminance " << MarkupPalette::luminance(MarkupPalette::colors()[size_t(i)]);
    }
}

TEST(MarkupPalette, IndexOutsideTheTableGivesTheFirstColour)
{
    EXPECT_EQ(MarkupPalette::color(0), MarkupPalette::colors()[0]);
    EXPECT_EQ(MarkupPalette::color(6), QColor(Qt::black));
    EXPECT_EQ(MarkupPalette::color(5), QColor(Qt::white));
    // Valid indexes run from 0 to 6; -1 and 7 are the nearest values outside on either side.
    EXPECT_EQ(MarkupPalette::color(-1), MarkupPalette::colors()[0]);
    EXPECT_EQ(MarkupPalette::color(7), MarkupPalette::colors()[0]);
}

} // namespace
} // namespace mopsel
