// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Decorations/PanelBackground.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/VisualEffectBackground.h"

namespace mopsel {

namespace {

// The backdrop at 45 % of its saturation, as the surface is drawn over coloured desktops.
QColor desaturated(QColor color)
{
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF() * 0.45f, hsl.lightnessF(),
                            hsl.alphaF());
}

} // namespace

PanelBackground::PanelBackground(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("panelBackground"));
}

PanelBackground::~PanelBackground() = default;

void PanelBackground::paint(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    // The backdrop replaces what the window held there, so that its own alpha is what shows:
    // the opaque fill, with or without a compositing manager.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(shape, desaturated(VisualEffectBackground::fillColor(false)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.1f));
    shade.setColorAt(0.5, Qt::transparent);
    shade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.16f));
    painter.fillPath(shape, shade);

    const QRectF line(rect.left() + cornerRadius, rect.top(), rect.width() - 2 * cornerRadius, 1);
    QLinearGradient highlight(line.topLeft(), line.topRight());
    highlight.setColorAt(0, Qt::transparent);
    highlight.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.35f));
    highlight.setColorAt(1, Qt::transparent);
    painter.fillRect(line, highlight);
    painter.restore();
}

void PanelBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

} // namespace mopsel
