// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// The panel as the overlay routing sees it: the windows over the panel hand the keyboard back to
// it and move it aside for an editor. The panel's controller answers; the routing owns the
// question, so it needs nothing from the room above it.
class OverlayHost
{
public:
    OverlayHost() = default;
    virtual ~OverlayHost() = default;
    OverlayHost(const OverlayHost &) = delete;
    OverlayHost &operator=(const OverlayHost &) = delete;

    virtual bool isVisible() const = 0;
    // Gives the keyboard back to the panel while it is shown.
    virtual void makeKeyWindow() = 0;
    // While an editor is open the panel's window is ordered out, and back after it, without
    // the panel counting as hidden.
    virtual void stepAsideForEditor() = 0;
    virtual void comeBackAfterEditor() = 0;
};

} // namespace mopsel
