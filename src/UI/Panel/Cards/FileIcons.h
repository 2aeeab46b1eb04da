// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

namespace mopsel {

class AppIconProvider;

// The icons the cards draw for files and folders. The desktop's icon theme answers first (by
// the file's type); where it has no icon for the type, or no theme is configured at all (as on
// many lightweight desktops), the widget style's own file and folder icons stand in, so a card
// never shows an empty place where an icon belongs. GUI thread only.
namespace FileIcons {

// The icon of the file's type by its name; never a null icon.
QIcon file(AppIconProvider &icons, const QString &path);
// For a path the caller has found to be a folder; never a null icon.
QIcon folder(AppIconProvider &icons);
// Whether the icon draws nothing (a theme icon the theme lacks).
bool drawsNothing(const QIcon &icon);

} // namespace FileIcons
} // namespace mopsel
