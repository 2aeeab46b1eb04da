// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace mopsel {

// Whether a compositing manager runs on the desktop, so that windows may be translucent: without
// one, a translucent window shows black where it should show what lies behind it. Lives on the
// GUI thread; the handler runs on it, from the event loop.
//
// A plain interface rather than a QObject (it lives in a header-only layer with no moc step).
class CompositingManager
{
public:
    CompositingManager() = default;
    virtual ~CompositingManager() = default;
    CompositingManager(const CompositingManager &) = delete;
    CompositingManager &operator=(const CompositingManager &) = delete;

    virtual bool isRunning() const = 0;

    // Called with the new answer each time a compositing manager starts or stops. One handler;
    // an empty function removes it.
    void setChangeHandler(std::function<void(bool running)> handler)
    {
        m_handler = std::move(handler);
    }

protected:
    void notifyChanged(bool running) const
    {
        if (m_handler)
            m_handler(running);
    }

private:
    std::function<void(bool running)> m_handler;
};

} // namespace mopsel
