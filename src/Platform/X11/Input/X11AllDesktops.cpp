// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11AllDesktops.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel::x11 {

namespace {

// Tells the window manager, over Qt's own X connection, how to treat one of the program's windows.
// showOnAllDesktops() writes a property and, for a mapped window, also sends a request;
// keepOutOfTaskbar() sends only a request. Both return early without a connection or a window id,
// and neither waits to learn whether the window manager complied.
constexpr quint32 allDesktops = 0xFFFFFFFF;

} // namespace

void showOnAllDesktops(quint64 windowId)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !windowId)
        return;
    const auto window = static_cast<xcb_window_t>(windowId);
    const xcb_atom_t desktop = qtAtom("_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);

    // Waits for the server's answer; when there is none, for instance because the window is gone,
    // no request is sent.
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
        // A managed window changes desktop only at the window manager's hands.
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = desktop;
        message.data.data32[0] = allDesktops;
        message.data.data32[1] = 2; // from a pager-like source: honoured by window managers
        // The event goes to the root window with the substructure masks, which is where a window
        // manager listens; message.window names the window meant.
        xcb_send_event(c, 0, rootWindow(c),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }
    // xcb buffers requests, so without the flush the message could wait until something else is
    // sent.
    xcb_flush(c);
}

void keepOutOfTaskbar(quint64 windowId)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !windowId)
        return;
    // The action field of the message: 1 adds the states, 0 would remove them.
    constexpr quint32 add = 1;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(windowId);
    message.type = qtAtom("_NET_WM_STATE");
    message.data.data32[0] = add;
    // One message can carry two states, so both are changed in a single request.
    message.data.data32[1] = qtAtom("_NET_WM_STATE_SKIP_TASKBAR");
    message.data.data32[2] = qtAtom("_NET_WM_STATE_SKIP_PAGER");
    message.data.data32[3] = 2; // from a pager-like source
    xcb_send_event(c, 0, rootWindow(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

} // namespace mopsel::x11
