// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SingleInstance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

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
// The longest line a connection may send.
constexpr qsizetype maxLine = 64;
// Connections taken in one turn of the event loop: a flood of them does not hold it up.
constexpr int acceptsPerTurn = 64;
constexpr int listenBacklog = 64;

// Only a process of this user may ask: the channel's folder is private where the runtime folder
// exists, but the fallback is the shared temporary folder.
bool isOwnUser(int fd)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// The channel's listening socket and the connections it holds until each has sent its line.
// Plain sockets rather than a QLocalServer: that one closes itself, and removes its socket, the
// first time it cannot accept a connection, so a moment without a free descriptor left a second
// start nothing to reach for the rest of the session.
class SingleInstance::Channel
{
public:
    Channel(QString path, std::function<void()> onShowPanel)
        : m_path(std::move(path))
        , m_onShowPanel(std::move(onShowPanel))
    {
        m_idleTimer.setSingleShot(true);
        QObject::connect(&m_idleTimer, &QTimer::timeout, &m_context, [this] { closeIdle(); });
        m_retryTimer.setSingleShot(true);
        m_retryTimer.setInterval(channelRetryMs);
        QObject::connect(&m_retryTimer, &QTimer::timeout, &m_context, [this] { retry(); });
    }

    ~Channel()
    {
        while (!m_connections.empty())
            closeConnection(m_connections.begin());
        stopListening();
    }

    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Makes the socket at the path and listens on it; the error when it cannot.
    std::optional<int> listen()
    {
        const QByteArray raw = QFile::encodeName(m_path);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(raw.size()) >= sizeof address.sun_path)
            return ENAMETOOLONG;
        std::memcpy(address.sun_path, raw.constData(), size_t(raw.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return errno;
        if (::bind(fd, reinterpret_cast<const struct sockaddr *>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        struct stat made = {};
        if (::chmod(raw.constData(), 0600) != 0 || ::stat(raw.constData(), &made) != 0
            || ::listen(fd, listenBacklog) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(raw.constData());
            return error;
        }
        m_listenFd = fd;
        m_socketFile = { made.st_dev, made.st_ino };
        m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_context);
        QObject::connect(m_acceptNotifier, &QSocketNotifier::activated, &m_context,
                         [this] { acceptPending(); });
        return std::nullopt;
    }

private:
    struct Connection
    {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
        QDeadlineTimer deadline;
        QByteArray line;
    };

    void acceptPending()
    {
        for (int taken = 0; taken < acceptsPerTurn; ++taken) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    return;
                if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                    continue;
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    // The connection stays in the socket's queue until a descriptor is free.
                    m_acceptNotifier->setEnabled(false);
                    noteFailure(QStringLiteral("the channel %1 cannot take a connection (%2); it "
                                               "tries again every second")
                                    .arg(m_path, errorText(error)));
                } else {
                    noteFailure(QStringLiteral("the channel %1 stopped listening (%2); it is "
                                               "opened again")
                                    .arg(m_path, errorText(error)));
                    stopListening();
                }
                m_retryTimer.start();
                return;
            }
            if (m_failing) {
                m_failing = false;
                Logging::notice(lcApp,
                                QStringLiteral("the channel %1 takes connections again").arg(m_path));
            }
            if (!isOwnUser(fd)) {
                ::close(fd);
                continue;
            }
            // The oldest has waited longest for its line; a start sends it at once.
            if (m_connections.size() >= size_t(channelConnectionLimit))
                closeConnection(m_connections.begin());
            auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_context);
            m_connections.push_back(
                { fd, notifier, QDeadlineTimer(channelIdleLimitMs), QByteArray() });
            QObject::connect(notifier, &QSocketNotifier::activated, &m_context,
                             [this, fd] { readFrom(fd); });
            scheduleIdleCheck();
            // A start writes its line right after connecting: it is usually there already.
            readFrom(fd);
        }
    }

    void readFrom(int fd)
    {
        const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                     [fd](const Connection &c) { return c.fd == fd; });
        if (it == m_connections.end())
            return;
        char buffer[maxLine];
        const ssize_t got = ::recv(fd, buffer, size_t(maxLine - it->line.size()), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (got <= 0) {
            closeConnection(it);
            return;
        }
        it->line.append(buffer, got);
        const qsizetype end = it->line.indexOf('\n');
        if (end < 0) {
            if (it->line.size() >= maxLine)
                closeConnection(it);
            return;
        }
        const bool asked = it->line.first(end + 1) == showPanelRequest;
        if (asked) {
            [[maybe_unused]] const ssize_t sent = ::send(
                fd, confirmation, sizeof confirmation - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        closeConnection(it);
        if (asked && m_onShowPanel)
            m_onShowPanel();
    }

    void closeConnection(std::deque<Connection>::iterator it)
    {
        // Not deleted at once: this may run inside the notifier's own signal.
        it->notifier->setEnabled(false);
        it->notifier->deleteLater();
        ::close(it->fd);
        m_connections.erase(it);
        scheduleIdleCheck();
    }

    void closeIdle()
    {
        while (!m_connections.empty() && m_connections.front().deadline.hasExpired())
            closeConnection(m_connections.begin());
        // A coarse timer may come a little early, with nothing run out yet.
        scheduleIdleCheck();
    }

    void scheduleIdleCheck()
    {
        if (m_connections.empty()) {
            m_idleTimer.stop();
            return;
        }
        // Taken in order, so the first is the first to run out.
        m_idleTimer.start(int(std::max<qint64>(m_connections.front().deadline.remainingTime(), 0)));
    }

    void stopListening()
    {
        if (m_acceptNotifier) {
            m_acceptNotifier->setEnabled(false);
            m_acceptNotifier->deleteLater();
            m_acceptNotifier = nullptr;
        }
        if (m_listenFd < 0)
            return;
        ::close(m_listenFd);
        m_listenFd = -1;
        // Only our own socket: a start that came after may have made its own at the path.
        const QByteArray raw = QFile::encodeName(m_path);
        struct stat now = {};
        if (::lstat(raw.constData(), &now) == 0 && S_ISSOCK(now.st_mode)
            && now.st_dev == m_socketFile.first && now.st_ino == m_socketFile.second)
            ::unlink(raw.constData());
    }

    void retry()
    {
        if (m_listenFd >= 0) {
            m_acceptNotifier->setEnabled(true);
            return;
        }
        if (const std::optional<int> error = listen()) {
            noteFailure(QStringLiteral("the channel %1 cannot be opened again (%2); it tries "
                                       "again every second")
                            .arg(m_path, errorText(*error)));
            m_retryTimer.start();
            return;
        }
        m_failing = false;
        Logging::notice(lcApp, QStringLiteral("the channel %1 listens again").arg(m_path));
    }

    // A warning for the first failure of a spell; the spell ends with the next success.
    void noteFailure(const QString &line)
    {
        if (m_failing)
            return;
        m_failing = true;
        qCWarning(lcApp).noquote() << line;
    }

    QString m_path;
    std::function<void()> m_onShowPanel;
    // The context of the notifiers (its children) and of the timers' connections.
    QObject m_context;
    int m_listenFd = -1;
    std::pair<dev_t, ino_t> m_socketFile {};
    QSocketNotifier *m_acceptNotifier = nullptr;
    // Oldest first.
    std::deque<Connection> m_connections;
    QTimer m_idleTimer;
    QTimer m_retryTimer;
    bool m_failing = false;
};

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
    m_channel = std::make_unique<Channel>(path, std::move(onShowPanel));
    if (const std::optional<int> error = m_channel->listen()) {
        qCWarning(lcApp).noquote() << QStringLiteral("the channel %1 cannot be opened (%2); a "
                                                     "second start cannot reach this one")
                                          .arg(path, errorText(*error));
        m_channel.reset();
        return false;
    }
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
    m_channel.reset();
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
