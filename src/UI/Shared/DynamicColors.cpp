// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/DynamicColors.h"

#include <QPalette>
#include <QWidget>

#include "Core/Model/Color.h"

namespace mopsel::DynamicColors {

Appearance appearanceOf(const QPalette &palette)
{
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget &widget)
{
    return appearanceOf(widget.palette());
}

QColor resolved(const DynamicColor &color, const QWidget &widget)
{
    return color.resolved(appearanceOf(widget));
}

QColor resolvedColor(const DynamicColor &color, bool inDark)
{
    const Appearance appearance = inDark ? Appearance::dark : Appearance::light;
    const QColor chosen = color.resolved(appearance);
    if (!chosen.isValid())
        return primary(appearance);
    return chosen.toRgb();
}

QColor primary(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
}

DynamicColor primary()
{
    return Color::dynamic(primary(Appearance::dark), primary(Appearance::light));
}

DynamicColor secondaryText()
{
    QColor dark = primary(Appearance::dark);
    dark.setAlphaF(0.55f);
    QColor light = primary(Appearance::light);
    light.setAlphaF(0.5f);
    return Color::dynamic(dark, light);
}

DynamicColor tertiaryText()
{
    QColor dark = primary(Appearance::dark);
    dark.setAlphaF(0.35f);
    QColor light = primary(Appearance::light);
    light.setAlphaF(0.3f);
    return Color::dynamic(dark, light);
}

DynamicColor mopselGold()
{
    static const DynamicColor gold = DynamicColor::fixed(QColor::fromRgbF(0.85f, 0.66f, 0.32f));
    return gold;
}

DynamicColor mopselGoldFill()
{
    static const DynamicColor fill = Color::dynamic(QColor::fromRgbF(0.371f, 0.313f, 0.211f),
                                                    QColor::fromRgbF(0.962f, 0.915f, 0.83f));
    return fill;
}

} // namespace mopsel::DynamicColors
