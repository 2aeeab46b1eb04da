// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace mopsel::x11 {

// Puts a top-level window on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF): as a property
// that the window manager reads when the window is mapped, and as a request to the window
// manager when it is already mapped. Does nothing off X11. GUI thread only.
void showOnAllDesktops(quint64 windowId);

// Asks the window manager to leave a mapped top-level window out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER). Qt rewrites the window's states each time it maps
// it, so this goes after every mapping. Does nothing off X11. GUI thread only.
void keepOutOfTaskbar(quint64 windowId);

} // namespace mopsel::x11
