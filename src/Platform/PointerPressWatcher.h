// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace mopsel {

// Reports every mouse-button press anywhere on the desktop while watching, whichever window it
// lands in (also while the program holds the keyboard and no focus change tells it that the user
// went elsewhere). The handler decides whether the press lay outside the program's windows.
// GUI thread only; the handler runs on it, from the event loop.
class PointerPressWatcher
{
public:
    PointerPressWatcher() = default;
    virtual ~PointerPressWatcher() = default;
    PointerPressWatcher(const PointerPressWatcher &) = delete;
    PointerPressWatcher &operator=(const PointerPressWatcher &) = delete;

    // False when the desktop cannot report presses.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

    void setPressedHandler(std::function<void()> handler) { m_pressed = std::move(handler); }

protected:
    void notifyPressed() const
    {
        if (m_pressed)
            m_pressed();
    }

private:
    std::function<void()> m_pressed;
};

} // namespace mopsel
