// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/DragTemp.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"

namespace mopsel::DragTemp {
namespace {

// What identifies one version of a file: the file itself, and its size and change time.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;

    bool sameFile(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity &) const = default;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino, status.st_size,
                          qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
}

// Copies of larger attachments would hold the GUI thread and fill the temporary folder, which is
// usually in memory; such an image keeps its attachment's name instead.
constexpr qint64 maxCopyBytes = qint64(64) * 1024 * 1024;

// A readable file made for a source, with both files as they were when it was made.
struct Made
{
    QString path;
    FileIdentity source;
    FileIdentity made;
    // A copy of its own rather than a link: removed once it is no longer offered.
    bool isCopy = false;
};

// Source path to the readable file made for it; kept for the life of the process.
QHash<QString, Made> &memo()
{
    static QHash<QString, Made> entries;
    return entries;
}

// Whether a remembered readable file still shows the source: a link of it, or a copy while
// neither file changed since the copy was made. A temporary folder on another file system than
// the attachments (the runtime folder is usually a tmpfs) allows only copies, and making a new
// copy for every paste would fill it.
bool stillValid(const Made &entry, const QString &sourcePath)
{
    const auto source = identityOf(sourcePath);
    const auto made = identityOf(entry.path);
    if (!source || !made)
        return false;
    if (made->sameFile(*source))
        return true;
    return *source == entry.source && *made == entry.made;
}

std::optional<QString> remember(const QString &sourcePath, const QString &madePath, bool isCopy)
{
    const auto source = identityOf(sourcePath);
    const auto made = identityOf(madePath);
    if (!source || !made)
        return std::nullopt;
    memo().insert(sourcePath, Made { madePath, *source, *made, isCopy });
    return madePath;
}

// A readable name for the source at `candidate`: a symbolic link to a user's file (a file card
// names a file that is the user's own; copying it could take a long time and much room), else a
// hard link to an attachment, else a capped copy of it. False when none could be made.
bool makeReadable(const ClipboardItem &item, const QString &candidate, bool *isCopy)
{
    const QString &source = item.content;
    const QByteArray native = QFile::encodeName(candidate);
    *isCopy = false;
    if (item.type == ItemType::file) {
        if (::symlink(QFile::encodeName(source).constData(), native.constData()) == 0)
            return true;
        qCCritical(lcUi).noquote() << QStringLiteral("drag pretty-name link failed: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::link(QFile::encodeName(source).constData(), native.constData()) == 0)
        return true;
    const std::optional<FileIdentity> identity = identityOf(source);
    if (!identity) {
        qCCritical(lcUi).noquote() << QStringLiteral("drag pretty-name link failed: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (identity->size > maxCopyBytes) {
        qCInfo(lcUi) << "drag pretty-name: no link possible and the image is too large to copy";
        return false;
    }
    QFile file(source);
    if (!file.copy(candidate)) {
        qCCritical(lcUi).noquote()
            << QStringLiteral("drag pretty-name link failed: ") + file.errorString();
        return false;
    }
    // The copy keeps the attachment's private mode.
    QFile::setPermissions(candidate, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    *isCopy = true;
    return true;
}

} // namespace

QString prettyDragPath(const ClipboardItem &item)
{
    const QString &source = item.content;
    if (const auto entry = memo().constFind(source); entry != memo().constEnd()) {
        if (stillValid(*entry, source))
            return entry->path;
    }

    const std::optional<QString> folder = PrivateTemp::folderPath(folderName.toString());
    if (!folder)
        return source;

    const QString stamp
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    const QString extension = QFileInfo(source).suffix();
    const QString dotExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const std::optional<FileIdentity> sourceIdentity = identityOf(source);
    QString candidate = *folder + QStringLiteral("/Mopsel ") + stamp + dotExtension;
    for (int n = 2;; ++n) {
        const QByteArray native = QFile::encodeName(candidate);
        struct stat status = {};
        if (::lstat(native.constData(), &status) != 0) {
            bool isCopy = false;
            if (!makeReadable(item, candidate, &isCopy))
                return source;
            return remember(source, candidate, isCopy).value_or(candidate);
        }
        const auto existing = identityOf(candidate);
        if (existing && sourceIdentity && existing->sameFile(*sourceIdentity))
            return remember(source, candidate, false).value_or(candidate);
        candidate = *folder + QStringLiteral("/Mopsel ") + stamp + QStringLiteral(" (")
            + QString::number(n) + QLatin1Char(')') + dotExtension;
    }
}

void releaseCopiesExcept(const QStringList &offeredPaths)
{
    for (auto entry = memo().begin(); entry != memo().end();) {
        if (entry->isCopy && !offeredPaths.contains(entry->path)) {
            QFile::remove(entry->path);
            entry = memo().erase(entry);
        } else {
            ++entry;
        }
    }
}

void cleanupDragTemp()
{
    const std::optional<QString> root = PrivateTemp::rootPath();
    if (!root)
        return;
    QDir(*root + QLatin1Char('/') + folderName.toString()).removeRecursively();
}

} // namespace mopsel::DragTemp
