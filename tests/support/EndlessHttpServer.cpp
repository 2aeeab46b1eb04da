// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/EndlessHttpServer.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>


namespace mopsel::test {

namespace {

// How often a thread waiting on a socket looks whether the server is ending.
constexpr int kStopCheckMs = 50;

} // namespace

// The port is left at 0 so that the system picks a free one, which getsockname then reads back. If
// a step fails, no thread starts and the port in url() stays 0.
EndlessHttpServer::EndlessHttpServer(Answer answer)
    : m_answer(std::move(answer))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Started last, when the listener and the members that run() uses are ready.
    m_thread = std::thread([this] { run(); });
}

// The order matters: the flag ends the loops, joining m_thread also waits for the connection
// threads that run() joins, and only then is the listener closed, since run() polls it until it
// returns.
EndlessHttpServer::~EndlessHttpServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// `path` has to begin with a slash, because QUrl takes a URL with a host and a relative path as
// invalid.
QUrl EndlessHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(path);
    return url;
}

qint64 EndlessHttpServer::bound(qint64 limit)
{
    // The kernel grows a fast loopback reader's receive buffer up to tcp_rmem's maximum, and that
    // much may be sent and waiting when the client stops reading: on a loaded machine it is.
    static const qint64 receiveBuffer = [] {
        QFile rmem(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
        if (!rmem.open(QIODevice::ReadOnly))
            return qint64(6 * 1024 * 1024);
        // The file holds three numbers: the least, the default and the largest size. With "4096
        // 131072 6291456" the third gives 6 MiB, so a limit of 1 MiB is bounded at 11 MiB. A
        // missing or unreadable field falls back to the same 6 MiB.
        const QList<QByteArray> fields = rmem.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 most = fields.value(2).toLongLong(&ok);
        return ok ? most : qint64(6 * 1024 * 1024);
    }();
    return limit + receiveBuffer + 4 * 1024 * 1024;
}

QList<EndlessHttpServer::Stream> EndlessHttpServer::streams() const
{
    // The caller gets a snapshot that the connection threads no longer change; a later count needs
    // a new call.
    const std::lock_guard lock(m_mutex);
    return m_streams;
}

void EndlessHttpServer::update(qsizetype index, qint64 sent, bool closed)
{
    const std::lock_guard lock(m_mutex);
    m_streams[index].sent = sent;
    m_streams[index].closed = closed;
}

void EndlessHttpServer::run()
{
    while (!m_stop) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, kStopCheckMs) <= 0)
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // m_connections needs no lock, as only this thread touches it while the server runs.
        // Closing the socket here, after serve(), covers each of its ways out.
        m_connections.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
    for (std::thread &thread : m_connections)
        thread.join();
}

void EndlessHttpServer::serve(int connection)
{
    QByteArray request;
    // A client that leaves before the blank line after its headers gets no entry in m_streams.
    while (!m_stop && !request.contains("\r\n\r\n")) {
        pollfd waiting { connection, POLLIN, 0 };
        if (::poll(&waiting, 1, kStopCheckMs) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return;
        request.append(buffer, count);
    }
    // A small send buffer: what the system holds back on this side stays small, so the count of
    // sent bytes is close to what the client took.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // "GET /a?b=1 HTTP/1.1" splits into three fields, and the second, "/a?b=1", becomes the
    // stream's path.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    qsizetype index = 0;
    {
        // Taking the index and appending under one lock keeps two connections from getting the
        // same entry. Entries are never removed, so the index stays valid for update().
        const std::lock_guard lock(m_mutex);
        index = m_streams.size();
        m_streams.append({ .path = QString::fromLatin1(first.value(1)) });
    }
    QByteArray pending = "HTTP/1.1 " + QByteArray::number(m_answer.status)
        + (m_answer.status == 200 ? " OK" : " Error") + "\r\nContent-Type: " + m_answer.contentType
        + "\r\n\r\n" + m_answer.start;
    qint64 sent = 0;
    while (!m_stop) {
        if (pending.isEmpty() && m_answer.pieceIntervalMs == 0)
            pending = m_answer.piece;
        // With nothing to send no event is asked for, but poll still reports POLLERR and POLLHUP,
        // so a broken connection is noticed between two pieces. That wait lasts the whole
        // interval, and the destructor may have to sit it out.
        pollfd waiting { connection, short(pending.isEmpty() ? 0 : POLLOUT), 0 };
        const int ready
            = ::poll(&waiting, 1, pending.isEmpty() ? m_answer.pieceIntervalMs : kStopCheckMs);
        if (ready == 0) {
            if (pending.isEmpty())
                pending = m_answer.piece; // the interval passed
            // With bytes still pending, the timeout means that the client is not reading; going
            // round again only checks m_stop.
            continue;
        }
        if (ready < 0)
            continue;
        if (waiting.revents & (POLLERR | POLLHUP)) {
            update(index, sent, true);
            return;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. MSG_DONTWAIT keeps a full buffer from blocking the
        // thread, which could then not see m_stop.
        const ssize_t count = ::send(connection, pending.constData(), size_t(pending.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            update(index, sent, true);
            return;
        }
        sent += count;
        // send may take only part: of 1000 bytes it may accept 600, and the other 400 go out in
        // the next rounds before a new piece is begun.
        pending.remove(0, count);
        update(index, sent, false);
    }
}

} // namespace mopsel::test
