// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/ScreenSaverWatcher.h"

namespace mopsel {

// The X screen saver's notifications (MIT-SCREEN-SAVER) on Qt's own connection, selected on the
// root window at construction. GUI thread only.
class X11ScreenSaverWatcher final : public ScreenSaverWatcher
{
public:
    X11ScreenSaverWatcher();
    ~X11ScreenSaverWatcher() override;

    bool isAvailable() const override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
