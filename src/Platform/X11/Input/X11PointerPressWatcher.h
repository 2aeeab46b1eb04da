// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/PointerPressWatcher.h"

namespace mopsel {

// Button presses anywhere, as XInput 2 raw button events on the root window, read on Qt's own
// connection by a native event filter that only observes. Raw events reach the program whatever
// grab is active. GUI thread only.
class X11PointerPressWatcher final : public PointerPressWatcher
{
public:
    X11PointerPressWatcher();
    ~X11PointerPressWatcher() override;

    bool start() override;
    void stop() override;
    bool isWatching() const override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
