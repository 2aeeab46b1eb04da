// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mopsel {

// Who an application is, the one definition used by capture, the exclusion list, the source
// filter and the statistics. `identifier` is the desktop-file id (without ".desktop") whose
// entry matches the window class, else the window class itself; `name` is the entry's Name, else
// the window class.
struct AppIdentity
{
    QString identifier;
    QString name;

    bool operator==(const AppIdentity &) const = default;
};

// The focused top-level window of another program.
struct ActiveWindow
{
    quint64 windowId = 0;
    qint64 pid = 0; // 0 when the window does not say
    AppIdentity app;

    bool operator==(const ActiveWindow &) const = default;
};

// The desktop's windows as far as Mopsel needs them. Lives on the GUI thread.
class WindowSystem
{
public:
    WindowSystem() = default;
    virtual ~WindowSystem() = default;
    WindowSystem(const WindowSystem &) = delete;
    WindowSystem &operator=(const WindowSystem &) = delete;

    // The active window; nothing when no window is active or the desktop does not say.
    virtual std::optional<ActiveWindow> activeWindow() = 0;

    // The application of the active window.
    std::optional<AppIdentity> frontmostApp()
    {
        if (auto window = activeWindow())
            return window->app;
        return std::nullopt;
    }

    // Asks the window manager to activate a window; false when it could not be asked.
    virtual bool activate(const ActiveWindow &window) = 0;

    // The applications that show windows in the taskbar now, one per identifier, without this
    // process, sorted by name (case-insensitively, stable). Names are taken from the desktop entry
    // in the first of `nameLocales` it has a Name for ("zh_TW"), else its plain Name. A desktop
    // that cannot list its windows answers none.
    virtual QList<AppIdentity> runningApplications(const QStringList &nameLocales)
    {
        Q_UNUSED(nameLocales);
        return {};
    }

    // The name of the installed application with this identifier (a desktop-file id), localized
    // as runningApplications() does; nothing when no such application is installed.
    virtual std::optional<QString> applicationName(const QString &identifier,
                                                   const QStringList &nameLocales)
    {
        Q_UNUSED(identifier);
        Q_UNUSED(nameLocales);
        return std::nullopt;
    }

    // The Icon= value of the installed application with this identifier (empty when it names
    // none); nothing when no such application is installed.
    virtual std::optional<QString> applicationIconName(const QString &identifier)
    {
        Q_UNUSED(identifier);
        return std::nullopt;
    }
};

} // namespace mopsel
