// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/X11/XcbConnection.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>

#include "Platform/X11/XcbReply.h"

namespace mopsel::x11 {

// Finds Qt's X connection and the root window of its first screen, and keeps the atoms looked up
// over that connection in a table that lasts as long as the program.
xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

quint32 rootWindow(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : quint32 { XCB_WINDOW_NONE };
}

quint32 qtAtom(const char *name)
{
    static xcb_connection_t *known = nullptr;
    static QHash<QByteArray, quint32> atoms;
    xcb_connection_t *c = qtConnection();
    if (!c)
        return XCB_ATOM_NONE;
    // Atom numbers belong to one server, so a changed connection empties the table.
    if (c != known) {
        known = c;
        atoms.clear();
    }
    const QByteArray key(name);
    if (const auto found = atoms.constFind(key); found != atoms.cend())
        return *found;
    const quint32 atom = internAtom(c, name);
    // A failed lookup is not stored, so the next call asks again.
    if (atom != XCB_ATOM_NONE)
        atoms.insert(key, atom);
    return atom;
}

} // namespace mopsel::x11
