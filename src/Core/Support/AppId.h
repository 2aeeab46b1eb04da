// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace mopsel {

// The program's AppStream id, which names its installed menu entry (appId + ".desktop"), its
// metainfo and its icons in the icon theme: the desktop file name of its windows, its window
// icon, and the source identity of the items it makes itself. The build reads it from here
// (MOPSEL_APP_ID) for the files it installs.
inline constexpr QStringView appId = u"org.mopsel.mopsel";

} // namespace mopsel
