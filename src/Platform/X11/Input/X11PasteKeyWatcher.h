// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/PasteKeyWatcher.h"

namespace mopsel {

class KeystrokePoster;

// The paste-key watch on X11: XInput 2 raw key events, selected on the root window over Qt's own
// connection only while the watch runs. Raw events reach every client that asks, whatever
// window has the focus and without a grab; from XInput 2.1 on they also arrive while another
// program holds a keyboard grab, so the watch starts only when the server speaks 2.1 or later.
// Raw events carry no modifier state: Shift, Control, Alt (Mod1) and Super (Mod4) are read from
// the keyboard's XKB state, read when the watch starts and followed through its state
// notifications, which no grab holds back. Presses while one of the program's own windows has
// the focus are not reported: they are not pastes into another program. GUI thread only.
//
// Created by the composition root. `ownKeystrokes`, when given, is the poster whose keystrokes are
// reported with isOwn set; it must outlive this object.
class X11PasteKeyWatcher final : public PasteKeyWatcher
{
public:
    explicit X11PasteKeyWatcher(const KeystrokePoster *ownKeystrokes = nullptr);
    // Stops the watch.
    ~X11PasteKeyWatcher() override;

    bool start() override;
    void stop() override;
    bool isWatching() const override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
