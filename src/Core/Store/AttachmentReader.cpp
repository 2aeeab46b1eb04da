// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/AttachmentReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Core/Storage/PathContainment.h"
#include "Core/Storage/Storage.h"
#include "Core/Support/Logging.h"

namespace mopsel {
namespace {

// Opened without blocking on a FIFO that took the file's place; the type and size are checked on
// the descriptor itself, so they are those of the file that is read.
Result<int, AttachmentReader::Failure> openAttachment(const QString &path, qint64 *size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Unexpected(AttachmentReader::Failure::unreadable);
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Unexpected(AttachmentReader::Failure::unreadable);
    }
    if (status.st_size > AttachmentReader::maxBytes) {
        ::close(fd);
        return Unexpected(AttachmentReader::Failure::tooLarge);
    }
    *size = status.st_size;
    return fd;
}

} // namespace

AttachmentReader::AttachmentReader(const Storage &storage)
    : m_filesDir(storage.filesDir())
{
}

Result<int, AttachmentReader::Failure> AttachmentReader::open(const ClipboardItem &item,
                                                              qint64 *size) const
{
    // As the storage decides which files are its own.
    const bool own = (item.type == ItemType::rtf || item.type == ItemType::image)
        && PathContainment::isInsideDirectory(item.content.toString(), m_filesDir);
    if (!own) {
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("refused the attachment of item %1: it lies outside the files folder")
                   .arg(item.id.value);
        return Unexpected(Failure::foreign);
    }
    return openAttachment(item.content, size);
}

Result<qint64, AttachmentReader::Failure> AttachmentReader::check(const ClipboardItem &item) const
{
    qint64 size = 0;
    const Result<int, Failure> fd = open(item, &size);
    if (!fd)
        return Unexpected(fd.error());
    ::close(*fd);
    return size;
}

Result<QByteArray, AttachmentReader::Failure> AttachmentReader::read(const ClipboardItem &item) const
{
    qint64 size = 0;
    const Result<int, Failure> fd = open(item, &size);
    if (!fd)
        return Unexpected(fd.error());
    QFile file;
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return Unexpected(Failure::unreadable);
    }
    // Read no further than the size checked, even when the file grows meanwhile.
    QByteArray bytes = file.read(size);
    if (file.error() != QFileDevice::NoError)
        return Unexpected(Failure::unreadable);
    return bytes;
}

} // namespace mopsel
