// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

#include <QtGlobal>

namespace mopsel {

// A key combination as the desktop's keyboard layer names it: an X keysym (the key's symbol,
// independent of where the key sits) and a modifier mask in X's bits. The stored hot keys are
// translated into this form above the platform layer (HotkeyCombo::x11Keysym/x11Modifiers).
struct KeyChord
{
    quint32 keysym = 0;
    quint32 modifiers = 0;

    static constexpr quint32 shiftMask = 0x01;
    static constexpr quint32 controlMask = 0x04;
    static constexpr quint32 altMask = 0x08; // Mod1
    static constexpr quint32 superMask = 0x40; // Mod4

    bool operator==(const KeyChord &) const = default;
};

// System-wide hot keys: pressing a registered chord while any program is in front reports the
// registration's id. Lives on the GUI thread; the handler runs on it, from the event loop.
//
// A plain interface rather than a QObject (it lives in a header-only layer with no moc step); its
// one notification has one listener, the hot-key service.
class GlobalHotkeys
{
public:
    // Results of registerHotkey(). Positive values are the desktop's own error codes (on X11 the
    // protocol error of the grab: 10, BadAccess, when another program holds the combination).
    static constexpr int noError = 0;
    static constexpr int keyNotOnKeyboard = -1; // no key of the keyboard produces the keysym
    static constexpr int notGlobalChord = -2; // no Ctrl, Alt or Super: it would swallow the key
    static constexpr int unavailable = -3; // the desktop offers no global hot keys

    GlobalHotkeys() = default;
    virtual ~GlobalHotkeys() = default;
    GlobalHotkeys(const GlobalHotkeys &) = delete;
    GlobalHotkeys &operator=(const GlobalHotkeys &) = delete;

    // Registers (or re-registers) `chord` under `id`; noError or the reason it was refused. A
    // refused chord leaves nothing registered under `id`.
    virtual int registerHotkey(int id, const KeyChord &chord) = 0;
    // Removes the registration of `id`; nothing happens when there is none.
    virtual void unregisterHotkey(int id) = 0;
    virtual bool isRegistered(int id) const = 0;

    // Runs once per press of a registered chord (never for auto-repeat, never for keystrokes the
    // program posted itself). One handler; an empty function removes it.
    void setActivatedHandler(std::function<void(int id)> handler)
    {
        m_activated = std::move(handler);
    }
    bool hasActivatedHandler() const { return bool(m_activated); }

protected:
    void notifyActivated(int id) const
    {
        if (m_activated)
            m_activated(id);
    }

private:
    std::function<void(int id)> m_activated;
};

} // namespace mopsel
