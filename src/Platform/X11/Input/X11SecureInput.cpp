// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11SecureInput.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>

#include "Platform/KeyboardGrab.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/X11Logging.h"
#include "Platform/X11/XcbConnection.h"

namespace mopsel {

X11SecureInput::X11SecureInput(const KeyboardGrab *ownGrab, const X11GlobalHotkeys *ownHotkeys)
    : m_ownGrab(ownGrab)
    , m_ownHotkeys(ownHotkeys)
{
}

X11SecureInput::~X11SecureInput()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11SecureInput::isSecureInputActive()
{
    if (m_ownGrab && m_ownGrab->isHeld())
        return false;
    if (const QWindow *focus = QGuiApplication::focusWindow(); focus && focus->type() == Qt::Popup)
        return false;
    // The probe's connection is not Qt's: an ungrab the program just sent (the panel hidden)
    // might otherwise reach the server after the probe and be taken for another program's grab.
    if (xcb_connection_t *own = x11::qtConnection())
        std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
    if (!isKeyboardHeldElsewhere())
        return false;
    // The grab found may be the one a hot key's press gave the program. Asked after the probe,
    // as the press may have come just before it; a key let go since then ended that grab, so
    // a grab that is still there belongs to another program.
    if (m_ownHotkeys && m_ownHotkeys->isHotkeyHeld())
        return false;
    return !m_ownHotkeys || isKeyboardHeldElsewhere();
}

bool X11SecureInput::isKeyboardHeldElsewhere()
{
    if (!m_connection) {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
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
        xcb_flush(m_connection);
        return false;
    }
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED
        || reply->status == XCB_GRAB_STATUS_FROZEN;
}

} // namespace mopsel
