// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

namespace mopsel {

// A painted, never focused button of the unified bar: 30 by 28, a symbol on a rounded square.
// Its look is asked for at each paint, so that it follows the state it shows. GUI thread only.
class BarSquareButton final : public QWidget
{
public:
    static constexpr QSize squareSize { 30, 28 };
    static constexpr qreal squareRadius = 8;

    // The thin material behind the bar's square buttons and the search field.
    static QColor thinMaterial(const QWidget &widget);
    static QPainterPath roundedBox(const QRectF &box, qreal radius);

    explicit BarSquareButton(QWidget *parent);

    std::function<void()> clicked;
    // What is drawn now: the symbol, its size and colour, the fill and the outline.
    std::function<QString()> symbol;
    int symbolSize = 13;
    std::function<QColor()> ink;
    std::function<QColor()> fill;
    std::function<QPen()> outline;
    std::function<qreal()> scale;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace mopsel
