// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace mopsel {

// Reports the desktop's screen saver turning on, the moment a screen locker wants the keyboard.
// Watches from construction. GUI thread only; the handler runs on it, from the event loop.
class ScreenSaverWatcher
{
public:
    ScreenSaverWatcher() = default;
    virtual ~ScreenSaverWatcher() = default;
    ScreenSaverWatcher(const ScreenSaverWatcher &) = delete;
    ScreenSaverWatcher &operator=(const ScreenSaverWatcher &) = delete;

    // False where the desktop does not report its screen saver.
    virtual bool isAvailable() const = 0;

    void setActivatedHandler(std::function<void()> handler) { m_activated = std::move(handler); }

protected:
    void notifyActivated() const
    {
        if (m_activated)
            m_activated();
    }

private:
    std::function<void()> m_activated;
};

} // namespace mopsel
