// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace mopsel {

// What the desktop says about its colour scheme and its animations, read from the places the
// common desktops keep them. Reading and deciding are apart so that the decisions can be fed
// and tested; answers are none where nothing readable says anything.
namespace DesktopAppearance {

struct Snapshot
{
    QString currentDesktop {}; // $XDG_CURRENT_DESKTOP
    QString gtkThemeEnvironment {}; // $GTK_THEME, for example "Adwaita:dark"
    // GNOME's interface keys as gsettings and dconf print them ("'prefer-dark'"): in a GNOME
    // session every key, elsewhere only those the user set (empty for the rest).
    QString gnomeColorScheme {};
    QString gnomeGtkTheme {};
    QString gnomeEnableAnimations {};
    QString kdeGlobals {}; // contents of $XDG_CONFIG_HOME/kdeglobals
    QString gtkSettings {}; // contents of $XDG_CONFIG_HOME/gtk-3.0/settings.ini

    bool operator==(const Snapshot &) const = default;
};

// Reads the environment, the two files and, outside KDE, the three GNOME keys (through gsettings
// in a GNOME session, else through dconf). Blocks for at most about a second a key when the
// program asked hangs.
Snapshot read();

// True for a dark scheme, false for a light one, none when nothing tells.
std::optional<bool> prefersDark(const Snapshot &snapshot);
// True when the desktop has animations switched off, none when nothing tells.
std::optional<bool> reduceMotion(const Snapshot &snapshot);

// The files that change when these settings change (for watching): the two that read() reads
// and GNOME's dconf database.
QStringList valueFiles();

// The value of `key` in `[group]` of INI text, or a null string.
QString iniValue(const QString &text, QStringView group, QStringView key);

} // namespace DesktopAppearance
} // namespace mopsel
