// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

#include "Platform/KeystrokePoster.h"

namespace mopsel {

// One press or release of the V key anywhere on the desktop, as the paste-key watch sees it.
struct PasteKeyEvent
{
    enum class Kind { press, release };

    Kind kind = Kind::press;
    // The modifiers held when the key went down or up.
    ModifierState modifiers;
    // The keystroke was posted by this program (KeystrokePoster::isPostingOwnKeystrokes() was
    // true when it arrived).
    bool isOwn = false;

    bool operator==(const PasteKeyEvent &) const = default;
};

// Watches the V key while the user types in other programs, so that the paste stack knows when
// the user pastes. Nothing is grabbed and no key is taken from the program that has the focus.
// Only the V key is reported, with the modifiers the keyboard holds at that moment; no other key
// is looked at, logged or kept. Lives on the GUI thread; the handler runs on it, from the event loop.
//
// A plain interface rather than a QObject (it lives in a header-only layer with no moc step); its
// one notification has one listener, the paste-stack controller.
class PasteKeyWatcher
{
public:
    PasteKeyWatcher() = default;
    virtual ~PasteKeyWatcher() = default;
    PasteKeyWatcher(const PasteKeyWatcher &) = delete;
    PasteKeyWatcher &operator=(const PasteKeyWatcher &) = delete;

    // Starts watching; false when the desktop offers no way to (then nothing is reported).
    // Starting a running watch starts it afresh.
    virtual bool start() = 0;
    // Stops watching; nothing happens when it is not running.
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

    // One handler; an empty function removes it.
    void setKeyHandler(std::function<void(const PasteKeyEvent &)> handler)
    {
        m_handler = std::move(handler);
    }

protected:
    void notifyKey(const PasteKeyEvent &event) const
    {
        if (m_handler)
            m_handler(event);
    }

private:
    std::function<void(const PasteKeyEvent &)> m_handler;
};

} // namespace mopsel
