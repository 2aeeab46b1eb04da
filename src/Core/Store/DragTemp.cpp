// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/DragTemp.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Whether a byte copy of `bytes` may be made in the folder holding `target`: it takes at most half
// of the room left there, as the temporary folder is usually in memory and shared with the rest
// of the desktop. Logs why not.
bool roomForCopy(const QByteArray &target, qint64 bytes)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? target.left(slash) : QByteArray("/");
    struct statvfs room = {};
    if (::statvfs(folder.constData(), &room) != 0) {
        qCCritical(lcUi).noquote()
            << QStringLiteral("drag pretty-name: no copy, the free space is unknown: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const auto available = qint64(room.f_bavail) * qint64(room.f_frsize);
    if (bytes <= available / 2)
        return true;
    qCWarning(lcUi).noquote() << QStringLiteral(
                                     "drag pretty-name: no clone possible and no room for a copy "
                                     "(%1 bytes, %2 free); the image's file is not offered")
                                     .arg(bytes)
                                     .arg(available);
    return false;
}

// A readable file made for a source, with both files as they were when it was made.
struct Made
{
    QString path;
    FileIdentity source;
    FileIdentity made;
    // A copy of its own rather than a link: removed once it is no longer offered.
    bool isCopy = false;
    // The copy is still being filled; `made` is not known yet.
    bool copying = false;
    // Handed to a drag: a receiver may still read it after the clipboard moved on, so it stays
    // until the folder is cleaned up.
    bool kept = false;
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
    if (entry.copying)
        return *source == entry.source;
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

void logFailure(const QString &reason)
{
    qCCritical(lcUi).noquote() << QStringLiteral("drag pretty-name link failed: ") + reason;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Outcome {
    failed,
    made,
    // An empty private file stands at the name; a copy must fill it.
    copyPending,
};

// A readable name for the source at `candidate`: a symbolic link to a user's file (a file card
// names a file that is the user's own; copying it could take a long time and much room), else a
// copy of an attachment: never a hard link, through which a receiver that edits the dropped file
// in place would change the stored attachment behind its hash, thumbnails and recognised text.
// A clone where the file system shares blocks between files (at once and whatever the size),
// else an empty file for a byte copy, made off the GUI thread, where there is room for one.
Outcome makeReadable(const ClipboardItem &item, const QString &candidate)
{
    const QString &source = item.content;
    const QByteArray native = QFile::encodeName(candidate);
    if (item.type == ItemType::file) {
        if (::symlink(QFile::encodeName(source).constData(), native.constData()) == 0)
            return Outcome::made;
        logFailure(errnoText());
        return Outcome::failed;
    }
    const int from = ::open(QFile::encodeName(source).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat status = {};
    if (from < 0 || ::fstat(from, &status) != 0 || !S_ISREG(status.st_mode)) {
        logFailure(from < 0 ? errnoText() : QStringLiteral("not a regular file"));
        if (from >= 0)
            ::close(from);
        return Outcome::failed;
    }
    // The copy keeps the attachment's private mode from its first byte.
    const int to = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (to < 0) {
        logFailure(errnoText());
        ::close(from);
        return Outcome::failed;
    }
    if (::ioctl(to, FICLONE, from) == 0) {
        const struct timespec times[2] = { status.st_atim, status.st_mtim };
        ::futimens(to, times);
        ::close(to);
        ::close(from);
        return Outcome::made;
    }
    ::close(to);
    ::close(from);
    if (!roomForCopy(native, qint64(status.st_size))) {
        ::unlink(native.constData());
        return Outcome::failed;
    }
    return Outcome::copyPending;
}

// A name in the folder that nothing holds yet ("Mopsel <time>.png", then " (2)" and on), or one
// that already is a link of the source.
struct Candidate
{
    QString path;
    bool isLinkOfSource = false;
};

Candidate freeCandidate(const QString &folder, const QString &source)
{
    const QString stamp
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    const QString extension = QFileInfo(source).suffix();
    const QString dotExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const std::optional<FileIdentity> sourceIdentity = identityOf(source);
    QString candidate = folder + QStringLiteral("/Mopsel ") + stamp + dotExtension;
    for (int n = 2;; ++n) {
        struct stat status = {};
        if (::lstat(QFile::encodeName(candidate).constData(), &status) != 0)
            return { candidate, false };
        const auto existing = identityOf(candidate);
        if (existing && sourceIdentity && existing->sameFile(*sourceIdentity))
            return { candidate, true };
        candidate = folder + QStringLiteral("/Mopsel ") + stamp + QStringLiteral(" (")
            + QString::number(n) + QLatin1Char(')') + dotExtension;
    }
}

// What stands in when no readable file can be made: a file card's own file is the user's and
// may leave as it is; an image's attachment never does, as a receiver that edits the dropped file
// would change the stored item.
Readable unavailable(const ClipboardItem &item)
{
    if (item.type == ItemType::file)
        return { item.content, std::nullopt, false };
    return {};
}

} // namespace

Readable readableFile(const ClipboardItem &item)
{
    const QString &source = item.content;
    if (const auto entry = memo().constFind(source); entry != memo().constEnd()) {
        if (stillValid(*entry, source))
            return { entry->path, std::nullopt, entry->copying };
    }

    const std::optional<QString> folder = PrivateTemp::folderPath(folderName.toString());
    if (!folder)
        return unavailable(item);
    const Candidate candidate = freeCandidate(*folder, source);
    if (candidate.isLinkOfSource)
        return { remember(source, candidate.path, false).value_or(candidate.path), std::nullopt,
                 false };
    switch (makeReadable(item, candidate.path)) {
    case Outcome::failed:
        return unavailable(item);
    case Outcome::made:
        return { remember(source, candidate.path, item.type != ItemType::file)
                     .value_or(candidate.path),
                 std::nullopt, false };
    case Outcome::copyPending:
        break;
    }
    const std::optional<FileIdentity> sourceIdentity = identityOf(source);
    memo().insert(source,
                  Made { candidate.path, sourceIdentity.value_or(FileIdentity()), {}, true, true });
    return { candidate.path, PendingCopy { source, candidate.path }, true };
}

Readable separateReadableFile(const ClipboardItem &item)
{
    const std::optional<QString> folder = PrivateTemp::folderPath(folderName.toString());
    if (!folder)
        return unavailable(item);
    const Candidate candidate = freeCandidate(*folder, item.content);
    switch (makeReadable(item, candidate.path)) {
    case Outcome::failed:
        return unavailable(item);
    case Outcome::made:
        return { candidate.path, std::nullopt, false };
    case Outcome::copyPending:
        break;
    }
    return { candidate.path, PendingCopy { item.content, candidate.path }, true, true };
}

bool fillCopy(const PendingCopy &copy)
{
    const int from = ::open(QFile::encodeName(copy.source).constData(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (from < 0)
        return false;
    struct stat status = {};
    bool filled = ::fstat(from, &status) == 0 && S_ISREG(status.st_mode);
    // Only the empty file made for this copy is written, never whatever took its name since.
    const int to = filled ? ::open(QFile::encodeName(copy.target).constData(),
                                   O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
    filled = filled && to >= 0;
    char buffer[64 * 1024];
    while (filled) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            filled = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; filled && done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0)
                filled = errno == EINTR;
            else
                done += put;
        }
    }
    if (filled) {
        // The copy is the attachment as it was stored, time included.
        const struct timespec times[2] = { status.st_atim, status.st_mtim };
        ::futimens(to, times);
    }
    if (to >= 0 && ::close(to) != 0)
        filled = false;
    ::close(from);
    return filled;
}

void copyFinished(const PendingCopy &copy, bool filled)
{
    const auto entry = memo().find(copy.source);
    const bool current = entry != memo().end() && entry->copying && entry->path == copy.target;
    if (!current) {
        // Released or replaced while it was being filled: nothing offers it any more.
        QFile::remove(copy.target);
        return;
    }
    const std::optional<FileIdentity> made = identityOf(copy.target);
    if (filled && made) {
        entry->made = *made;
        entry->copying = false;
        return;
    }
    logFailure(QStringLiteral("the copy could not be made"));
    QFile::remove(copy.target);
    memo().erase(entry);
}

void separateCopyFinished(const PendingCopy &copy, bool filled)
{
    if (filled)
        return;
    logFailure(QStringLiteral("the copy could not be made"));
    QFile::remove(copy.target);
}

void keepForDrag(const ClipboardItem &item, const QString &path)
{
    if (const auto entry = memo().find(item.content); entry != memo().end() && entry->path == path)
        entry->kept = true;
}

QString prettyDragPath(const ClipboardItem &item)
{
    Readable readable = readableFile(item);
    // The clipboard's copy of this image is still being filled on its worker: a receiver must
    // never read half of it.
    if (readable.copying && !readable.copy)
        readable = separateReadableFile(item);
    if (readable.copy) {
        const bool filled = fillCopy(*readable.copy);
        if (readable.separate)
            separateCopyFinished(*readable.copy, filled);
        else
            copyFinished(*readable.copy, filled);
        if (!filled)
            return unavailable(item).path;
    }
    keepForDrag(item, readable.path);
    return readable.path;
}

void releaseCopiesExcept(const QStringList &offeredPaths)
{
    for (auto entry = memo().begin(); entry != memo().end();) {
        if (entry->isCopy && !entry->kept && !offeredPaths.contains(entry->path)) {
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
    const QString folder = *root + QLatin1Char('/') + folderName.toString();
    const QByteArray native = QFile::encodeName(folder);
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return;
    // Something planted under the folder's name goes, never what it points to.
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    // Links inside are removed as links: QDir does not descend into them.
    QDir(folder).removeRecursively();
}

} // namespace mopsel::DragTemp
