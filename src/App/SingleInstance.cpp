// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SingleInstance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "Core/Support/FileKind.h"
#include "Core/Support/Logging.h"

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

constexpr char showPanelRequest[] = "show-panel\n";
constexpr char confirmation[] = "ok\n";

// Only a process of this user may ask: the channel's folder is private where the runtime folder
// exists, but the fallback is the shared temporary folder.
bool isOwnUser(const QLocalSocket &socket)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::getuid();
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

QString SingleInstance::channelPath() const
{
    return QFileInfo(m_path).dir().filePath(QStringLiteral("mopsel.socket"));
}

bool SingleInstance::listen(std::function<void()> onShowPanel)
{
    if (m_fd < 0)
        return false;
    const QString path = channelPath();
    // We hold the lock, so a socket at the path is a dead holder's; anything else is not ours.
    const FileKind::Found found = FileKind::at(path);
    if (found.kind == FileKind::Kind::socket && !found.throughLink) {
        QFile::remove(path);
    } else if (found.kind != FileKind::Kind::missing) {
        qCWarning(lcApp).noquote() << QStringLiteral("the channel %1 is %2, not a socket; a "
                                                     "second start cannot reach this one")
                                          .arg(path, FileKind::describe(found));
        return false;
    }
    m_channel = std::make_unique<QLocalServer>();
    m_channel->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_channel->listen(path)) {
        qCWarning(lcApp).noquote() << QStringLiteral("the channel %1 cannot be opened (%2); a "
                                                     "second start cannot reach this one")
                                          .arg(path, m_channel->errorString());
        m_channel.reset();
        return false;
    }
    QLocalServer *server = m_channel.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onShowPanel] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isOwnUser(*socket)) {
                socket->abort();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onShowPanel] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                    return;
                }
                const QByteArray request = socket->readLine(64);
                if (request != showPanelRequest) {
                    socket->abort();
                    return;
                }
                socket->write(confirmation);
                socket->flush();
                socket->disconnectFromServer();
                if (onShowPanel)
                    onShowPanel();
            });
        }
    });
    return true;
}

bool SingleInstance::askToShowPanel() const
{
    // The holder opens its channel right after taking the lock: a start that comes in between
    // finds no socket yet, and tries again while the deadline allows.
    const QDeadlineTimer deadline(5000);
    do {
        QLocalSocket socket;
        socket.connectToServer(channelPath());
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(showPanelRequest);
            if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
                return false;
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
                    return false;
            }
            return socket.readLine(64) == confirmation;
        }
        if (socket.error() != QLocalSocket::ServerNotFoundError
            && socket.error() != QLocalSocket::ConnectionRefusedError)
            return false;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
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
    QByteArray path = QFile::encodeName(m_path);
    // A FIFO, device or socket is never opened (opening a device can start it); every start
    // finds it the same way and locks the folder in its place.
    if (const FileKind::Found found = FileKind::at(m_path);
        !FileKind::mayBeOpened(found) && found.kind != FileKind::Kind::folder) {
        const QString folder = QFileInfo(m_path).absolutePath();
        qCWarning(lcApp).noquote() << QStringLiteral("the lock file %1 is %2, not a regular "
                                                     "file; it is left alone, and the lock is "
                                                     "taken on its folder %3 instead")
                                          .arg(m_path, FileKind::describe(found), folder);
        path = QFile::encodeName(folder);
    }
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
    if (m_channel) {
        m_channel->close();
        m_channel.reset();
    }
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
