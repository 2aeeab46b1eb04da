// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

namespace mopsel {

// The appearance a colour is resolved for: our light and dark palettes.
enum class Appearance {
    light,
    dark,
};

// A pair of colours chosen by appearance when drawn. Made by Color::dynamic(); a fixed colour is
// a pair of two equal colours.
struct DynamicColor
{
    QColor dark;
    QColor light;

    // The dark colour for the dark appearance, the light colour for anything else.
    QColor resolved(Appearance appearance) const
    {
        return appearance == Appearance::dark ? dark : light;
    }

    static DynamicColor fixed(const QColor &color) { return { color, color }; }

    bool operator==(const DynamicColor &) const = default;
};

} // namespace mopsel
