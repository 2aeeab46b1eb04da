// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewOverlay/WebLoadingLine.h"

#include <QPainter>

namespace mopsel {

// Draws a thin progress bar from two values, the shown width fraction and the opacity, each moved
// by its own animation and repainted on every step. The setters record the requested state at
// once, while the drawn values follow over time or jump when no animation is wanted or the widget
// is hidden.
WebLoadingLine::WebLoadingLine(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("webLoadingLine"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_progressAnimation.setDuration(200);
    m_progressAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_progressAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_shownProgress = value.toDouble();
                update();
            });
    m_opacityAnimation.setDuration(400);
    m_opacityAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_opacityAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_opacity = value.toDouble();
                update();
            });
}

void WebLoadingLine::setProgress(double progress, bool animated)
{
    // Out-of-range reports are clamped, so 1.2 is kept as 1.
    progress = qBound(0.0, progress, 1.0);
    m_progress = progress;
    m_progressAnimation.stop();
    if (animated && isVisible()) {
        // Starting from what is drawn avoids a jump: a bar caught at 0.5 on its way to 0.8 moves
        // on from 0.5 when 0.9 arrives.
        m_progressAnimation.setStartValue(m_shownProgress);
        m_progressAnimation.setEndValue(progress);
        m_progressAnimation.start();
        return;
    }
    m_shownProgress = progress;
    update();
}

void WebLoadingLine::setLoading(bool loading, bool animated)
{
    // A repeated state leaves a running fade alone. A new line already counts as loading, so a
    // first call with true changes nothing.
    if (loading == m_loading)
        return;
    m_loading = loading;
    setFixedHeight(loading ? kHeight : 0);
    const double target = loading ? 1.0 : 0.0;
    m_opacityAnimation.stop();
    if (animated && isVisible()) {
        m_opacityAnimation.setStartValue(m_opacity);
        m_opacityAnimation.setEndValue(target);
        m_opacityAnimation.start();
        return;
    }
    m_opacity = target;
    update();
}

void WebLoadingLine::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0 || m_shownProgress <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // At a width of 400 and a progress of 0.25 the bar covers 100 pixels.
    painter.fillRect(QRectF(0, 0, width() * m_shownProgress, height()),
                     palette().color(QPalette::Highlight));
}

} // namespace mopsel
