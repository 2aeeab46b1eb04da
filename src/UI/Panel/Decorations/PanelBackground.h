// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace mopsel {

// The surface behind the panel body: the dark backdrop of small floating windows, a shade from
// top to bottom, a highlight line along the top, all within corners of radius 16. The backdrop
// is opaque also while a compositing manager runs: X11 blurs nothing behind a window, so a
// translucent one would let the text of the window behind read through the empty ground and
// between the cards. There is no glass here, so arrange mode changes nothing. GUI thread only.
class PanelBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelBackground)

public:
    static constexpr qreal cornerRadius = 16;

    explicit PanelBackground(QWidget *parent = nullptr);
    ~PanelBackground() override;

    // Paints the surface into `rect`; outside its rounded corners nothing is painted.
    static void paint(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mopsel
