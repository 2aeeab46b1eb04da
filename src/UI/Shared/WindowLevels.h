// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace mopsel {

// Window levels on X11: every window above level 0 stays on top of ordinary windows
// (_NET_WM_STATE_ABOVE), and among the program's own windows a higher level lies above a
// lower one. The window manager keeps all "above" windows in one layer, so the order inside it
// is ours to keep: whenever a window with a level is shown, the program's visible windows with
// a level are raised again in ascending order. GUI thread only.
//
// Hiding windows from screen capture cannot be built on X11, where any client may read any
// window: the setting is stored and shown, and nothing is hidden.
namespace WindowLevels {

inline constexpr int normal = 0;
// The floating panel and the paste-stack panel.
inline constexpr int floatingPanel = 25;
// Alerts raised above the panels, and the program's open and save dialogs.
inline constexpr int modalDialog = 26;

// Sets the window's level and its stays-on-top hint. Changing the hint of a visible window
// makes Qt re-create it, so callers set the level before showing.
void setLevel(QWidget &window, int level);
// 0 for a window that never got a level.
int level(const QWidget &window);

// Raises the visible windows with a level above 0 in ascending order of level, and among equals
// in the order they were shown, so that the highest lies on top and, of one level, the window
// shown last (the preview over the panel).
void restack();

// Called once at launch: from then on every window with a level that is shown brings the order
// back. Further calls do nothing.
void startEnforcing();

// The settings store's hook for showDuringScreenSharing: hides nothing. The first time the
// setting is off in a run, one log line says that it cannot be honoured here.
void applyScreenSharingPolicyToAllWindows(bool showDuringScreenSharing);

} // namespace WindowLevels
} // namespace mopsel
