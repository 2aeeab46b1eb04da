// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

namespace mopsel {

// The program's AppStream id, which names its installed menu entry (appId + ".desktop"), its
// metainfo and its icons in the icon theme: the desktop file name of its windows and its window
// icon. The build reads it from here (MOPSEL_APP_ID) for the files it installs.
inline constexpr QStringView appId = u"org.mopsel.mopsel";

// The source identity stored with the items the program makes itself. It stays what earlier
// versions stored, so that old and new items of the program share one source in filters and
// statistics; its icon is found under appId.
inline constexpr QStringView ownSourceIdentifier = u"mopsel";

} // namespace mopsel
