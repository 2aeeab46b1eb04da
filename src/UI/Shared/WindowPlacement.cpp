// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/WindowPlacement.h"

#include <functional>
#include <utility>

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "UI/Shared/MouseScreen.h"

namespace mopsel::WindowPlacement {

namespace {

// Runs `placed` once, when the window is next exposed, and then goes; a window hidden before
// that ends it unplaced.
class PlaceWhenExposed final : public QObject
{
public:
    PlaceWhenExposed(QWindow &window, std::function<void()> placed)
        : QObject(&window)
        , m_placed(std::move(placed))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *window = qobject_cast<const QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed()) {
            deleteLater();
            const std::function<void()> placed = std::exchange(m_placed, {});
            if (placed)
                placed();
        } else if (event->type() == QEvent::Hide) {
            m_placed = {};
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_placed;
};

} // namespace

void raiseAndActivate(QWidget &window)
{
    window.raise();
    window.activateWindow();
}

void showCentredOnMouseScreen(QWidget &window)
{
    window.show();
    centreOnMouseScreen(window);
    raiseAndActivate(window);
    QWindow *handle = window.windowHandle();
    if (!handle || handle->isExposed())
        return;
    // A window manager places a new window itself when it maps it, which undoes the move above:
    // the window is centred again once it is on the screen.
    new PlaceWhenExposed(*handle, [target = QPointer<QWidget>(&window)] {
        if (!target)
            return;
        centreOnMouseScreen(*target);
        raiseAndActivate(*target);
    });
}

} // namespace mopsel::WindowPlacement
