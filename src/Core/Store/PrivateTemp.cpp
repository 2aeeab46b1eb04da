// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/PrivateTemp.h"

#include <cerrno>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mopsel::PrivateTemp {
namespace {

// The folder at `path`, made private: created 0700 when missing, and accepted only as a real
// folder (not a link) owned by this user, its mode tightened to 0700.
std::optional<QString> privateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is let through because the name may be left from an earlier run; the checks below
    // decide whether it is usable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status = {};
    // lstat describes a link itself, where stat would describe its target and let a link pass as a
    // folder.
    if (::lstat(native.constData(), &status) != 0)
        return std::nullopt;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return std::nullopt;
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 too.
    if ((status.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

std::optional<QString> fallbackRoot()
{
    // The mutex guards the remembered path, so threads share one folder. If that folder has since
    // vanished, a new one is made.
    static std::mutex mutex;
    static std::optional<QString> root;
    const std::lock_guard lock(mutex);
    if (root && QFileInfo::exists(*root))
        return root;
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/mopsel-XXXXXX"));
    // mkdtemp replaces the X characters in the buffer itself, so the name is decoded only
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    root = QFile::decodeName(pattern);
    return root;
}

} // namespace

std::optional<QString> rootPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An unset or relative value goes straight to the fallback.
    if (runtime.startsWith('/')) {
        if (auto root = privateFolder(QFile::decodeName(runtime) + QStringLiteral("/mopsel")))
            return root;
    }
    return fallbackRoot();
}

std::optional<QString> folderPath(const QString &name)
{
    const std::optional<QString> root = rootPath();
    if (!root)
        return std::nullopt;
    // mkdir creates a single level, so `name` should be one plain folder name.
    return privateFolder(*root + QLatin1Char('/') + name);
}

} // namespace mopsel::PrivateTemp
