// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SingleInstance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace mopsel {

namespace {

// Opens whatever is at the path without blocking (a FIFO there must not hang the start): a
// regular file, made when missing, or a folder, which can carry a lock as well as a file. A file
// this user may not even read is no lock of a running instance (that one is made 0600): it is
// removed from the private runtime folder and made anew.
int openLockTarget(const QByteArray &path)
{
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EISDIR)
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES && ::unlink(path.constData()) == 0)
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0600);
    return fd;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

SingleInstance::SingleInstance(QString lockPath)
    : m_path(std::move(lockPath))
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::defaultLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/mopsel.lock");
}

QString SingleInstance::dataFolderLockPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/mopsel.lock");
}

bool SingleInstance::tryAcquire()
{
    m_heldElsewhere = false;
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    // The holder removes its file when it ends. A start that opened the file just before that
    // removal locks a file nobody else can find, so the lock counts only while the path still
    // names the locked file; otherwise it is taken again on the new file.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = openLockTarget(path);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            m_heldElsewhere = errno == EWOULDBLOCK;
            ::close(fd);
            return false;
        }
        struct stat locked = {};
        struct stat named = {};
        if (::fstat(fd, &locked) != 0 || ::stat(path.constData(), &named) != 0
            || !sameFile(locked, named)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_removeOnRelease = S_ISREG(locked.st_mode);
        if (m_removeOnRelease) {
            // The id only serves the log of a refused start: the lock holds without it, so a
            // failed write (a read-only descriptor) changes nothing.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            [[maybe_unused]] const bool recorded = ::ftruncate(fd, 0) == 0
                && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
        }
        return true;
    }
    return false;
}

bool SingleInstance::retake()
{
    if (m_fd >= 0) {
        struct stat locked = {};
        struct stat named = {};
        if (::fstat(m_fd, &locked) == 0 && ::stat(QFile::encodeName(m_path).constData(), &named) == 0
            && sameFile(locked, named)) {
            return true;
        }
        // Whatever stands at the path now is not ours to remove.
        ::close(m_fd);
        m_fd = -1;
    }
    return tryAcquire();
}

void SingleInstance::release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so no other start can lock this file after it is gone.
    if (m_removeOnRelease)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

qint64 SingleInstance::holderPid() const
{
    QFile file(m_path);
    // Only a regular file is read, and only its first line: the holder's id.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace mopsel
