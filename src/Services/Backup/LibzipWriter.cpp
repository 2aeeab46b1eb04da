// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/LibzipWriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

namespace mopsel::LibzipWriter {

using ZipArchiveWriter::Entry;
using ZipArchiveWriter::Error;
using ZipArchiveWriter::Options;

namespace {

// Writes files and folders into a new zip archive that shows up at its destination only when it is
// complete. write makes a private work folder beside the destination and adds the entries with
// addEntry, which mostly registers them: libzip reads and compresses the files in zip_close, and
// the cancel and progress callbacks run there too. The finished archive gets its mode, is flushed
// and is then renamed into place. Failures come back as an Error whose kind tells libzip's
// failures from those of the system calls after zip_close.
constexpr zip_uint32_t unixFileAttributes = static_cast<zip_uint32_t>(S_IFREG | 0600) << 16;
// The MS-DOS directory bit beside the Unix mode, as zip(1) writes it.
constexpr zip_uint32_t unixFolderAttributes
    = (static_cast<zip_uint32_t>(S_IFDIR | 0700) << 16) | 0x10;

// The system error matters only for libzip codes that carry an errno, whose text is then added to
// the message.
QString libzipMessage(int code, int systemError = 0)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, systemError);
    const QString message = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return message;
}

// Has to be called before zip_discard, which frees the archive together with its error.
QString archiveMessage(zip_t *archive)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive)));
}

QString systemMessage(const char *what)
{
    return QString::fromUtf8(what) + u": " + QString::fromLocal8Bit(std::strerror(errno));
}

Unexpected<Error> archiveFailure(const QString &message)
{
    return Unexpected(Error { Error::Kind::archive, message });
}

Unexpected<Error> archiveSystemFailure(const char *what)
{
    return Unexpected(Error { Error::Kind::system, systemMessage(what) });
}

// Takes the open flags from the caller so that it can flush folders as well as files. A read-only
// descriptor is enough for fsync.
bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Adds one entry; false with libzip's message in the archive's error on failure.
bool addEntry(zip_t *archive, const Entry &entry, int compressionLevel)
{
    const QByteArray name = entry.name.toUtf8();
    zip_int64_t index = -1;
    if (entry.isFolder()) {
        index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
    } else {
        // Start 0 and length -1 mean the whole file. The data is read in zip_close, so the source
        // files must stay in place until then.
        zip_source_t *source
            = zip_source_file(archive, QFile::encodeName(entry.sourcePath).constData(), 0, -1);
        if (!source)
            return false;
        // On success the archive takes over the source, so it is freed here only if adding it
        // failed. A later failure must not free it again.
        index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        const bool stored = ZipArchiveWriter::isStoredUncompressed(entry.name);
        const zip_int32_t method = stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        const auto level = static_cast<zip_uint32_t>(stored ? 0 : compressionLevel);
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, level) != 0)
            return false;
    }
    if (index < 0)
        return false;
    const auto at = static_cast<zip_uint64_t>(index);
    // The attributes are marked as Unix ones, so that readers take the upper 16 bits as a file
    // mode.
    return zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                            entry.isFolder() ? unixFolderAttributes
                                                             : unixFileAttributes)
        == 0
        && zip_file_set_mtime(archive, at, static_cast<time_t>(entry.modifiedAt), 0) == 0;
}

// A result other than 0 makes zip_close stop and fail with ZIP_ER_CANCELLED. write registers this
// only if isCancelled is set, so the call needs no check.
int cancelCallback(zip_t *, void *state)
{
    const auto *options = static_cast<const Options *>(state);
    return options->isCancelled() ? 1 : 0;
}

void progressCallback(zip_t *, double fraction, void *state)
{
    static_cast<const Options *>(state)->onProgress(fraction);
}

} // namespace

// Built from the code that a cancelled zip_close leaves in the archive, whose message write passes
// on in its error.
QString cancelledMessage()
{
    return libzipMessage(ZIP_ER_CANCELLED);
}

// Returns the size of the archive in bytes. A file already at the destination is replaced, and
// until the rename it stays untouched.
Result<qint64, Error> write(const QString &destination, const QList<Entry> &entries,
                            const Options &options)
{
    const QFileInfo target(destination);
    const QString folder = target.absolutePath();
    // The work folder lies beside the destination so that both are on one file system, without
    // which rename would fail. For "x.zip" it is named ".x.zip.partial-" and a fresh UUID.
    const QString workFolder = folder + u"/." + target.fileName() + u".partial-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray rawWorkFolder = QFile::encodeName(workFolder);
    if (::mkdir(rawWorkFolder.constData(), 0700) != 0)
        return archiveFailure(libzipMessage(ZIP_ER_TMPOPEN, errno));
    // Set up only after mkdir succeeded, so it removes only a folder made here. It runs on success
    // too, when the archive has already been moved out.
    const auto removeWorkFolder = qScopeGuard([&] { QDir(workFolder).removeRecursively(); });
    // The umask may have taken more than asked for, never less: make it exactly private.
    ::chmod(rawWorkFolder.constData(), 0700);

    const QString archivePath = workFolder + u"/archive.zip";
    const QByteArray rawArchive = QFile::encodeName(archivePath);
    int openError = 0;
    zip_t *archive = zip_open(rawArchive.constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive)
        return archiveFailure(libzipMessage(openError, errno));

    for (const Entry &entry : entries) {
        if (!addEntry(archive, entry, options.compressionLevel)) {
            const QString message = archiveMessage(archive);
            zip_discard(archive);
            return archiveFailure(message);
        }
    }
    // libzip takes the state as a plain void pointer, hence the const_cast; the callbacks turn it
    // back into const. The options outlive the archive, which is closed within this call.
    if (options.isCancelled)
        zip_register_cancel_callback_with_state(archive, cancelCallback, nullptr,
                                                const_cast<Options *>(&options));
    if (options.onProgress)
        zip_register_progress_callback_with_state(archive, 0.001, progressCallback, nullptr,
                                                  const_cast<Options *>(&options));
    // A failed zip_close leaves the archive open, so it still has to be discarded, after its
    // message has been copied.
    if (zip_close(archive) != 0) {
        const QString message = archiveMessage(archive);
        zip_discard(archive);
        return archiveFailure(message);
    }

    struct stat info = {};
    // The mode is set while the archive is still in the private folder, so it has its final rights
    // from the moment it appears at the destination.
    if (::chmod(rawArchive.constData(), 0600) != 0 || ::stat(rawArchive.constData(), &info) != 0)
        return archiveSystemFailure("cannot finish the archive");
    // Flushed before the rename; otherwise a crash could leave the final name on an archive whose
    // data never reached the disk.
    if (!syncPath(rawArchive, O_RDONLY))
        return archiveSystemFailure("cannot flush the archive to disk");
    if (::rename(rawArchive.constData(), QFile::encodeName(destination).constData()) != 0)
        return archiveSystemFailure("cannot put the archive in place");
    // The rename is durable only once the folder's entry is on disk too.
    syncPath(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    return static_cast<qint64>(info.st_size);
}

} // namespace mopsel::LibzipWriter
