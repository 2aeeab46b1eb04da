// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/Input/X11WindowRole.h"

#include <xcb/xcb.h>

#include "Platform/X11/Input/XcbInput.h"
#include "Platform/X11/XcbReply.h"

namespace mopsel::x11 {

// Stores the role as UTF-8 bytes in the window's property, replacing an earlier value; without a
// connection, a window id or the property's atom, the window is left as it is.
void setWindowRole(quint64 windowId, const QString &role)
{
    xcb_connection_t *c = qtConnection();
    if (!c || !windowId)
        return;
    const xcb_atom_t property = internAtom(c, "WM_WINDOW_ROLE");
    if (property == XCB_ATOM_NONE)
        return;
    const QByteArray value = role.toUtf8();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(windowId), property,
                        XCB_ATOM_STRING, 8, quint32(value.size()), value.constData());
    // xcb only queues the request until a flush.
    xcb_flush(c);
}

} // namespace mopsel::x11
