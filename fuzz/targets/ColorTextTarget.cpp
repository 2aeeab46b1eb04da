// SPDX-License-Identifier: GPL-3.0-or-later
// A copied text as the colour chip and the cards' swatches read it. A colour keeps its
// components in 0...1, and the hexadecimal and rgb texts the chips copy read back as the same
// colour to the byte.
#include "Core/Content/ColorText.h"
#include "FuzzTargets.h"

namespace mopsel::fuzz {

namespace {

bool inUnit(double value)
{
    return value >= 0 && value <= 1;
}

} // namespace

void colorText(const QByteArray &data)
{
    const QString text = QString::fromUtf8(data);
    const std::optional<ColorText::Color> color = ColorText::parse(text);
    if (!color)
        return;
    MOPSEL_FUZZ_CHECK(inUnit(color->red) && inUnit(color->green) && inUnit(color->blue)
                      && inUnit(color->alpha));
    const QString hex = ColorText::hexString(*color);
    const std::optional<ColorText::Color> fromHex = ColorText::parse(hex);
    MOPSEL_FUZZ_CHECK(fromHex.has_value());
    MOPSEL_FUZZ_CHECK(ColorText::hexString(*fromHex) == hex);
    const std::optional<ColorText::Color> fromRgb = ColorText::parse(ColorText::rgbString(*color));
    MOPSEL_FUZZ_CHECK(fromRgb.has_value());
    MOPSEL_FUZZ_CHECK(ColorText::hexString(*fromRgb) == hex);
    const std::optional<ColorText::Color> fromHsl = ColorText::parse(ColorText::hslString(*color));
    MOPSEL_FUZZ_CHECK(fromHsl.has_value());
    (void)color->toQColor();
}

} // namespace mopsel::fuzz
