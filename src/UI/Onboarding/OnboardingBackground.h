// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>

namespace mopsel {

class Motion;

// The onboarding window's backdrop: the window colour of the appearance with a warm mesh
// gradient over it at half opacity. The mesh has 3 × 3 points whose middle one drifts slowly,
// moved on every 50 ms while motion is allowed, and drawn once, still, when the desktop asks for
// less motion. The gradient is computed into a small image (an eighth of the widget each way) and
// scaled up smoothly. The animation runs only while the widget is shown. GUI thread only.
class OnboardingBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingBackground)

public:
    static constexpr int rows = 3;
    static constexpr int columns = 3;
    static constexpr int imageDivisor = 8;
    static constexpr double opacity = 0.5;

    struct MeshPoint
    {
        QPointF position; // unit square, x to the right, y downward
        QColor colour; // with its opacity
    };
    using Mesh = std::array<MeshPoint, rows * columns>;

    // The mesh at `t` seconds since 1 January 2001 UTC, row by row.
    static Mesh mesh(double t);
    // The gradient's colour at a point of the unit square: within each of the four patches the
    // point is mapped back to patch coordinates (inverse bilinear) and the corners' premultiplied
    // colours are blended with smoothstep weights. Corners give their own colour exactly.
    static QColor colourAt(const Mesh &mesh, QPointF unit);
    // The gradient sampled at the pixel centres of an image of `size`, premultiplied.
    static QImage meshImage(double t, QSize size);
    // The small image for a widget of `widgetSize`.
    static QSize imageSize(QSize widgetSize);
    // Seconds since 1 January 2001 UTC.
    static double referenceSeconds(const QDateTime &when);

    OnboardingBackground(const Motion *motion, std::chrono::milliseconds interval,
                         QWidget *parent = nullptr);
    ~OnboardingBackground() override;

    bool isAnimating() const { return m_timer.isActive(); }
    // The time the current frame shows.
    double frameTime() const { return m_frameTime; }
    const QImage &frame() const { return m_frame; }
    // Computes the frame for the current time (t = 0 under reduced motion) and repaints.
    void advance();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isMotionReduced() const;
    void updateAnimation();

    const Motion *m_motion;
    QTimer m_timer;
    QImage m_frame;
    double m_frameTime = 0;
};

} // namespace mopsel
