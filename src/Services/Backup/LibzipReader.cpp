// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/LibzipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

namespace mopsel::LibzipReader {

using BackupArchiveReader::Limits;
using BackupArchiveReader::Plan;
using BackupArchiveReader::PlannedEntry;

namespace {

// Checks a zip archive before anything is unpacked, then unpacks the parts a restore takes.
// inspect opens the archive, refuses it at the first bad entry, finds the folder that holds the
// database and records the wanted entries in a Plan by index, relative name and size. extract
// opens the archive again and writes the entries of that plan, so it must be given the same
// archive. It does not check names again and relies on inspect for that, but it does hold each
// file to its declared size.
struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

QString openMessage(int code)
{
    // The text from zip_error_strerror belongs to the error object, so it is copied into the
    // QString before zip_error_fini frees it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString message = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return message;
}

Unexpected<BackupError> refused(const QString &detail)
{
    return Unexpected(BackupError::dittoFailed(detail));
}

QString archiveNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

Result<Archive, BackupError> openArchive(const QString &path)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive and fail the open
    // when they do not hold. The code is filled in only on failure.
    zip_t *archive
        = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // libzip finds two entries of one name while it reads the directory, before any entry
        // can be looked at here.
        if (code == ZIP_ER_EXISTS) {
            return Unexpected(BackupError::archiveRefused(BackupError::Refusal::duplicateNames,
                                                          archiveNameOf(path)));
        }
        return refused(openMessage(code));
    }
    return Archive(archive);
}

// Why a name is unsafe to extract, or nothing.
std::optional<QString> nameProblem(const QByteArray &raw, const Limits &limits)
{
    if (raw.isEmpty())
        return QStringLiteral("an entry has an empty name");
    if (raw.size() > limits.maxNameBytes)
        return QStringLiteral("an entry name is too long");
    if (raw.startsWith('/'))
        return QStringLiteral("an entry name is absolute");
    if (raw.contains('\\'))
        return QStringLiteral("an entry name holds a backslash");
    // One trailing slash only marks a folder, so it is cut before the split: "files/a/" counts as
    // two parts. "a//" still leaves an empty part and is refused below.
    QByteArray trimmed = raw;
    if (trimmed.endsWith('/'))
        trimmed.chop(1);
    const QList<QByteArray> parts = trimmed.split('/');
    // The last part counts too, so "files/a/b.png" has a depth of three.
    if (parts.size() > limits.maxDepth)
        return QStringLiteral("an entry lies too deep");
    for (const QByteArray &part : parts) {
        if (part == "..")
            return QStringLiteral("an entry name climbs out of the archive");
        if (part.isEmpty() || part == ".")
            return QStringLiteral("an entry name has an empty part");
    }
    return std::nullopt;
}

// The size of the file system holding a folder, at most the largest qint64 (also when it
// cannot be read).
quint64 fileSystemSize(const QString &folder)
{
    constexpr auto largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0 || info.f_frsize == 0)
        return largest;
    // f_blocks is counted in units of f_frsize, not f_bsize.
    const quint64 blocks = info.f_blocks;
    const quint64 blockSize = info.f_frsize;
    // Dividing first keeps the product from overflowing. With blocks of 4096 bytes the quotient is
    // 2^51 - 1, so 2^51 blocks already give the cap.
    if (blocks > largest / blockSize)
        return largest;
    return blocks * blockSize;
}

// Expects a name relative to the backup's root, without a trailing slash. The folder names match
// whole or up to a slash, so "files/a.png" is taken and "files-old/a.png" is not.
bool isTakenByRestore(QStringView name)
{
    return name == u"mopsel.sqlite3" || name == u"settings.json" || name == u"files"
        || name == u"link-previews" || name.startsWith(u"files/")
        || name.startsWith(u"link-previews/");
}

// Reads errno, so it has to be called before anything else can change it.
Unexpected<BackupFailure> unpackSystemFailure(const QString &what)
{
    return Unexpected(
        BackupFailure::fromSystem(what + u": " + QString::fromLocal8Bit(std::strerror(errno))));
}

// Goes from the last byte to the first, the highest in little-endian order: 34 12 gives 0x12, then
// 0x1234. The caller makes sure that all the bytes are there, and a size above 8 would push the
// high bytes out.
quint64 littleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

// libzip hands a name holding a NUL byte out with a space in its place, which would extract a
// file under a name the archive never gave. The central directory is read here as it stands:
// whether some entry's name holds a NUL, or nothing when the directory cannot be walked.
std::optional<bool> centralDirectoryNameHoldsNul(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 eocdSize = 22;
    // The end record is 22 bytes long and may be followed by a comment of up to 0xFFFF bytes, so
    // it must start within the last 65557 bytes of the file.
    const qint64 tailSize = std::min<qint64>(file.size(), eocdSize + 0xFFFF);
    if (tailSize < eocdSize || !file.seek(file.size() - tailSize))
        return std::nullopt;
    const QByteArray tail = file.read(tailSize);
    const qsizetype eocd = tail.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (eocd < 0 || tail.size() - eocd < eocdSize)
        return std::nullopt;
    // The end record holds the total number of entries at byte 10 and the start of the central
    // directory at byte 16.
    quint64 entries = littleEndian(tail, eocd + 10, 2);
    quint64 offset = littleEndian(tail, eocd + 16, 4);
    if (entries == 0xFFFF || offset == 0xFFFFFFFF) {
        // ZIP64: the locator just before the record points at the larger record.
        const qsizetype locator = eocd - 20;
        if (locator < 0 || tail.mid(locator, 4) != QByteArrayLiteral("PK\x06\x07"))
            return std::nullopt;
        // The position comes from the archive and may lie past the end. The short read that
        // follows, or a wrong signature, then refuses it.
        if (!file.seek(static_cast<qint64>(littleEndian(tail, locator + 8, 8))))
            return std::nullopt;
        const QByteArray record = file.read(56);
        if (record.size() < 56 || !record.startsWith(QByteArrayLiteral("PK\x06\x06")))
            return std::nullopt;
        entries = littleEndian(record, 32, 8);
        offset = littleEndian(record, 48, 8);
    }
    if (!file.seek(static_cast<qint64>(offset)))
        return std::nullopt;
    // The entry count is the archive's own claim. If it is too high, the walk runs into a short
    // read or a wrong signature and ends with nothing instead of false.
    for (quint64 i = 0; i < entries; ++i) {
        const QByteArray header = file.read(46);
        if (header.size() < 46 || !header.startsWith(QByteArrayLiteral("PK\x01\x02")))
            return std::nullopt;
        const auto nameLength = static_cast<qint64>(littleEndian(header, 28, 2));
        // The extra field and the comment follow the name. With a name of 14 bytes, an extra field
        // of 24 and no comment, the next header starts 46 + 14 + 24 = 84 bytes after this one.
        const auto rest = static_cast<qint64>(littleEndian(header, 30, 2) + littleEndian(header, 32, 2));
        const QByteArray name = file.read(nameLength);
        if (name.size() < nameLength)
            return std::nullopt;
        if (name.contains('\0'))
            return true;
        if (!file.seek(file.pos() + rest))
            return std::nullopt;
    }
    return false;
}

} // namespace

// Reads only metadata and writes nothing. The data folder serves only to find the size of its file
// system, the upper bound for a single entry. Any bad entry refuses the whole archive, even one
// that the restore would not take.
Result<Plan, BackupError> inspect(const QString &archivePath, const QString &dataFolder,
                                  const Limits &limits)
{
    auto opened = openArchive(archivePath);
    if (!opened)
        return Unexpected(opened.error());
    zip_t *archive = opened->get();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return refused(QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive))));
    // Checked before the directory is walked and before the list is reserved, so the archive's own
    // count cannot drive either beyond the limit.
    if (count > limits.maxEntries)
        return refused(QStringLiteral("the archive has too many entries"));
    // Must come before the names are taken from libzip, since they can no longer show a NUL there.
    // A directory that cannot be walked is refused as well and does not count as free of NULs.
    const std::optional<bool> nulInName = centralDirectoryNameHoldsNul(archivePath);
    if (!nulInName)
        return refused(QStringLiteral("the archive's directory cannot be read"));
    if (*nulInName)
        return refused(QStringLiteral("an entry name holds a NUL byte"));

    // One entry of the archive, with the trailing slash of a folder already cut from the name. A
    // field of the stat counts only if its bit in valid is set.
    struct Seen
    {
        QString name;
        zip_stat_t stat;
        bool isFolder;
    };
    QList<Seen> seen;
    seen.reserve(static_cast<qsizetype>(count));
    // Holds the raw names with their trailing slash, so "a" and "a/" do not clash here. The check
    // for a file that is also a folder catches that pair.
    QSet<QByteArray> names;
    const quint64 diskSize = fileSystemSize(dataFolder);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME)) {
            return refused(QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive))));
        }
        const char *rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        // A missing name becomes an empty one, which nameProblem refuses.
        const QByteArray raw(rawName ? rawName : "");
        if (const auto problem = nameProblem(raw, limits))
            return refused(*problem);
        if (names.contains(raw)) {
            return Unexpected(BackupError::archiveRefused(BackupError::Refusal::duplicateNames,
                                                          archiveNameOf(archivePath)));
        }
        names.insert(raw);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return refused(QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive))));
        const bool nameIsFolder = raw.endsWith('/');
        if (system == ZIP_OPSYS_UNIX) {
            // The Unix mode sits in the upper 16 bits of the attributes. A mode without type bits
            // passes; otherwise the type must agree with the trailing slash, so a symbolic link
            // (0120777) is refused, and so is a regular file named "a/".
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            const bool plain = type == 0 || (type == S_IFREG && !nameIsFolder)
                || (type == S_IFDIR && nameIsFolder);
            if (!plain)
                return refused(QStringLiteral("an entry is a link, a device or another "
                                              "special file"));
        }
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return refused(QStringLiteral("an entry is encrypted"));
        // A folder has no data to decompress, so its method does not matter.
        if ((stat.valid & ZIP_STAT_COMP_METHOD) && !nameIsFolder
            && !zip_compression_method_supported(stat.comp_method, 0)) {
            return refused(QStringLiteral("an entry uses an unsupported compression method"));
        }
        QByteArray name = raw;
        if (nameIsFolder)
            name.chop(1);
        // A crafted ZIP64 header may declare up to 2^64 - 1 bytes, which would turn negative in
        // the sums below and pass the free-space check.
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > diskSize) {
            return Unexpected(BackupError::archiveRefused(BackupError::Refusal::sizeBeyondDisk,
                                                          archiveNameOf(archivePath),
                                                          QString::fromUtf8(name)));
        }
        // Each pass of the loop appends exactly one item or leaves the function, so a position in
        // this list is also the entry's index in the archive. The plan depends on that.
        seen.append({ QString::fromUtf8(name), stat, nameIsFolder });
    }

    // A name that is a file and, by an entry of its own or by the path of another, a folder:
    // no unpacking can give both.
    {
        // All folders are gathered before any file is compared, so the order of the entries does
        // not matter. "files/a/b.png" adds "files" and "files/a", and a file entry named "files/a"
        // is then refused wherever it stands.
        QSet<QString> folders;
        for (const Seen &entry : std::as_const(seen)) {
            if (entry.isFolder)
                folders.insert(entry.name);
            for (qsizetype slash = entry.name.indexOf(u'/'); slash > 0;
                 slash = entry.name.indexOf(u'/', slash + 1)) {
                folders.insert(entry.name.left(slash));
            }
        }
        for (const Seen &entry : std::as_const(seen)) {
            if (!entry.isFolder && folders.contains(entry.name)) {
                return Unexpected(BackupError::archiveRefused(
                    BackupError::Refusal::fileAndFolder, archiveNameOf(archivePath), entry.name));
            }
        }
    }

    Plan plan;
    // A database at the top level wins over one in a folder. The prefix then stays empty, and
    // every name starts with it.
    const QString database = QStringLiteral("mopsel.sqlite3");
    bool found = false;
    for (const Seen &entry : std::as_const(seen)) {
        if (!entry.isFolder && entry.name == database) {
            found = true;
            break;
        }
    }
    if (!found) {
        // The first top-level folder, in the archive's order, that holds the database directly.
        for (const Seen &entry : std::as_const(seen)) {
            // Only the part after the first slash is compared. "Backup/mopsel.sqlite3" gives the
            // prefix "Backup/", while "a/b/mopsel.sqlite3" leaves "b/mopsel.sqlite3" and does not
            // match.
            const qsizetype slash = entry.name.indexOf(u'/');
            if (entry.isFolder || slash < 0 || entry.name.mid(slash + 1) != database)
                continue;
            plan.rootPrefix = entry.name.left(slash + 1);
            found = true;
            break;
        }
    }
    if (!found)
        return Unexpected(BackupError::invalidBackup());

    for (qsizetype i = 0; i < seen.size(); ++i) {
        const Seen &entry = seen.at(i);
        // Entries outside the root folder, and those inside it that the restore does not take, are
        // left out without an error.
        if (!entry.name.startsWith(plan.rootPrefix))
            continue;
        const QString relative = entry.name.mid(plan.rootPrefix.size());
        if (!isTakenByRestore(relative))
            continue;
        // A folder under one of these two file names is skipped, not refused.
        if (relative == database || relative == u"settings.json") {
            if (entry.isFolder)
                continue;
        }
        // The data folder's own folders must come in as folders: moved in as a file, "files"
        // would fail every image and rich-text copy afterwards.
        if ((relative == u"files" || relative == u"link-previews") && !entry.isFolder) {
            return Unexpected(BackupError::archiveRefused(BackupError::Refusal::wrongKind,
                                                          archiveNameOf(archivePath), relative));
        }
        PlannedEntry planned;
        // extract opens the entry by this index, so it must stay the position in the archive and
        // not the one in the plan.
        planned.index = i;
        planned.relativeName = relative;
        planned.isFolder = entry.isFolder;
        // At most the file system's size (checked above), so within qint64.
        planned.size
            = (entry.stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(entry.stat.size) : 0;
        // The compressed size was not checked above, so it is capped at the disk size here, which
        // also keeps the cast within qint64.
        planned.compressedSize = (entry.stat.valid & ZIP_STAT_COMP_SIZE)
            ? static_cast<qint64>(std::min<quint64>(entry.stat.comp_size, diskSize))
            : planned.size;
        planned.modifiedAt
            = (entry.stat.valid & ZIP_STAT_MTIME) ? static_cast<qint64>(entry.stat.mtime) : 0;
        // Each size fits in qint64, but the sum of many need not.
        plan.totalBytes = BackupArchiveReader::saturatingAdd(plan.totalBytes, planned.size);
        plan.entries.append(planned);
    }
    return plan;
}

namespace {

// Makes each missing level below the root, which must exist itself: "files/a" makes "files", then
// "files/a". On failure errno tells the reason, which unpackSystemFailure reads.
bool makeFolders(const QString &root, const QString &relativeFolder)
{
    QString current = root;
    for (const QString &part : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        const QByteArray raw = QFile::encodeName(current);
        if (::mkdir(raw.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return false;
            struct stat info = {};
            // Something of that name is there already, which is fine only for a real folder. lstat
            // does not follow a symbolic link, so a link to a folder fails too and nothing is
            // unpacked through it.
            if (::lstat(raw.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        }
    }
    return true;
}

// inspect records 0 for a time the archive does not give, and the file then keeps the time of
// unpacking. A failure to set the time is ignored and does not fail the restore.
void setTime(const QByteArray &path, qint64 seconds)
{
    if (seconds <= 0)
        return;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// Works through the plan in order and stops at the first failure, leaving in the folder what was
// written so far. The folder must exist. cancel may be null; it is looked at between entries, so a
// large file is finished first.
Result<void, BackupFailure> extract(const QString &archivePath, const Plan &plan,
                                    const QString &folder, const std::atomic<bool> *cancel)
{
    auto opened = openArchive(archivePath);
    if (!opened)
        return Unexpected(BackupFailure(opened.error()));
    zip_t *archive = opened->get();
    // Unpacking a file into a folder changes the folder's modification time, so the times are kept
    // here and set after the last entry.
    QList<std::pair<QByteArray, qint64>> folderTimes;
    for (const PlannedEntry &entry : plan.entries) {
        if (cancel && cancel->load())
            return Unexpected(BackupFailure(BackupError::dittoFailed(QStringLiteral("cancelled"))));
        const QString target = folder + u'/' + entry.relativeName;
        if (entry.isFolder) {
            if (!makeFolders(folder, entry.relativeName))
                return unpackSystemFailure(QStringLiteral("cannot unpack a folder"));
            folderTimes.append({ QFile::encodeName(target), entry.modifiedAt });
            continue;
        }
        // An archive need not list its folders, or may list them after their files. For
        // "files/a/b.png" the folders "files" and "files/a" are made here.
        const qsizetype slash = entry.relativeName.lastIndexOf(u'/');
        if (slash > 0 && !makeFolders(folder, entry.relativeName.left(slash)))
            return unpackSystemFailure(QStringLiteral("cannot unpack a folder"));
        const QByteArray rawTarget = QFile::encodeName(target);
        // O_EXCL makes an existing file an error, so nothing is overwritten and the folder must
        // not hold these names yet.
        const int fd = ::open(rawTarget.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return unpackSystemFailure(QStringLiteral("cannot unpack a file"));
        // The guards run after the return value is built, so close cannot change the errno that a
        // failure message reports.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(entry.index), 0);
        if (!file) {
            return Unexpected(BackupFailure(BackupError::dittoFailed(
                QString::fromLocal8Bit(zip_error_strerror(zip_get_error(archive))))));
        }
        const auto closeFile = qScopeGuard([file] { zip_fclose(file); });
        qint64 total = 0;
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
            if (got < 0) {
                return Unexpected(BackupFailure(BackupError::dittoFailed(
                    QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(file))))));
            }
            if (got == 0)
                break;
            total += got;
            // A lying header must not fill the disk: nothing beyond the declared size.
            if (total > entry.size) {
                return Unexpected(BackupFailure(BackupError::dittoFailed(
                    QStringLiteral("an entry holds more data than it declares"))));
            }
            // write may take less than it is given. If it takes 40000 of 65536 bytes, the next
            // pass writes the remaining 25536. An interrupted call is repeated from the same
            // place.
            for (zip_int64_t done = 0; done < got;) {
                const ssize_t written = ::write(fd, buffer + done, static_cast<size_t>(got - done));
                if (written < 0) {
                    if (errno == EINTR)
                        continue;
                    return unpackSystemFailure(QStringLiteral("cannot unpack a file"));
                }
                done += written;
            }
        }
        if (total != entry.size) {
            return Unexpected(BackupFailure(BackupError::dittoFailed(
                QStringLiteral("an entry holds less data than it declares"))));
        }
        // Set after the last write, which would otherwise move the time on again.
        setTime(rawTarget, entry.modifiedAt);
    }
    for (const auto &[path, time] : std::as_const(folderTimes))
        setTime(path, time);
    return {};
}

} // namespace mopsel::LibzipReader
