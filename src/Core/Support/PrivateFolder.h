// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace mopsel::PrivateFolder {

// Creates the missing folders of `path`, each new one 0700; existing ones are left as they are.
// False when a folder cannot be made or a part of the path is not a folder; errno says why.
// Any thread.
bool makePath(const QString &path);

} // namespace mopsel::PrivateFolder
