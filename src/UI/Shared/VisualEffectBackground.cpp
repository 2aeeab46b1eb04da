// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/VisualEffectBackground.h"

#include <QPainter>

namespace mopsel {

// Fills its whole rectangle with one colour: setCompositing() stores the state and asks for a
// repaint, and paintEvent() picks the colour from it through fillColor().
VisualEffectBackground::VisualEffectBackground(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

VisualEffectBackground::~VisualEffectBackground() = default;

void VisualEffectBackground::setCompositing(bool compositing)
{
    if (m_compositing == compositing)
        return;
    m_compositing = compositing;
    update();
}

QColor VisualEffectBackground::fillColor(bool compositing)
{
    return QColor(28, 28, 30, compositing ? 235 : 255);
}

void VisualEffectBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Source mode replaces the pixels, alpha included; the default mode would blend an alpha of
    // 235 over them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), fillColor(m_compositing));
}

} // namespace mopsel
