// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/PrivateFolder.h"

#include <cerrno>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace mopsel::PrivateFolder {

// Walks up from the cleaned path to the nearest part that exists, then creates the missing folders
// from the top down.
bool makePath(const QString &path)
{
    QStringList missing;
    QString current = QDir::cleanPath(path);
    struct stat info = {};
    while (!current.isEmpty() && ::stat(QFile::encodeName(current).constData(), &info) != 0) {
        if (errno != ENOENT)
            return false;
        missing.prepend(current);
        const qsizetype slash = current.lastIndexOf(u'/');
        current = slash > 0 ? current.left(slash) : QString();
    }
    // With folders missing, info describes their parent; if that is no folder, mkdir fails below.
    if (missing.isEmpty() && !S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST means something else made it since the stat.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace mopsel::PrivateFolder
