// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include "Platform/WindowSystem.h"
#include "Platform/X11/DesktopEntryIndex.h"

namespace mopsel {

// The active window through EWMH (_NET_ACTIVE_WINDOW, WM_CLASS, _NET_WM_PID) on Qt's own xcb
// connection; without a window manager, the window that has the input focus. GUI thread only.
class X11WindowSystem final : public WindowSystem
{
public:
    explicit X11WindowSystem(QStringList applicationDirs
                             = DesktopEntryIndex::defaultApplicationDirs());
    ~X11WindowSystem() override;

    std::optional<ActiveWindow> activeWindow() override;
    bool activate(const ActiveWindow &window) override;
    // The client windows of the window manager's list of normal type (or none) that are not
    // kept off the taskbar.
    QList<AppIdentity> runningApplications(const QStringList &nameLocales) override;
    std::optional<QString> applicationName(const QString &identifier,
                                           const QStringList &nameLocales) override;
    std::optional<QString> applicationIconName(const QString &identifier) override;

private:
    DesktopEntryIndex m_index;
};

} // namespace mopsel
