// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QVariantAnimation>
#include <QWidget>

namespace mopsel {

class GridScrollProgress;

// The card grid's own thin scroll indicator, drawn over its trailing edge in place of scroll
// bars: a capsule track in the divider grey and a gold thumb whose length is the visible share of
// the content (never shorter than the minimum) and whose place is the scroll fraction. Nothing is
// drawn while the whole content is visible. It fades to 0.3 while the model is dimmed (over 0.25 s
// while motion is on). Clicks and drags pass through it to the grid, and accessibility tools do
// not see it.
//
// Made by the grid over its model, which must outlive it. GUI thread only.
class GridPageIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridPageIndicator)

public:
    static constexpr qreal dimmedOpacity = 0.3;
    // Room around the track for the thumb's glow.
    static constexpr int glowMargin = 3;

    struct Thumb
    {
        qreal length = 0;
        // From the track's top.
        qreal offset = 0;
    };

    // `motionOn` answers whether dimming animates now; unset: it never does.
    GridPageIndicator(GridScrollProgress &progress, qreal trackHeight, qreal trackWidth,
                      qreal minThumb, std::function<bool()> motionOn, QWidget *parent = nullptr);
    ~GridPageIndicator() override;

    // The thumb for a visible share and a fraction on a track; none while nothing is drawn.
    static std::optional<Thumb> thumb(qreal visibleRatio, qreal fraction, qreal trackHeight,
                                      qreal minThumb);
    std::optional<Thumb> thumb() const;
    // The opacity the indicator is drawn at now.
    qreal drawnOpacity() const { return m_opacity; }
    // The track's rectangle in the widget.
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onDimmedChanged();

    GridScrollProgress &m_progress;
    qreal m_trackHeight;
    qreal m_trackWidth;
    qreal m_minThumb;
    std::function<bool()> m_motionOn;
    qreal m_opacity = 1;
    QVariantAnimation m_fade;
};

} // namespace mopsel
