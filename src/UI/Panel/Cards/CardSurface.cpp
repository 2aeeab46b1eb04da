// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardSurface.h"

#include "Core/Model/Color.h"

namespace mopsel::CardSurface {

namespace {

// Supplies the paper-and-ink colours as fixed pairs and keeps no state. Each public function hands
// Color::dynamic() the dark appearance's colour first and the light one's second, so swapping the
// two would put light paper on dark cards. Channels and alpha run from 0 to 1.
QColor rgb(float r, float g, float b, float a = 1)
{
    return QColor::fromRgbF(r, g, b, a);
}

QColor white(float level, float a = 1)
{
    return QColor::fromRgbF(level, level, level, a);
}

} // namespace

DynamicColor indexPaper()
{
    return Color::dynamic(rgb(0.165f, 0.161f, 0.145f), rgb(0.984f, 0.976f, 0.957f));
}

DynamicColor indexPhotoMat()
{
    return Color::dynamic(white(0.04f), rgb(0.788f, 0.757f, 0.698f));
}

DynamicColor indexTabInk()
{
    return Color::dynamic(white(1.0f, 0.92f), white(1.0f));
}

DynamicColor indexRule()
{
    // White at 8 percent lightens dark paper a little, while brown at 18 percent darkens light
    // paper.
    return Color::dynamic(white(1.0f, 0.08f), rgb(0.47f, 0.39f, 0.24f, 0.18f));
}

DynamicColor indexInk()
{
    return Color::dynamic(rgb(0.835f, 0.812f, 0.761f), rgb(0.251f, 0.22f, 0.165f));
}

DynamicColor indexInkSecondary()
{
    return Color::dynamic(rgb(0.6f, 0.584f, 0.545f), rgb(0.459f, 0.416f, 0.341f));
}

DynamicColor indexBorder()
{
    return Color::dynamic(rgb(1.0f, 0.976f, 0.925f, 0.1f), rgb(0.235f, 0.176f, 0.078f, 0.14f));
}

DynamicColor indexTabNeutral()
{
    return Color::dynamic(rgb(0.42f, 0.4f, 0.36f), rgb(0.365f, 0.349f, 0.31f));
}

} // namespace mopsel::CardSurface
