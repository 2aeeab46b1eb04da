// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/X11SecureInput.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include "Platform/KeyboardGrab.h"
#include "Platform/X11/X11Logging.h"

namespace mopsel {

X11SecureInput::X11SecureInput(const KeyboardGrab *ownGrab)
    : m_ownGrab(ownGrab)
{
}

X11SecureInput::~X11SecureInput()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// The answer comes from trying to take the keyboard for a moment: success means no other client
// held it, so true is returned only for a refused grab.
bool X11SecureInput::isSecureInputActive()
{
    if (m_ownGrab && m_ownGrab->isHeld())
        return false;
    if (const QWindow *focus = QGuiApplication::focusWindow(); focus && focus->type() == Qt::Popup)
        return false;
    if (!m_connection) {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected. Resetting the pointer to null lets the next call try to connect again.
        if (xcb_connection_has_error(m_connection)) {
            qCWarning(lcX11Clipboard) << "keyboard probe: no X connection";
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return false;
        }
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    if (!screen)
        return false;
    const auto cookie = xcb_grab_keyboard(m_connection, 0, screen->root, XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(m_connection, cookie, nullptr), &std::free);
    if (!reply)
        return false;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        // xcb only queues the ungrab; without the flush it could sit in the buffer while this
        // client kept the keyboard from every other program.
        xcb_flush(m_connection);
        return false;
    }
    // Both statuses mean another client's grab is in force. Other refusals, such as
    // XCB_GRAB_STATUS_NOT_VIEWABLE, give false.
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED
        || reply->status == XCB_GRAB_STATUS_FROZEN;
}

} // namespace mopsel
