// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mopsel {

// The stored form of a file item's paths: one path per line. Every reader and writer of that form
// goes through here, so that a path can never be split into two on the way.
namespace FilePaths {

// Whether the stored form can carry every path whole. A line break is legal in a Linux file
// name but would read back as two paths (the second one a file the user never copied), so a
// list holding one is refused before anything is stored.
bool canStore(const QStringList &paths);

// The stored form of paths that canStore() accepts.
QString joined(const QStringList &paths);

// The paths of a stored list, in order; empty lines are no paths.
QStringList split(const QString &stored);

} // namespace FilePaths
} // namespace mopsel
