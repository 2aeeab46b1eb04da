// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11GlobalHotkeys.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "Platform/KeystrokePoster.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

namespace {

// Only these bits of a key event's state take part in matching; the locks are ignored and the
// pointer buttons are not modifiers.
constexpr quint16 modifierBits = 0xff;

// A press of a key already down is the keyboard's auto-repeat; presses that far apart are not
// (a release we never saw must not leave the hot key dead).
constexpr xcb_timestamp_t repeatGapMs = 1000;
// How often the key map is read while a hot key is down and its release has not been seen.
constexpr int releasePollMs = 50;

// XKB event kinds that change which key produces which symbol.
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

} // namespace

class X11GlobalHotkeys::Impl final : public QAbstractNativeEventFilter
{
public:
    struct Registration
    {
        int id = 0;
        KeyChord chord;
        std::vector<quint8> keycodes;
    };

    Impl(X11GlobalHotkeys *q, const KeystrokePoster *ownKeystrokes)
        : q(q)
        , m_ownKeystrokes(ownKeystrokes)
        , m_connection(x11::qtConnection())
    {
        if (!m_connection)
            return;
        m_root = x11::rootWindow(m_connection);
        m_numLockMask = x11::numLockMask(m_connection);
        const xcb_query_extension_reply_t *xkb = nullptr;
        const char xkbName[] = "XKEYBOARD";
        XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            m_connection, xcb_query_extension(m_connection, sizeof xkbName - 1, xkbName), nullptr));
        xkb = reply.get();
        if (xkb && xkb->present)
            m_xkbFirstEvent = xkb->first_event;
        m_releaseWatch.setInterval(releasePollMs);
        QObject::connect(&m_releaseWatch, &QTimer::timeout, &m_context, [this] { pollRelease(); });
        m_installed.emplace(this);
    }

    ~Impl() override
    {
        if (!m_connection)
            return;
        for (const Registration &registration : m_registrations)
            ungrabAll(registration);
        xcb_flush(m_connection);
    }

    bool isAvailable() const { return m_connection != nullptr; }

    std::vector<quint16> lockVariants() const
    {
        std::vector<quint16> variants { 0, XCB_MOD_MASK_LOCK };
        if (m_numLockMask) {
            variants.push_back(m_numLockMask);
            variants.push_back(quint16(m_numLockMask | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    // Grabs every key and lock variant of the chord; the first protocol error, or 0.
    int grab(const Registration &registration)
    {
        std::vector<xcb_void_cookie_t> cookies;
        for (const quint8 keycode : registration.keycodes) {
            for (const quint16 locks : lockVariants()) {
                cookies.push_back(xcb_grab_key_checked(
                    m_connection, 1, m_root, quint16(registration.chord.modifiers | locks), keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
        int firstError = 0;
        for (const xcb_void_cookie_t cookie : cookies) {
            XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
            if (error && !firstError)
                firstError = error->error_code;
        }
        return firstError;
    }

    // Ungrabbing only ever touches this client's grabs, also for variants that were refused.
    void ungrabAll(const Registration &registration)
    {
        for (const quint8 keycode : registration.keycodes) {
            for (const quint16 locks : lockVariants())
                xcb_ungrab_key(m_connection, keycode, m_root,
                               quint16(registration.chord.modifiers | locks));
        }
    }

    void ungrab(const Registration &registration)
    {
        if (!sharesChord(registration))
            ungrabAll(registration);
    }

    // Another registration of the same chord holds the same grabs.
    bool sharesChord(const Registration &registration) const
    {
        return std::any_of(
            m_registrations.begin(), m_registrations.end(), [&](const Registration &other) {
                return other.id != registration.id && other.chord == registration.chord;
            });
    }

    int add(int id, const KeyChord &chord)
    {
        remove(id);
        if (!isAvailable())
            return GlobalHotkeys::unavailable;
        if (!(chord.modifiers & (KeyChord::controlMask | KeyChord::altMask | KeyChord::superMask)))
            return GlobalHotkeys::notGlobalChord;
        Registration registration { id, chord, x11::keycodesFor(m_connection, chord.keysym) };
        if (registration.keycodes.empty())
            return GlobalHotkeys::keyNotOnKeyboard;
        if (!sharesChord(registration)) {
            if (const int error = grab(registration)) {
                ungrab(registration);
                xcb_flush(m_connection);
                return error;
            }
        }
        m_registrations.push_back(std::move(registration));
        return GlobalHotkeys::noError;
    }

    void remove(int id)
    {
        const auto found = std::find_if(m_registrations.begin(), m_registrations.end(),
                                        [id](const Registration &r) { return r.id == id; });
        if (found == m_registrations.end())
            return;
        ungrab(*found);
        m_registrations.erase(found);
        xcb_flush(m_connection);
        if (m_down && m_down->id == id)
            m_down.reset();
    }

    bool has(int id) const
    {
        return std::any_of(m_registrations.begin(), m_registrations.end(),
                           [id](const Registration &r) { return r.id == id; });
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & ~0x80;
        switch (type) {
        case XCB_KEY_PRESS:
            return onPress(*static_cast<const xcb_key_press_event_t *>(message));
        case XCB_KEY_RELEASE:
            onRelease(*static_cast<const xcb_key_release_event_t *>(message));
            return false;
        case XCB_MAPPING_NOTIFY: {
            const auto *mapping = static_cast<const xcb_mapping_notify_event_t *>(message);
            if (mapping->request == XCB_MAPPING_KEYBOARD
                || mapping->request == XCB_MAPPING_MODIFIER)
                queueRefresh();
            return false;
        }
        default:
            if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
                // The second byte of every XKB event is its kind.
                const quint8 xkbType = static_cast<const quint8 *>(message)[1];
                if (xkbType == xkbNewKeyboardNotify || xkbType == xkbMapNotify)
                    queueRefresh();
            }
            return false;
        }
    }

    bool onPress(const xcb_key_press_event_t &event)
    {
        const quint16 state = event.state & modifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
        // Auto-repeat comes either as presses alone or as release-press pairs with one time
        // stamp (Qt leaves the X server's detectable auto-repeat off).
        const bool releasedAndRepeated = m_lastRelease
            && m_lastRelease->down.keycode == event.detail && m_lastRelease->time == event.time;
        const bool heldDown = m_down && m_down->keycode == event.detail
            && event.time - m_down->lastSeen < repeatGapMs && !pressedAgainTooSoon(event.time);
        // The grab a hot key's press gave the program lasts until its key is let go, whatever
        // became of the modifiers: a repeated press of that key is still the hot key's, even
        // once it no longer matches the chord (Ctrl and Alt let go, the key still held).
        if (releasedAndRepeated && !m_down) {
            m_down = m_lastRelease->down;
            m_releaseWatch.start();
        }
        if (m_down && m_down->keycode == event.detail) {
            m_down->lastSeen = event.time;
            if (state == 0 && !m_down->heldOnTold) {
                m_down->heldOnTold = true;
                qCInfo(lcX11Hotkey, "hot key %d held on without its modifiers", m_down->id);
            }
        }
        const auto match = std::find_if(
            m_registrations.begin(), m_registrations.end(), [&](const Registration &r) {
                return r.chord.modifiers == state
                    && std::find(r.keycodes.begin(), r.keycodes.end(), event.detail)
                    != r.keycodes.end();
            });
        if (match == m_registrations.end())
            return false;
        if (m_ownKeystrokes && m_ownKeystrokes->isPostingOwnKeystrokes())
            return true;
        const bool repeated = heldDown || releasedAndRepeated;
        const xcb_timestamp_t pressedAt = repeated && m_down ? m_down->pressedAt : event.time;
        m_down = Down { match->id, event.detail, event.time };
        m_down->pressedAt = pressedAt;
        m_down->repeated = repeated;
        m_releaseWatch.start();
        if (!repeated) {
            // With the panel's first-frame line, this times the hot key's answer from the log.
            qCInfo(lcX11Hotkey, "hot key %d pressed", match->id);
            q->notifyActivated(match->id);
        } else {
            qCDebug(lcX11Hotkey, "hot key %d repeated by the keyboard", match->id);
        }
        return true;
    }

    // The keyboard repeats a key only once it has been held for its repeat delay: a press of the
    // held key before that is a new one. Its release went to another window (the hot key hid the
    // panel, and the panel's grab, while the key was down) and the key map has not shown it yet.
    bool pressedAgainTooSoon(xcb_timestamp_t time) const
    {
        if (m_down->repeated)
            return false;
        XcbReply<xcb_xkb_get_controls_reply_t> controls(xcb_xkb_get_controls_reply(
            m_connection, xcb_xkb_get_controls(m_connection, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        // The server's clock may run a few milliseconds apart between its timer and the events.
        constexpr xcb_timestamp_t slackMs = 10;
        return controls && controls->repeatDelay > slackMs
            && time - m_down->pressedAt < controls->repeatDelay - slackMs;
    }

    void onRelease(const xcb_key_release_event_t &event)
    {
        if (!m_down || m_down->keycode != event.detail)
            return;
        // Once this is logged, a press of the key is a new press (or the keyboard's repeat).
        qCDebug(lcX11Hotkey, "hot key %d released", m_down->id);
        m_lastRelease = Release { *m_down, event.time };
        m_down.reset();
        m_releaseWatch.stop();
    }

    // The release goes to whichever window has the keyboard then: after the hot key hid the
    // panel and its grab, that is another program's. The key map tells that the key is up, so a
    // quick second press is not taken for the keyboard's auto-repeat. Auto-repeat without
    // detectable repeats lifts the key for an instant before each repeated press, so the key
    // counts as released only when two readings in a row find it up with no press between.
    void pollRelease()
    {
        if (!m_down) {
            m_releaseWatch.stop();
            return;
        }
        XcbReply<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
        if (!keymap)
            return;
        const quint8 keycode = m_down->keycode;
        if (keymap->keys[keycode / 8] & (1u << (keycode % 8))) {
            m_down->seenUp = false;
        } else if (!m_down->seenUp) {
            m_down->seenUp = true;
        } else {
            qCDebug(lcX11Hotkey, "hot key %d released (seen in the key map)", m_down->id);
            m_down.reset();
            m_releaseWatch.stop();
        }
    }

    // A mapping change arrives as a burst of events; the grabs are renewed once, afterwards.
    void queueRefresh()
    {
        if (m_refreshQueued || m_registrations.empty())
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, &m_context, [this] { refresh(); });
    }

    void refresh()
    {
        m_refreshQueued = false;
        // Most changes leave the hot keys where they were (a program borrowing a spare key to
        // type a character, the same layout set again). Their grabs then stay: taken off and on
        // again, a press in between would go to the focused window and be lost.
        const bool unmoved = x11::numLockMask(m_connection) == m_numLockMask
            && std::all_of(m_registrations.begin(), m_registrations.end(),
                           [this](const Registration &registration) {
                               return x11::keycodesFor(m_connection, registration.chord.keysym)
                                   == registration.keycodes;
                           });
        if (unmoved) {
            ++m_refreshes;
            qCInfo(lcX11Hotkey, "hot keys kept through a keyboard mapping change");
            return;
        }
        for (const Registration &registration : m_registrations)
            ungrabAll(registration);
        m_numLockMask = x11::numLockMask(m_connection);
        std::vector<Registration> previous;
        previous.swap(m_registrations);
        for (const Registration &registration : previous) {
            if (const int status = add(registration.id, registration.chord))
                qCWarning(lcX11Hotkey).nospace()
                    << "hotkey " << registration.id
                    << " lost after a keyboard mapping change: " << status;
        }
        // A hot key held down through the change keeps the keyboard its press gave the program:
        // the server ends that grab only when the key is let go, whatever became of the key
        // grabs meanwhile. So the key stays known as down, for the release watch to let go of.
        ++m_refreshes;
        qCInfo(lcX11Hotkey, "hot keys grabbed again after a keyboard mapping change");
    }

    int refreshes() const { return m_refreshes; }

    // Asks the server as well as the events seen: the grab is in force from the press, which
    // may not have reached the program yet, and lasts until the key is let go, whatever became
    // of the modifiers meanwhile.
    bool isHotkeyHeld() const
    {
        if (m_registrations.empty())
            return false;
        const auto keymapCookie = xcb_query_keymap(m_connection);
        const auto pointerCookie = xcb_query_pointer(m_connection, m_root);
        XcbReply<xcb_query_keymap_reply_t> keymap(
            xcb_query_keymap_reply(m_connection, keymapCookie, nullptr));
        XcbReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(m_connection, pointerCookie, nullptr));
        if (!keymap || !pointer)
            return false;
        const auto isDown = [&](quint8 keycode) {
            return (keymap->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
        };
        if (m_down && isDown(m_down->keycode))
            return true;
        const quint16 state = pointer->mask & modifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
        return std::any_of(m_registrations.begin(), m_registrations.end(), [&](const auto &r) {
            return r.chord.modifiers == state
                && std::any_of(r.keycodes.begin(), r.keycodes.end(), isDown);
        });
    }

private:
    struct Down
    {
        int id;
        quint8 keycode;
        xcb_timestamp_t lastSeen;
        bool seenUp = false; // by the last key map reading
        bool heldOnTold = false;
        // The press that began the hold, and whether the keyboard has repeated it since.
        xcb_timestamp_t pressedAt = 0;
        bool repeated = false;
    };
    struct Release
    {
        Down down;
        xcb_timestamp_t time;
    };

    X11GlobalHotkeys *q;
    const KeystrokePoster *m_ownKeystrokes;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint16 m_numLockMask = 0;
    quint8 m_xkbFirstEvent = 0;
    std::vector<Registration> m_registrations;
    std::optional<Down> m_down;
    std::optional<Release> m_lastRelease;
    QTimer m_releaseWatch;
    bool m_refreshQueued = false;
    int m_refreshes = 0;
    QObject m_context;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11GlobalHotkeys::X11GlobalHotkeys(const KeystrokePoster *ownKeystrokes)
    : d(std::make_unique<Impl>(this, ownKeystrokes))
{
}

X11GlobalHotkeys::~X11GlobalHotkeys() = default;

int X11GlobalHotkeys::registerHotkey(int id, const KeyChord &chord)
{
    return d->add(id, chord);
}

void X11GlobalHotkeys::unregisterHotkey(int id)
{
    d->remove(id);
}

bool X11GlobalHotkeys::isRegistered(int id) const
{
    return d->has(id);
}

bool X11GlobalHotkeys::isHotkeyHeld() const
{
    return d->isHotkeyHeld();
}

int X11GlobalHotkeys::mappingRefreshes() const
{
    return d->refreshes();
}

} // namespace mopsel
