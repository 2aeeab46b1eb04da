// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/CompositingManager.h"

namespace mopsel {

// A compositing manager runs while the selection "_NET_WM_CM_S<screen>" has an owner (EWMH).
// XFIXES reports every change of its owner on Qt's connection, so nothing is polled. Without Qt's
// xcb connection or XFIXES it answers no. GUI thread only.
class X11CompositingManager final : public CompositingManager
{
public:
    X11CompositingManager();
    ~X11CompositingManager() override;

    bool isRunning() const override { return m_running; }

private:
    class Watcher;
    void update(bool running);

    bool m_running = false;
    std::unique_ptr<Watcher> m_watcher;
};

} // namespace mopsel
