// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QWidget>

namespace mopsel {

// The surface behind the panel body: the dark backdrop of small floating windows (translucent
// while a compositing manager runs, opaque without one; X11 blurs nothing behind a window), a
// shade from top to bottom, a highlight line along the top, all within corners of radius 16.
// There is no glass here, so arrange mode changes nothing. GUI thread only.
class PanelBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelBackground)

public:
    static constexpr qreal cornerRadius = 16;

    explicit PanelBackground(QWidget *parent = nullptr);
    ~PanelBackground() override;

    // Asked at every paint; absent, the surface is opaque.
    void setCompositing(std::function<bool()> isCompositing);
    bool isCompositing() const { return m_compositing && m_compositing(); }

    // Paints the surface into `rect`.
    static void paint(QPainter &painter, const QRectF &rect, bool compositing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<bool()> m_compositing;
};

} // namespace mopsel
