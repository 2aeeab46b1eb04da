// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace mopsel::x11 {

// Sets a top-level window's WM_WINDOW_ROLE, by which window managers and session tools tell the
// program's windows apart. Read when the window is mapped, so set before it is shown. Does
// nothing off X11. GUI thread only.
void setWindowRole(quint64 windowId, const QString &role);

} // namespace mopsel::x11
