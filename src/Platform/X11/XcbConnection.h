// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

struct xcb_connection_t;

// Qt's own connection to the X server, shared by the desktop's watchers and the input's.
namespace mopsel::x11 {

// Qt's connection to the X server; none when the program does not run on xcb.
xcb_connection_t *qtConnection();
quint32 rootWindow(xcb_connection_t *c);
// The atom of a name on Qt's connection, asked of the server once: an atom stays the same while
// the server runs, and each question is a round trip that the panel's opening would wait for.
// XCB_ATOM_NONE off X11 or when the server does not answer. GUI thread only.
quint32 qtAtom(const char *name);

} // namespace mopsel::x11
