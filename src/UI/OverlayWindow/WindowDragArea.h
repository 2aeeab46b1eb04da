// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace mopsel {

// A transparent area that moves its window when pressed: the image editor's toolbar puts it
// behind its title, and a frameless window gets a handle by it. GUI thread only.
class WindowDragArea final : public QWidget
{
    Q_OBJECT

public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace mopsel
