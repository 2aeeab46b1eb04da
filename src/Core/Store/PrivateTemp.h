// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

namespace mopsel {

// Where the program keeps its temporary files and folders (readable copies of dragged and pasted
// images, files being saved, backup staging): a folder only the user can enter, never a fixed
// name in the shared /tmp, where another account could take the name first.
namespace PrivateTemp {

// "$XDG_RUNTIME_DIR/mopsel" (0700, created when missing; refused when it is not a real folder
// owned by the user). Without a usable runtime folder, a fresh "mopsel-XXXXXX" folder made with
// mkdtemp in the system's temporary folder, once per process. Nothing when neither can be made.
// Any thread.
std::optional<QString> rootPath();

// The folder `name` inside rootPath(), created 0700 when missing, refused like rootPath() when it
// is not a real folder of the user's. Any thread.
std::optional<QString> folderPath(const QString &name);

} // namespace PrivateTemp
} // namespace mopsel
