// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

namespace mopsel {

// The dark heads-up backdrop that small floating windows lie on. X11 has no blur of what lies
// behind a window, so it is a painted fill: translucent while a compositing manager runs (the
// window's content then blends with the desktop) and opaque otherwise, where translucency would
// show as black. The owner keeps it told whether a compositing manager runs. GUI thread only.
class VisualEffectBackground final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VisualEffectBackground)

public:
    explicit VisualEffectBackground(QWidget *parent = nullptr);
    ~VisualEffectBackground() override;

    bool isCompositing() const { return m_compositing; }
    void setCompositing(bool compositing);

    // The fill for a desktop with or without a compositing manager.
    static QColor fillColor(bool compositing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_compositing = false;
};

} // namespace mopsel
