// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/MouseScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

namespace mopsel {

std::optional<qsizetype> screenIndexUnder(QPoint point, const QList<QRect> &frames,
                                          std::optional<qsizetype> primary)
{
    if (frames.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames.at(i).contains(point))
            return i;
    }
    if (primary && *primary >= 0 && *primary < frames.size())
        return primary;
    return 0;
}

QScreen *mouseScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> frames;
    frames.reserve(screens.size());
    for (const QScreen *screen : screens)
        frames.append(screen->geometry());
    std::optional<qsizetype> primary;
    if (QScreen *main = QGuiApplication::primaryScreen())
        primary = screens.indexOf(main);
    const std::optional<qsizetype> index = screenIndexUnder(QCursor::pos(), frames, primary);
    return index ? screens.at(*index) : nullptr;
}

QPoint centredOrigin(const QRect &area, QSize size)
{
    // Halves of odd differences round towards the top left, also for negative differences
    // (a window larger than the screen).
    const auto half = [](int value) { return value >= 0 ? value / 2 : -((1 - value) / 2); };
    return { area.x() + half(area.width() - size.width()),
             area.y() + half(area.height() - size.height()) };
}

void centreOnMouseScreen(QWidget &window)
{
    const QScreen *screen = mouseScreen();
    if (!screen)
        return;
    // The frame as the window system has it now: the widget's own record of it can lag behind a
    // frame the window manager has just put around the window.
    const QWindow *handle = window.windowHandle();
    const QSize frame = handle ? window.size().grownBy(handle->frameMargins())
                               : window.frameGeometry().size();
    window.move(centredOrigin(screen->availableGeometry(), frame));
}

} // namespace mopsel
