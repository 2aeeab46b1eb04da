// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

struct xcb_connection_t;

namespace mopsel::x11 {

// XInput 2 raw events on the root window, for the master devices. A client has one selection per
// window and device, so the program's watchers (the paste key, presses outside the panel) must
// not each select their own: every watcher names the events it wants under its own key, and the
// union of all of them is what is selected. Answers whether the server took the selection. GUI
// thread only.
bool selectRootRawEvents(xcb_connection_t *c, const void *watcher, quint32 mask);

} // namespace mopsel::x11
