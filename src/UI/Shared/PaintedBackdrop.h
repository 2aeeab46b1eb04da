// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QWidget>

class QPainter;

namespace mopsel {

// A container whose owner paints what lies behind its children, antialiased: the tab rail and
// the bar's tab group paint the one active fill that slides between their pills. Paints nothing
// while `paintBehind` is not set. GUI thread only.
class PaintedBackdrop final : public QWidget
{
public:
    using QWidget::QWidget;

    std::function<void(QPainter &)> paintBehind;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace mopsel
