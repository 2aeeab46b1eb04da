// SPDX-License-Identifier: GPL-3.0-or-later
// A backup archive from anywhere, as a restore reads it: its reading plan, and when the plan
// takes it, the extraction of the planned entries into a fresh folder. An input that starts with
// "PK" is the archive itself; any other is a list of entries that the target writes into an
// archive with libzip, each as [kind][name length][name][data length, 2 bytes][data], so that
// names, kinds and sizes reach the reader in every combination.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzTargets.h"
#include "Services/Backup/LibzipReader.h"

namespace mopsel::fuzz {

namespace {

const QTemporaryDir &workDir()
{
    static const QTemporaryDir dir;
    return dir;
}

enum Kind : unsigned char {
    folder = 0x01,
    link = 0x02,
    fifo = 0x04,
    stored = 0x08,
    unixAttributes = 0x10,
    oldTime = 0x20,
};

// Writes the entries the input lists; false when libzip takes none of it.
bool writeArchive(const QByteArray &data, const QString &path)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    qsizetype at = 0;
    const auto byte = [&](int offset) { return static_cast<unsigned char>(data.at(at + offset)); };
    while (at + 2 <= data.size()) {
        const unsigned char kind = byte(0);
        const qsizetype nameLength = byte(1);
        at += 2;
        if (at + nameLength > data.size())
            break;
        const QByteArray name = data.mid(at, nameLength);
        at += nameLength;
        qsizetype dataLength = 0;
        if (at + 2 <= data.size()) {
            dataLength = byte(0) | (qsizetype(byte(1)) << 8);
            at += 2;
        }
        dataLength = std::min(dataLength, data.size() - at);
        const QByteArray content = data.mid(at, dataLength);
        at += dataLength;

        zip_int64_t index = -1;
        if (kind & folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // libzip frees a copy it was handed only when it holds bytes.
            void *copy = nullptr;
            if (!content.isEmpty()) {
                copy = ::malloc(std::size_t(content.size()));
                std::memcpy(copy, content.constData(), std::size_t(content.size()));
            }
            zip_source_t *source
                = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), copy ? 1 : 0);
            if (!source) {
                ::free(copy);
                continue;
            }
            index = zip_file_add(archive, name.constData(), source,
                                 ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            continue;
        if (kind & stored)
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        if (kind & (link | fifo | unixAttributes)) {
            const zip_uint32_t mode = (kind & link) ? (S_IFLNK | 0777)
                : (kind & fifo)                     ? (S_IFIFO | 0644)
                : (kind & folder)                   ? (S_IFDIR | 0755)
                                                    : (S_IFREG | 0644);
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             mode << 16);
        }
        if (kind & oldTime)
            zip_file_set_mtime(archive, zip_uint64_t(index), 0, 0);
    }
    return zip_close(archive) == 0 || (zip_discard(archive), false);
}

} // namespace

void backupArchive(const QByteArray &data)
{
    const QString archivePath = workDir().filePath(QStringLiteral("backup.zip"));
    QFile::remove(archivePath);
    if (data.startsWith("PK")) {
        QFile file(archivePath);
        MOPSEL_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(data);
    } else if (!writeArchive(data, archivePath)) {
        return;
    }

    BackupArchiveReader::Limits limits;
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(1LL << 40); };
    const QString dataFolder = workDir().path();
    const auto plan = LibzipReader::inspect(archivePath, dataFolder, limits);
    if (!plan)
        return;
    qint64 total = 0;
    for (const BackupArchiveReader::PlannedEntry &entry : plan->entries) {
        MOPSEL_FUZZ_CHECK(entry.size >= 0);
        MOPSEL_FUZZ_CHECK(!entry.relativeName.isEmpty());
        MOPSEL_FUZZ_CHECK(!entry.relativeName.startsWith(u'/'));
        MOPSEL_FUZZ_CHECK(!entry.relativeName.split(u'/').contains(QStringLiteral("..")));
        total += entry.size;
    }
    MOPSEL_FUZZ_CHECK(total == plan->totalBytes);
    if (plan->totalBytes > 16 * 1024 * 1024)
        return;

    const QString folder = workDir().filePath(QStringLiteral("restore"));
    QDir(folder).removeRecursively();
    MOPSEL_FUZZ_CHECK(QDir().mkdir(folder));
    (void)LibzipReader::extract(archivePath, *plan, folder, nullptr);
    // Nothing but regular files and folders lands there, and nothing outside it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        MOPSEL_FUZZ_CHECK(!info.isSymLink());
        MOPSEL_FUZZ_CHECK(info.isFile() || info.isDir());
        MOPSEL_FUZZ_CHECK(info.absoluteFilePath().startsWith(folder + u'/'));
    }
    QDir(folder).removeRecursively();
}

} // namespace mopsel::fuzz
