// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QStringView>

#include "Core/Model/DynamicColor.h"

namespace mopsel::Color {

// A colour from "#RRGGBB" or "RRGGBB" (either letter case), spaces and tabs around it allowed.
// Anything else, including line breaks around it, three-digit shorthand or a doubled "#",
// gives none. The colour is sRGB with full opacity.
std::optional<QColor> fromHex(QStringView text);

// A colour pair resolved by appearance: `dark` for the dark appearance, `light` otherwise.
DynamicColor dynamic(const QColor &dark, const QColor &light);

// The accent blue used where a colour text does not parse.
QColor blue();

} // namespace mopsel::Color
