// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include <QStringView>

#include "Core/Model/DynamicColor.h"

namespace mopsel {

// The five neutral tiers of every window's chrome, faintest first: the foreground colour of the
// appearance (black in light, white in dark) at one opacity, the same in both appearances.
// Resolve them with DynamicColors::resolved() where they are drawn. GUI thread only.
namespace ChromeGray {

struct Tier
{
    QStringView name;
    double opacity;
};

inline constexpr std::array<Tier, 5> tiers { {
    { u"sunken", 0.04 },
    { u"divider", 0.06 },
    { u"border", 0.08 },
    { u"interactive", 0.14 },
    { u"emphasis", 0.25 },
} };

DynamicColor sunken();
DynamicColor divider();
DynamicColor border();
DynamicColor interactive();
DynamicColor emphasis();

namespace detail {
// The tier of that exact name; an unknown name gets the opacity of "border".
DynamicColor tier(QStringView name);
} // namespace detail

} // namespace ChromeGray
} // namespace mopsel
