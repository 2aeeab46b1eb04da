// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/ElevatedSurfaceShadow.h"
#include "UI/Shared/PanelSurface.h"

namespace mopsel {
namespace {

// Checks colours that carry a light and a dark value, and the surface shadow that changes with
// them. The helper builds a light or a dark palette, and the widget tests put one after the other
// on a live widget to see that the appearance is read from the palette at the time of use. Colour
// objects stay the same across a switch; what changes is which of their two values is picked.
// Channel values are compared within 1/255, one step of an 8-bit channel.
QPalette paletteOf(Appearance appearance)
{
    QPalette palette;
    const bool dark = appearance == Appearance::dark;
    palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    return palette;
}

TEST(ChromeGrayTiers, EachAccessorHasItsOpacityInBothAppearances)
{
    // The accessors are held as function pointers, so one loop can check every tier in both
    // appearances.
    const struct
    {
        const char *name;
        DynamicColor (*accessor)();
        float opacity;
    } cases[] = {
        { "sunken", ChromeGray::sunken, 0.04f },
        { "divider", ChromeGray::divider, 0.06f },
        { "border", ChromeGray::border, 0.08f },
        { "interactive", ChromeGray::interactive, 0.14f },
        { "emphasis", ChromeGray::emphasis, 0.25f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DynamicColor color = c.accessor();
        const QColor dark = color.resolved(Appearance::dark);
        const QColor light = color.resolved(Appearance::light);
        EXPECT_NEAR(dark.alphaF(), c.opacity, 1.0 / 255);
        EXPECT_NEAR(light.alphaF(), c.opacity, 1.0 / 255);
        // rgb() reports the alpha byte as opaque whatever the colour's opacity, so the mask leaves
        // just red, green and blue. The tiers are pure white or pure black, and their strength
        // lies in the alpha alone.
        EXPECT_EQ(dark.rgb() & 0xFFFFFF, 0xFFFFFFu) << "light foreground in dark";
        EXPECT_EQ(light.rgb() & 0xFFFFFF, 0x000000u) << "dark foreground in light";
    }
}

TEST(ChromeGrayTiers, UnknownOrMiscasedNameGetsTheBorderOpacity)
{
    // Names are matched exactly, case included, and a name that isn't found gives the border tier
    // instead of an invalid or fully transparent colour.
    EXPECT_EQ(ChromeGray::detail::tier(u"nonexistent"), ChromeGray::border());
    EXPECT_EQ(ChromeGray::detail::tier(u"Sunken"), ChromeGray::border());
    EXPECT_EQ(ChromeGray::detail::tier(u""), ChromeGray::border());
    // A known name other than border shows that the lookup really works and doesn't simply return
    // the fallback.
    EXPECT_EQ(ChromeGray::detail::tier(u"emphasis"), ChromeGray::emphasis());
}

TEST(PanelSurfaceColors, ElevatedIsOpaqueAndWashTranslucent)
{
    const DynamicColor elevated = PanelSurface::elevated();
    EXPECT_EQ(elevated.resolved(Appearance::dark).alpha(), 255);
    EXPECT_EQ(elevated.resolved(Appearance::light), QColor(Qt::white));
    // Red and blue are 0.007 apart, more than the tolerance of about 0.004, so a neutral grey in
    // place of the slightly bluish one would fail one of the two checks.
    EXPECT_NEAR(elevated.resolved(Appearance::dark).redF(), 0.229, 1.0 / 255);
    EXPECT_NEAR(elevated.resolved(Appearance::dark).blueF(), 0.236, 1.0 / 255);

    const DynamicColor wash = PanelSurface::wash();
    EXPECT_NEAR(wash.resolved(Appearance::dark).alphaF(), 0.10, 1.0 / 255);
    EXPECT_NEAR(wash.resolved(Appearance::light).alphaF(), 0.15, 1.0 / 255);
    // Green runs the opposite way to the foreground tiers: the wash is dark in the dark appearance
    // and light in the light one.
    EXPECT_NEAR(wash.resolved(Appearance::dark).greenF(), 0.094, 1.0 / 255);
    EXPECT_NEAR(wash.resolved(Appearance::light).greenF(), 0.929, 1.0 / 255);
}

TEST(DynamicColorsResolve, FollowTheWidgetPaletteWithoutRebuilding)
{
    QWidget widget;
    // Taken before the widget has either palette, so the object must hold both values and can't
    // have settled on one.
    const DynamicColor tier = ChromeGray::interactive();
    widget.setPalette(paletteOf(Appearance::light));
    EXPECT_EQ(DynamicColors::appearanceOf(widget), Appearance::light);
    EXPECT_EQ(DynamicColors::resolved(tier, widget), tier.light);

    // The same colour object, drawn after the palette switched, gives the other appearance.
    widget.setPalette(paletteOf(Appearance::dark));
    EXPECT_EQ(DynamicColors::appearanceOf(widget), Appearance::dark);
    EXPECT_EQ(DynamicColors::resolved(tier, widget), tier.dark);
    EXPECT_EQ(DynamicColors::resolved(PanelSurface::elevated(), widget),
              PanelSurface::elevated().dark);
}

TEST(DynamicColorsResolve, FixedColorsAreSrgbAndInvalidOnesFallBackToText)
{
    // The flag means dark. The gold is one fixed colour, so both values of the flag must give the
    // same result, whereas the fill below differs between them.
    const QColor gold = DynamicColors::resolvedColor(DynamicColors::mopselGold(), true);
    EXPECT_EQ(gold.spec(), QColor::Rgb);
    EXPECT_EQ(gold, DynamicColors::resolvedColor(DynamicColors::mopselGold(), false));
    EXPECT_NEAR(gold.redF(), 0.85, 1.0 / 255);

    const DynamicColor fill = DynamicColors::mopselGoldFill();
    EXPECT_NEAR(DynamicColors::resolvedColor(fill, true).redF(), 0.371, 1.0 / 255);
    EXPECT_NEAR(DynamicColors::resolvedColor(fill, false).redF(), 0.962, 1.0 / 255);

    // A colour given in another model comes back as sRGB.
    const DynamicColor hsv = DynamicColor::fixed(QColor::fromHsv(120, 255, 255));
    EXPECT_EQ(DynamicColors::resolvedColor(hsv, false).spec(), QColor::Rgb);
    // Full hue 120 is pure green. QColor's equality also compares the colour model, so an
    // unconverted HSV green would not be equal.
    EXPECT_EQ(DynamicColors::resolvedColor(hsv, false), QColor(0, 255, 0));

    // A default QColor is invalid. It resolves to the text colour of the appearance, white on dark
    // and black on light, so the result can still be drawn.
    const DynamicColor invalid { QColor(), QColor() };
    EXPECT_EQ(DynamicColors::resolvedColor(invalid, true), QColor(Qt::white));
    EXPECT_EQ(DynamicColors::resolvedColor(invalid, false), QColor(Qt::black));
}

TEST(ElevatedSurfaceShadowShape, SwitchesWithThePalette)
{
    QWidget widget;
    widget.setPalette(paletteOf(Appearance::light));
    // The light palette is set before the shadow is made, so the checks below cover the shape it
    // takes at construction. The widget owns its graphics effect, which is why nothing here
    // deletes it.
    auto *shadow = new ElevatedSurfaceShadow(&widget);
    EXPECT_EQ(widget.graphicsEffect(), shadow);
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 3);
    EXPECT_EQ(shadow->offset(), QPointF(0, 1));
    EXPECT_NEAR(shadow->color().alphaF(), 0.08, 1.0 / 255);

    // Nothing is called on the shadow itself; the palette change on the widget has to be enough to
    // update it.
    widget.setPalette(paletteOf(Appearance::dark));
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), 5);
    EXPECT_EQ(shadow->offset(), QPointF(0, 2));
    EXPECT_NEAR(shadow->color().alphaF(), 0.3, 1.0 / 255);
    EXPECT_EQ(shadow->color().rgb() & 0xFFFFFF, 0u);

    widget.setPalette(paletteOf(Appearance::light));
    // Going back to light must restore all three values together, with nothing of the dark shape
    // left over.
    EXPECT_EQ(
        ElevatedSurfaceShadow::Shape({ shadow->color(), shadow->blurRadius(), shadow->offset() }),
        ElevatedSurfaceShadow::shape(Appearance::light));
}

} // namespace
} // namespace mopsel
