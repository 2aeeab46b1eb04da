// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11PasteKeyWatcher.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include "Platform/KeystrokePoster.h"
#include "Platform/X11/Input/XcbInput.h"

namespace mopsel {

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

constexpr quint32 vKeysym = 0x0076;

// Modifier groups of the core protocol that make up the chord: Shift, Control, Mod1 (Alt) and
// Mod4 (Super).
constexpr std::size_t shiftGroup = 0;
constexpr std::size_t controlGroup = 2;
constexpr std::size_t altGroup = 3;
constexpr std::size_t superGroup = 6;

constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;

// An event-mask entry of XISelectEvents with room for one mask word.
struct EventMask
{
    xcb_input_event_mask_t header;
    quint32 mask;
};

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
        const char xkbName[] = "XKEYBOARD";
        XcbReply<xcb_query_extension_reply_t> xkb(xcb_query_extension_reply(
            m_connection, xcb_query_extension(m_connection, sizeof xkbName - 1, xkbName), nullptr));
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
        readMapping();
        if (!select(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS
                    | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE)) {
            qCWarning(lcX11Paste) << "paste key watch: selecting raw key events failed";
            return false;
        }
        // Modifiers already held when the watch starts count for the first chord.
        const std::vector<quint8> keymap = x11::pressedKeys(m_connection);
        m_held.fill(false);
        if (keymap.size() == 32) {
            for (std::size_t code = 0; code < m_groupOf.size(); ++code) {
                if (m_groupOf[code] >= 0 && (keymap[code / 8] & (1u << (code % 8))))
                    m_held[code] = true;
            }
        }
        m_watching = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void stop()
    {
        if (!m_watching)
            return;
        m_watching = false;
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        select(0);
        m_held.fill(false);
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
            if (mapping->request == XCB_MAPPING_KEYBOARD
                || mapping->request == XCB_MAPPING_MODIFIER)
                queueMappingRefresh();
        } else if (m_xkbFirstEvent && type == m_xkbFirstEvent) {
            // The second byte of every XKB event is its kind.
            const quint8 xkbType = static_cast<const quint8 *>(message)[1];
            if (xkbType == xkbNewKeyboardNotify || xkbType == xkbMapNotify)
                queueMappingRefresh();
        }
        return false;
    }

private:
    bool select(quint32 mask)
    {
        EventMask events {};
        events.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        events.header.mask_len = 1;
        events.mask = mask;
        const xcb_void_cookie_t cookie
            = xcb_input_xi_select_events_checked(m_connection, m_root, 1, &events.header);
        std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(
            xcb_request_check(m_connection, cookie));
        return !error;
    }

    void readMapping()
    {
        m_vKeys = x11::keycodesFor(m_connection, vKeysym);
        m_groupOf.fill(-1);
        const auto modifiers = x11::modifierKeys(m_connection);
        for (const std::size_t group : { shiftGroup, controlGroup, altGroup, superGroup }) {
            if (group >= modifiers.size())
                continue;
            for (const quint8 code : modifiers[group])
                m_groupOf[code] = int(group);
        }
    }

    void queueMappingRefresh()
    {
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        QTimer::singleShot(0, &m_context, [this] {
            m_refreshQueued = false;
            if (!m_watching)
                return;
            // Keys held across the change keep their state only where they still are modifiers.
            readMapping();
            for (std::size_t code = 0; code < m_held.size(); ++code) {
                if (m_groupOf[code] < 0)
                    m_held[code] = false;
            }
        });
    }

    bool groupHeld(std::size_t group) const
    {
        for (std::size_t code = 0; code < m_held.size(); ++code) {
            if (m_held[code] && m_groupOf[code] == int(group))
                return true;
        }
        return false;
    }

    void onRawKey(quint32 keycode, bool press)
    {
        if (keycode >= m_groupOf.size())
            return;
        if (m_groupOf[keycode] >= 0) {
            m_held[keycode] = press;
            return;
        }
        if (std::find(m_vKeys.begin(), m_vKeys.end(), quint8(keycode)) == m_vKeys.end())
            return;
        // Raw events do not say where a key went. A paste typed into one of the program's own
        // windows (the panel's search field) is not a paste into another program.
        if (press && QGuiApplication::focusWindow())
            return;
        PasteKeyEvent event;
        event.kind = press ? PasteKeyEvent::Kind::press : PasteKeyEvent::Kind::release;
        event.modifiers.shift = groupHeld(shiftGroup);
        event.modifiers.control = groupHeld(controlGroup);
        event.modifiers.alt = groupHeld(altGroup);
        event.modifiers.super = groupHeld(superGroup);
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
    bool m_watching = false;
    bool m_refreshQueued = false;
    std::vector<quint8> m_vKeys;
    // For each keycode, the modifier group it belongs to (of the four above), or -1.
    std::array<int, 256> m_groupOf {};
    // Which modifier keys are down; nothing is recorded for any other key.
    std::array<bool, 256> m_held {};
    QObject m_context;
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
