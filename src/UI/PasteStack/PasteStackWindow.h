// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace mopsel {

class PasteStackController;
class StackView;

// The small paste-stack window: a frameless tool window above ordinary windows (at the floating
// panel's level) that never takes the keyboard focus, so the program the user pastes into keeps
// it. It follows the controller: shown at the top right of the screen under the pointer whenever
// the stack is switched on, hidden when it is switched off. Its content is a StackView.
//
// Created once by the composition root with the controller (which must outlive it). GUI thread
// only.
class PasteStackWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteStackWindow)

public:
    static constexpr QSize frameSize { 280, 340 };
    // Distance of the window from the right and top edges of the screen's available area.
    static constexpr int margin = 12;

    // Asks the desktop to show a native window on every virtual desktop (X11: _NET_WM_DESKTOP);
    // given by the composition root, absent where the desktop has no such notion.
    using AllDesktopsPinner = std::function<void(quint64 windowId)>;

    explicit PasteStackWindow(PasteStackController &controller, QWidget *parent = nullptr);
    ~PasteStackWindow() override;

    void setAllDesktopsPinner(AllDesktopsPinner pinner) { m_pinner = std::move(pinner); }

    StackView &view() const { return *m_view; }

    // The window's frame on a screen whose available area is `available`.
    static QRect frameOn(const QRect &available);

private:
    void follow();
    void showPanel();

    PasteStackController &m_controller;
    StackView *m_view;
    AllDesktopsPinner m_pinner;
};

} // namespace mopsel
