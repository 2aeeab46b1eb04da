// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/AppComponents.h"

namespace mopsel {

// Stand-ins for the objects of subsystems that are not built yet. Each only logs what it was
// asked to do (category mopsel.app), so the start-up frame can create and wire them at their
// places; nothing here shows a window or changes data.

class PlaceholderAboutWindowController final : public AboutWindowControl
{
public:
    void show() override;
};

class PlaceholderStatsWindowController final : public StatsWindowControl
{
public:
    void show(const QList<ClipboardItem> &items) override;
};

} // namespace mopsel
