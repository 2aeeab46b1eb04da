// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace mopsel {

// The entry that pauses and resumes monitoring, as the status menu and the panel's More menu both
// show it, so that the two menus never word it differently.
namespace PauseEntry {

// "Pause Monitoring" while monitoring runs, "Resume Monitoring" while it is paused; in the
// current language.
QString title(bool paused);

} // namespace PauseEntry

} // namespace mopsel
