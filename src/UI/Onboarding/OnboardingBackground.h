// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <vector>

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
// less motion. The gradient is computed into a small image (an eighth of the widget each way),
// laid over the window colour and scaled up smoothly into an opaque image of the widget's size,
// so that a frame costs one small computation and a plain copy. The animation runs only while
// the widget is shown. GUI thread only.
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
    struct Premultiplied
    {
        double r = 0;
        double g = 0;
        double b = 0;
        double a = 0;
    };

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
    // The small image laid at `opacity` over `window` and scaled bilinearly (pixel centres
    // aligned, edges clamped) to `size`: what painting it smoothly over the window colour shows.
    static QImage composed(const QImage &small, QSize size, const QColor &window, double opacity);

    OnboardingBackground(const Motion *motion, std::chrono::milliseconds interval,
                         QWidget *parent = nullptr);
    ~OnboardingBackground() override;

    bool isAnimating() const { return m_timer.isActive(); }
    // The time the current frame shows.
    double frameTime() const { return m_frameTime; }
    const QImage &frame() const { return m_frame; }
    // The frame as it is painted, at the widget's size in device pixels.
    const QImage &composedFrame() const { return m_composed; }
    // Computes the frame for the current time (t = 0 under reduced motion) and repaints, unless
    // it would look as the frame shown.
    void advance();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The premultiplied colours at the pixel centres of an image of `size`, row by row.
    static std::vector<Premultiplied> meshValues(double t, QSize size);
    static QImage imageOf(const std::vector<Premultiplied> &values, QSize size);
    // Three unrounded levels (0 to 255) a pixel: the colours laid over the window colour.
    static std::vector<float> laidOver(const std::vector<Premultiplied> &values,
                                       const QColor &window, double opacity);
    static QImage upscaled(const std::vector<float> &levels, QSize from, QSize to);

    bool isMotionReduced() const;
    void updateAnimation();
    // Shows the frame of time `t` unless it looks as the one shown; `force` shows it anyway.
    void present(double t, bool force);
    void compose();

    const Motion *m_motion;
    QTimer m_timer;
    QImage m_frame;
    QImage m_composed;
    std::vector<float> m_shownLevels;
    double m_frameTime = 0;
};

} // namespace mopsel
