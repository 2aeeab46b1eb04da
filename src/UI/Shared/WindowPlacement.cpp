// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/WindowPlacement.h"

#include <chrono>

#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "UI/Shared/MouseScreen.h"

using namespace std::chrono_literals;

namespace mopsel::WindowPlacement {

namespace {

constexpr auto placementStep = 10ms;
constexpr int placementAttempts = 50;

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
    auto *placement = new QTimer(&window);
    placement->setInterval(placementStep);
    QObject::connect(placement, &QTimer::timeout, placement,
                     [placement, &window, attemptsLeft = placementAttempts]() mutable {
                         const QWindow *handle = window.windowHandle();
                         if (handle && !handle->isExposed() && --attemptsLeft > 0)
                             return;
                         placement->stop();
                         placement->deleteLater();
                         centreOnMouseScreen(window);
                         raiseAndActivate(window);
                     });
    placement->start();
    raiseAndActivate(window);
}

} // namespace mopsel::WindowPlacement
