// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/SwitchButton.h"

#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/DynamicColors.h"

namespace mopsel {

namespace {

// Paints a checkable button by hand as a track with a knob, while QAbstractButton keeps the
// checked state and handles clicks and keys. Size hint and painting share these pixel sizes: the
// margin leaves room for the focus ring on each side, which makes the hint 40 × 26.
constexpr int trackWidth = 34;
constexpr int trackHeight = 20;
constexpr int focusMargin = 3;

} // namespace

SwitchButton::SwitchButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchButton::sizeHint() const
{
    return { trackWidth + 2 * focusMargin, trackHeight + 2 * focusMargin };
}

QSize SwitchButton::minimumSizeHint() const
{
    return sizeHint();
}

bool SwitchButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel: at the hinted height the track is 33 × 19 at (3.5, 3.5). A taller
    // widget keeps it centred vertically.
    const QRectF track(focusMargin + 0.5, (height() - trackHeight) / 2.0 + 0.5, trackWidth - 1,
                       trackHeight - 1);
    const qreal radius = track.height() / 2;
    const QPalette &pal = palette();
    const bool inDark = DynamicColors::appearanceOf(pal) == Appearance::dark;

    // Off, the track is the foreground laid thinly over the row, whatever grey the row has:
    // a 3:1 contrast with it, so that the switch shows as more than its knob.
    QColor fill = isChecked()
        ? DynamicColors::resolvedColor(DynamicColors::mopselGold(), inDark)
        : DynamicColors::primary(inDark ? Appearance::dark : Appearance::light);
    if (!isChecked())
        fill.setAlphaF(inDark ? 0.4f : 0.45f);
    // Scales the alpha chosen above: off in dark mode goes from 0.4 to 0.16.
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.4f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    // A gap of 2 on each side leaves a knob of 15, at x 5.5 when off and 19.5 when on.
    const qreal knobSize = track.height() - 4;
    const qreal knobX = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    QColor knob(Qt::white);
    if (!isEnabled())
        knob.setAlphaF(0.7);
    p.setBrush(knob);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawEllipse(QRectF(knobX, track.top() + 2, knobSize, knobSize));

    if (hasFocus()) {
        QPen ring(pal.color(QPalette::Highlight), 2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The 2-pixel ring runs 2 outside the track, from 0.5 to 2.5 at the left, and so stays
        // within focusMargin.
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
}

} // namespace mopsel
