// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11PasteKeyWatcher.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include "Platform/KeystrokePoster.h"
#include "Platform/X11/Input/X11RootRawEvents.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

namespace {

constexpr quint32 vKeysym = 0x0076;

} // namespace

class X11PasteKeyWatcher::Impl final : public QAbstractNativeEventFilter
{
public:
    Impl(X11PasteKeyWatcher *q, const KeystrokePoster *ownKeystrokes)
        : q(q)
        , m_ownKeystrokes(ownKeystrokes)
        , m_connection(x11::qtConnection())
    {
        if (!m_connection)
            return;
        m_root = x11::rootWindow(m_connection);
        const xcb_query_extension_reply_t *input
            = xcb_get_extension_data(m_connection, &xcb_input_id);
        if (input && input->present)
            m_inputOpcode = input->major_opcode;
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
        if (xkb && xkb->present)
            m_xkbFirstEvent = xkb->first_event;
    }

    ~Impl() override { stop(); }

    bool start()
    {
        stop();
        if (!m_connection || m_inputOpcode < 0) {
            qCWarning(lcX11Paste) << "paste key watch: the X server has no XInput extension";
            return false;
        }
        // Qt asks for 2.2 on the same connection; asking for the same keeps the version the
        // server has recorded for this client. Below 2.1, raw events stop while another program
        // holds a keyboard grab, so the watch would miss pastes silently.
        XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
        if (!version || version->major_version < 2
            || (version->major_version == 2 && version->minor_version < 1)) {
            qCWarning(lcX11Paste).nospace()
                << "paste key watch: XInput " << (version ? version->major_version : 0) << '.'
                << (version ? version->minor_version : 0) << " is older than 2.1";
            return false;
        }
        if (!followKeyboardState()) {
            qCWarning(lcX11Paste) << "paste key watch: the keyboard's modifier state cannot be "
                                     "followed (no XKEYBOARD extension)";
            return false;
        }
        m_vKeys = x11::keycodesFor(m_connection, vKeysym);
        if (!select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS
                    | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)) {
            qCWarning(lcX11Paste) << "paste key watch: selecting raw key events failed";
            return false;
        }
        m_watching = true;
        m_installed.emplace(this);
        return true;
    }

    void stop()
    {
        if (!m_watching)
            return;
        m_watching = false;
        m_installed.reset();
        select(0);
    }

    bool isWatching() const { return m_watching; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t" || !m_watching)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 type = event->response_type & ~0x80;
        if (type == XCB_GE_GENERIC) {
            const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
            if (generic->extension != m_inputOpcode
                || (generic->event_type != XCB_INPUT_RAW_KEY_PRESS
                    && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE))
                return false;
            const auto *raw = static_cast<const xcb_input_raw_key_press_event_t *>(message);
            onRawKey(raw->detail, generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
            // Observed only: the event stays with whoever else handles it.
            return false;
        }
        if (type == XCB_MAPPING_NOTIFY) {
            const auto *mapping = static_cast<const xcb_mapping_notify_event_t *>(message);
            if (mapping->request == XCB_MAPPING_KEYBOARD)
                queueMappingRefresh();
        } else if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
            // The second byte of every XKB event is its kind.
            const quint8 xkbType = static_cast<const quint8 *>(message)[1];
            if (xkbType == XCB_XKB_STATE_NOTIFY) {
                const auto *state = static_cast<const xcb_xkb_state_notify_event_t *>(message);
                if (state->deviceID == m_keyboard)
                    m_modifiers = state->lookupMods;
            } else if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                queueMappingRefresh();
            }
        }
        return false;
    }

private:
    // The modifiers come from the keyboard's own state as the server keeps it, in the order
    // the server changes it: its state notifications reach every client that asks, whatever
    // grab is active. Raw events do not: while one of this program's grabs is active (the hot
    // key that started the watch, held until its key goes up) the releases of the modifiers
    // never arrive as raw events, and a record built from them would keep Alt down for good.
    bool followKeyboardState()
    {
        if (!m_xkbFirstEvent)
            return false;
        XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
            m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr));
        if (!use || !use->supported)
            return false;
        // Every detail of the state notification, as Qt selects it on this connection too; the
        // selection stays after the watch, since Qt's keyboard handling needs it.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            m_connection,
            xcb_xkb_select_events_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD,
                                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0,
                                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, nullptr)));
        if (error)
            return false;
        // Notifications already queued are older than this reply but are handled after it;
        // each carries the whole state after its change, so the last one read is the latest.
        XcbReply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(
            m_connection, xcb_xkb_get_state(m_connection, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        if (!state)
            return false;
        m_keyboard = state->deviceID;
        m_modifiers = state->lookupMods;
        return true;
    }

    bool select(quint32 mask) { return x11::selectRootRawEvents(m_connection, this, mask); }

    void queueMappingRefresh()
    {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, &m_context, [this] {
            m_refreshQueued = false;
            if (m_watching)
                m_vKeys = x11::keycodesFor(m_connection, vKeysym);
        });
    }

    void onRawKey(quint32 keycode, bool press)
    {
        if (std::find(m_vKeys.begin(), m_vKeys.end(), quint8(keycode)) == m_vKeys.end())
            return;
        // Raw events do not say where a key went. A paste typed into one of the program's own
        // windows (the panel's search field) is not a paste into another program.
        if (press && QGuiApplication::focusWindow())
            return;
        PasteKeyEvent event;
        event.kind = press ? PasteKeyEvent::Kind::press : PasteKeyEvent::Kind::release;
        // The raw event of a key comes before the server processes the key itself, and so after
        // the state notifications of every key pressed or released before it.
        event.modifiers = x11::modifierState(m_modifiers);
        // Events reach this filter in the order the server sent them, and the poster's own
        // end-of-post message comes after every event of its post.
        event.isOwn = m_ownKeystrokes && m_ownKeystrokes->isPostingOwnKeystrokes();
        q->notifyKey(event);
    }

    X11PasteKeyWatcher *q;
    const KeystrokePoster *m_ownKeystrokes;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    int m_inputOpcode = -1;
    quint8 m_xkbFirstEvent = 0;
    // The core keyboard, whose state the modifiers are read from, and its modifier mask as the
    // key events of other programs carry it.
    quint8 m_keyboard = 0;
    quint16 m_modifiers = 0;
    bool m_watching = false;
    bool m_refreshQueued = false;
    std::vector<quint8> m_vKeys;
    QObject m_context;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11PasteKeyWatcher::X11PasteKeyWatcher(const KeystrokePoster *ownKeystrokes)
    : d(std::make_unique<Impl>(this, ownKeystrokes))
{
}

X11PasteKeyWatcher::~X11PasteKeyWatcher() = default;

bool X11PasteKeyWatcher::start()
{
    return d->start();
}

void X11PasteKeyWatcher::stop()
{
    d->stop();
}

bool X11PasteKeyWatcher::isWatching() const
{
    return d->isWatching();
}

} // namespace mopsel
