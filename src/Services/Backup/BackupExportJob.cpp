// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupExportJob.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QUuid>

#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSnapshots.h"
#include "Services/Backup/ZipArchiveWriter.h"

namespace mopsel {

namespace {

using Entry = ZipArchiveWriter::Entry;
using Outcome = Result<void, BackupFailure>;

// The staging folder lies in the data folder: a disk that fills up while the backup is put
// together there is the data folder's, which the user reads by name.
Unexpected<BackupFailure> systemFailure(const QString &what, const QString &dataFolder)
{
    // Reads the errno of the call that failed, so a caller must come here before anything else can
    // change it. An exhausted quota counts as a full disk.
    const bool full = errno == ENOSPC || errno == EDQUOT;
    const QString text = what + u": " + QString::fromLocal8Bit(std::strerror(errno));
    return Unexpected(full ? BackupFailure::dataDiskFull(dataFolder, text)
                           : BackupFailure::fromSystem(text));
}

Unexpected<BackupFailure> storageFailure(const StorageError &error, const QString &dataFolder)
{
    // A disk that fills up during a database operation gives the user the same text as one that
    // fills up during a file operation.
    return Unexpected(error.isDiskFull() ? BackupFailure::dataDiskFull(dataFolder, error.toString())
                                         : BackupFailure::fromStorage(error));
}

bool makePrivateFolder(const QString &path)
{
    const QByteArray raw = QFile::encodeName(path);
    // mkdir() fails when the name exists, even as a symbolic link, so a folder made by someone
    // else is never taken over. The chmod() afterwards restores any owner bits that the umask
    // removed.
    if (::mkdir(raw.constData(), 0700) != 0)
        return false;
    ::chmod(raw.constData(), 0700);
    return true;
}

// Copies a regular file that cannot be linked (another file system), keeping its time.
bool copyFile(const QByteArray &from, const QByteArray &to, const struct stat &info)
{
    // O_NOFOLLOW refuses a symbolic link put in the file's place after the caller's lstat().
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    const int out
        = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    const auto closeOut = qScopeGuard([out] { ::close(out); });
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take less than it was given: if it takes 40000 of 65536 bytes, the next
        // round starts at offset 40000 with the remaining 25536.
        for (ssize_t done = 0; done < count;) {
            const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += written;
        }
    }
    const struct timespec times[2] = { info.st_atim, info.st_mtim };
    ::futimens(out, times);
    return true;
}

// A hard link keeps the file readable until the archive is written, even when the program
// deletes or replaces it meanwhile; a copy where no link can be made.
bool linkOrCopy(const QByteArray &from, const QByteArray &to, const struct stat &info)
{
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    // These errors mean that a link cannot be made here although a copy still may work, for
    // instance across file systems. Any other error returns with errno set, and stageFile()
    // depends on that to recognise ENOENT.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP)
        return false;
    return copyFile(from, to, info);
}

// Rebuilds the backup's tree below the staging root and records one entry for each staged item, a
// folder before its contents. The root must already exist directly inside the data folder, because
// its parent path is what a disk-full message names.
class Stager
{
public:
    Stager(const QString &root, const std::atomic<bool> *cancel)
        : m_root(root)
        , m_dataFolder(QFileInfo(root).path())
        , m_cancel(cancel)
    {
    }

    // Writable so that run() can add the snapshot and the settings, which it puts in the staging
    // folder itself.
    QList<Entry> &entries() { return m_entries; }
    bool isCancelled() const { return m_cancel && m_cancel->load(); }

    // Stages the folder `name` of `source` (its regular files and folders; symbolic links and
    // anything else are neither followed nor archived).
    Outcome stageTree(const QString &sourceDir, const QString &name)
    {
        struct stat info = {};
        // A missing source, or one that is a symbolic link, counts as success with nothing staged;
        // run() looks for the staged folder afterwards to tell the difference.
        if (::lstat(QFile::encodeName(sourceDir).constData(), &info) != 0
            || !S_ISDIR(info.st_mode)) {
            return {};
        }
        if (!makePrivateFolder(m_root + u'/' + name))
            return systemFailure(QStringLiteral("cannot stage \"") + name + u'"', m_dataFolder);
        // A folder's entry has no source path, only its name and time.
        m_entries.append({ name, {}, static_cast<qint64>(info.st_mtime) });
        // Hidden and System bring in dot files and special files, so the lstat() below decides
        // what is kept. Sorting by name gives the entries a steady order.
        const QStringList children = QDir(sourceDir).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &child : children) {
            // Checked before each child at every depth, so a file copy already under way is
            // finished first.
            if (isCancelled())
                return Unexpected(
                    BackupFailure(BackupError::dittoFailed(ZipArchiveWriter::cancelledMessage())));
            const QString childSource = sourceDir + u'/' + child;
            const QString childName = name + u'/' + child;
            const QByteArray raw = QFile::encodeName(childSource);
            struct stat childInfo = {};
            if (::lstat(raw.constData(), &childInfo) != 0)
                continue; // gone since the listing
            if (S_ISDIR(childInfo.st_mode)) {
                // Names grow with the depth and are the same in staging and in the archive: child
                // "b" of "files/a" becomes "files/a/b".
                if (Outcome staged = stageTree(childSource, childName); !staged)
                    return staged;
            } else if (S_ISREG(childInfo.st_mode)) {
                if (Outcome staged = stageFile(raw, childName, childInfo); !staged)
                    return staged;
            }
        }
        return {};
    }

    Outcome stageFile(const QByteArray &source, const QString &name, const struct stat &info)
    {
        const QString staged = m_root + u'/' + name;
        if (!linkOrCopy(source, QFile::encodeName(staged), info)) {
            if (errno == ENOENT)
                return {}; // deleted for good since the listing: not in the snapshot's rows
            return systemFailure(QStringLiteral("cannot stage \"") + name + u'"', m_dataFolder);
        }
        // The entry points at the staged link or copy, so the archive writer does not depend on
        // the original still being there.
        m_entries.append({ name, staged, static_cast<qint64>(info.st_mtime) });
        return {};
    }

    // An attachment that the snapshot names but that went to the undo trash since the snapshot
    // was taken (the item was deleted meanwhile) is taken from the trash.
    Outcome rescueFromTrash(const QString &snapshot, const QString &filesDir,
                            const QString &trashDir)
    {
        QStringList paths;
        try {
            // The paths come from the snapshot, not the live database, because the snapshot's rows
            // are the ones that go into the archive.
            paths = StorageSnapshots::attachmentPaths(snapshot);
        } catch (const StorageError &error) {
            return Unexpected(BackupFailure::fromStorage(error));
        }
        const QString cleanFiles = QDir::cleanPath(filesDir);
        for (const QString &path : paths) {
            const QFileInfo file(path);
            // Only attachments directly in the files folder are considered. The comparison is
            // textual after cleaning, so "/d/files/" and "/d/files" match, but symbolic links are
            // not resolved.
            if (QDir::cleanPath(file.absolutePath()) != cleanFiles)
                continue;
            const QString name = QStringLiteral("files/") + file.fileName();
            struct stat info = {};
            // Already staged by stageTree(), or by an earlier round when two rows name the same
            // file.
            if (::lstat(QFile::encodeName(m_root + u'/' + name).constData(), &info) == 0)
                continue;
            const QByteArray trashed = QFile::encodeName(trashDir + u'/' + file.fileName());
            // An attachment that is not in the trash either is passed over, and the export goes on
            // without it.
            if (::lstat(trashed.constData(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            if (Outcome staged = stageFile(trashed, name, info); !staged)
                return staged;
        }
        return {};
    }

private:
    QString m_root;
    QString m_dataFolder;
    const std::atomic<bool> *m_cancel;
    QList<Entry> m_entries;
};

bool writePrivateFile(const QString &path, const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written
            = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

// Stages everything first and writes the archive last. The database snapshot must come before the
// files: an attachment deleted after it can still be fetched from the trash, whereas a snapshot
// taken later could name files that were added after staging. On success the result is the
// writer's own return value.
Result<qint64, BackupFailure> BackupExportJob::run() const
{
    // The random part keeps the name apart from the staging folders of other runs. Lying in the
    // data folder, staging usually shares its file system, so files can be linked instead of
    // copied.
    const QString staging = baseDir + u"/MopselBackup-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!makePrivateFolder(staging))
        return systemFailure(QStringLiteral("cannot create the staging folder"), baseDir);
    // Set up only once the folder has been created, it then runs on every return, including
    // failures. Removing hard links leaves the original files in place.
    const auto removeStaging = qScopeGuard([&] { QDir(staging).removeRecursively(); });
    Stager stager(staging, cancel.get());

    const QString snapshot = staging + u"/mopsel.sqlite3";
    // The storage layer reports by exception; it is turned into a result here so that run() has
    // one way of failing.
    try {
        StorageSnapshots::snapshotDatabase(databasePath, snapshot);
    } catch (const StorageError &error) {
        return storageFailure(error, baseDir);
    }
    ::chmod(QFile::encodeName(snapshot).constData(), 0600);
    stager.entries().append({ QStringLiteral("mopsel.sqlite3"), snapshot,
                              QFileInfo(snapshot).lastModified().toSecsSinceEpoch() });
    if (afterSnapshot)
        afterSnapshot();

    const QString filesName = QStringLiteral("files");
    if (Outcome staged = stager.stageTree(filesDir, filesName); !staged)
        return Unexpected(staged.error());
    // Without a staged "files" folder a rescued file would have no place to go: linking it would
    // fail with ENOENT, which stageFile() takes for a deleted source.
    if (QFileInfo(staging + u'/' + filesName).isDir()) {
        if (Outcome rescued = stager.rescueFromTrash(snapshot, filesDir, trashDir); !rescued)
            return Unexpected(rescued.error());
    }
    const QString previewsName = QStringLiteral("link-previews");
    if (Outcome staged = stager.stageTree(baseDir + u'/' + previewsName, previewsName); !staged)
        return Unexpected(staged.error());

    if (settingsJSON) {
        const QString settingsPath = staging + u"/settings.json";
        // The settings are written only when supplied; otherwise the archive has no settings.json
        // entry.
        if (!writePrivateFile(settingsPath, *settingsJSON))
            return systemFailure(QStringLiteral("cannot write the settings"), baseDir);
        stager.entries().append({ QStringLiteral("settings.json"), settingsPath,
                                  QFileInfo(settingsPath).lastModified().toSecsSinceEpoch() });
    }

    ZipArchiveWriter::Options options;
    // Without a cancel flag the option stays unset, matching the Stager, which treats a null flag
    // as never cancelled.
    if (cancel)
        options.isCancelled = [flag = cancel] { return flag->load(); };
    options.onProgress = onProgress;
    auto written = ZipArchiveWriter::write(destination, stager.entries(), options);
    if (!written) {
        const ZipArchiveWriter::Error &error = written.error();
        // Errors of the archive itself become a backup error with a translated opening; the others
        // keep the system's message.
        if (error.kind == ZipArchiveWriter::Error::Kind::archive)
            return Unexpected(BackupFailure(BackupError::dittoFailed(error.message)));
        return Unexpected(BackupFailure::fromSystem(error.message));
    }
    return *written;
}

} // namespace mopsel
