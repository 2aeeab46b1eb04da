// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/PanelSurface.h"

#include <QColor>

#include "Core/Model/Color.h"

namespace mopsel::PanelSurface {

namespace {

// Builds the dark and light colour pairs of the panel's surfaces: elevated() makes its pair once
// and keeps it, while wash() thins two opaque greys through withAlpha() on each call.
QColor recessedDark()
{
    return QColor::fromRgbF(0.094f, 0.094f, 0.102f);
}

QColor recessedLight()
{
    return QColor::fromRgbF(0.929f, 0.929f, 0.929f);
}

QColor withAlpha(QColor color, float alpha)
{
    // Works on a copy and replaces only the alpha; red, green and blue stay.
    color.setAlphaF(alpha);
    return color;
}

} // namespace

DynamicColor elevated()
{
    static const DynamicColor color
        = Color::dynamic(QColor::fromRgbF(0.229f, 0.229f, 0.236f), QColor::fromRgbF(1, 1, 1));
    return color;
}

DynamicColor wash()
{
    return Color::dynamic(withAlpha(recessedDark(), 0.1f), withAlpha(recessedLight(), 0.15f));
}

} // namespace mopsel::PanelSurface
