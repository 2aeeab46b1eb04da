// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/ChromeGray.h"

#include "Core/Model/Color.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel::ChromeGray {

namespace detail {

// Makes a tier by searching the table for its name, then gives the dark and light foreground
// colours that one opacity and pairs them. The public functions just pass their own name here, so
// it must match a table row exactly; a misspelt one would silently come out at 0.08.
DynamicColor tier(QStringView name)
{
    double opacity = 0.08;
    for (const Tier &row : tiers) {
        if (row.name == name) {
            opacity = row.opacity;
            break;
        }
    }
    QColor dark = DynamicColors::primary(Appearance::dark);
    QColor light = DynamicColors::primary(Appearance::light);
    dark.setAlphaF(float(opacity));
    light.setAlphaF(float(opacity));
    return Color::dynamic(dark, light);
}

} // namespace detail

DynamicColor sunken()
{
    return detail::tier(u"sunken");
}

DynamicColor divider()
{
    return detail::tier(u"divider");
}

DynamicColor border()
{
    return detail::tier(u"border");
}

DynamicColor interactive()
{
    return detail::tier(u"interactive");
}

DynamicColor emphasis()
{
    return detail::tier(u"emphasis");
}

} // namespace mopsel::ChromeGray
