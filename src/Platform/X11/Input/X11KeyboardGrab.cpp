// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11KeyboardGrab.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/InstalledEventFilter.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel {

using x11::XcbReply;

// Takes and gives up the keyboard grab and moves the input focus, on the connection Qt uses.
// grab() waits for the server's answer and records only a success in m_held; release(), which the
// destructor also runs, sends an ungrab only while that flag is set. As an event filter it notes
// the timestamps of passing key and button events, and takeFocus() stamps its request with the
// latest. The outer class only forwards to this one.
class X11KeyboardGrab::Impl final : public QAbstractNativeEventFilter
{
public:
    Impl()
        : m_connection(x11::qtConnection())
    {
        // Without a connection no filter is installed, and grab() and takeFocus() return early.
        if (m_connection)
            m_installed.emplace(this);
    }

    ~Impl() override
    {
        if (!m_connection)
            return;
        release();
    }

    Status grab(quint64 windowId)
    {
        if (!m_connection || !windowId)
            return Status::unavailable;
        // Owner events: keys meant for another of the program's windows (an overlay) go there.
        const auto cookie = xcb_grab_keyboard(m_connection, 1, xcb_window_t(windowId),
                                              XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC);
        // Waiting for the reply also sends the buffered request, so no flush is needed. An error
        // is dropped and leaves the reply null.
        XcbReply<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(m_connection, cookie, nullptr));
        if (!reply)
            return Status::unavailable;
        switch (reply->status) {
        case XCB_GRAB_STATUS_SUCCESS:
            m_held = true;
            return Status::grabbed;
        case XCB_GRAB_STATUS_ALREADY_GRABBED:
        case XCB_GRAB_STATUS_FROZEN:
            return Status::heldElsewhere;
        case XCB_GRAB_STATUS_NOT_VIEWABLE:
            return Status::notViewable;
        default:
            return Status::unavailable;
        }
    }

    void release()
    {
        if (!m_held)
            return;
        // The flag follows this object's own calls alone, so a second release() sends nothing.
        m_held = false;
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        // An ungrab has no reply to wait for; unflushed, it could stay in the output buffer while
        // the keyboard remains grabbed.
        xcb_flush(m_connection);
    }

    bool isHeld() const { return m_held; }

    bool takeFocus(quint64 windowId)
    {
        if (!m_connection || !windowId)
            return false;
        // Stamped with the user's last input: a focus request older than the focus the window
        // manager gave meanwhile is ignored by the server, as it should be.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(windowId),
                            m_lastInputTime);
        xcb_flush(m_connection);
        // True means the request was sent, not that the window has the focus.
        return true;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client's request; it is masked off so that the
        // type compares equal either way.
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            m_lastInputTime = static_cast<const xcb_key_press_event_t *>(message)->time;
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            m_lastInputTime = static_cast<const xcb_button_press_event_t *>(message)->time;
            break;
        default:
            break;
        }
        // The events are only observed, so Qt still handles them.
        return false;
    }

private:
    xcb_connection_t *m_connection;
    bool m_held = false;
    // Until an input event is seen, this value makes the server use its own current time.
    xcb_timestamp_t m_lastInputTime = XCB_CURRENT_TIME;
    // Last, so that the filter is removed before the rest goes.
    std::optional<x11::InstalledEventFilter> m_installed;
};

X11KeyboardGrab::X11KeyboardGrab()
    : d(std::make_unique<Impl>())
{
}

X11KeyboardGrab::~X11KeyboardGrab() = default;

KeyboardGrab::Status X11KeyboardGrab::grab(quint64 windowId)
{
    return d->grab(windowId);
}

void X11KeyboardGrab::release()
{
    d->release();
}

bool X11KeyboardGrab::isHeld() const
{
    return d->isHeld();
}

bool X11KeyboardGrab::takeFocus(quint64 windowId)
{
    return d->takeFocus(windowId);
}

} // namespace mopsel
