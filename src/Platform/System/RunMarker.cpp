// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/RunMarker.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace mopsel {
namespace {

// Keeps a small text file that stands for a running program: write() puts down the process id,
// start time and version, takeLeftover() parses the first two back and deletes the file. The
// object holds only the path, so the file itself is the state the methods share. takeLeftover()
// has to run before write(), which unlinks an earlier marker unread.
constexpr qint64 maxMarkerBytes = 4096;

} // namespace

RunMarker::RunMarker(QString folder)
    : m_path(QDir(folder).filePath(QLatin1String(fileName)))
{
}

std::optional<RunMarker::Leftover> RunMarker::takeLeftover() const
{
    const QByteArray native = QFile::encodeName(m_path);
    struct stat status = {};
    // lstat describes a symbolic link itself, not its target, so a link fails the regular-file
    // test below and is not read through.
    if (::lstat(native.constData(), &status) != 0)
        return std::nullopt;
    Leftover leftover;
    // Only a regular file of ours is read; whatever stands at the name is removed all the same.
    if (S_ISREG(status.st_mode)) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.read(maxMarkerBytes).split('\n');
            for (const QByteArray &line : lines) {
                if (line.startsWith("pid: "))
                    leftover.pid = line.mid(5).trimmed().toLongLong();
                else if (line.startsWith("started: "))
                    leftover.startedAt = QDateTime::fromString(
                        QString::fromLatin1(line.mid(9).trimmed()), Qt::ISODateWithMs);
            }
        }
    }
    ::unlink(native.constData());
    return leftover;
}

bool RunMarker::write(qint64 pid, const QDateTime &startedAt, const QString &version) const
{
    const QByteArray native = QFile::encodeName(m_path);
    ::unlink(native.constData());
    // O_EXCL fails if the name exists again after the unlink, so the text goes only into a file
    // created here.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    const QByteArray text = "pid: " + QByteArray::number(pid) + "\nstarted: "
        + startedAt.toUTC().toString(Qt::ISODateWithMs).toLatin1() + "\nversion: "
        + version.toUtf8() + '\n';
    bool written = true;
    for (qint64 done = 0; written && done < text.size();) {
        const ssize_t put = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        // A short write is carried on from `done`; zero or an error ends the loop.
        written = put > 0;
        done += put;
    }
    // close() stands first so that the descriptor is closed even after a failed write.
    written = ::close(fd) == 0 && written;
    return written;
}

void RunMarker::remove() const
{
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace mopsel
