// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace mopsel::test {

// An HTTP server on 127.0.0.1 whose answers have no end: every GET gets the same answer, the
// start of a body and then one piece again and again, with neither a length nor "Connection:
// close", for as long as the client reads. It runs on a thread of its own and sends as fast as
// the client takes the bytes (or one piece every `pieceIntervalMs`), as a real server does, not
// at the pace of the test's event loop. For each connection it counts the bytes the system took
// to send and notes when the client closed it. Each connection is served on a thread of its own.
class EndlessHttpServer final
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "text/html";
        QByteArray start;
        QByteArray piece;
        int pieceIntervalMs = 0;
    };

    struct Stream
    {
        QString path; // as requested, with its query
        qint64 sent = 0; // headers included
        bool closed = false; // by the client, or reset
    };

    explicit EndlessHttpServer(Answer answer);
    ~EndlessHttpServer();
    EndlessHttpServer(const EndlessHttpServer &) = delete;
    EndlessHttpServer &operator=(const EndlessHttpServer &) = delete;

    QUrl url(const QString &path) const;
    // The most a client that reads `limit` bytes and then closes may have been sent: the limit,
    // the largest receive buffer the kernel gives a loopback reader, and a few mebibytes of the
    // sender's buffer and the client's own. A client that drains reads gibibytes.
    static qint64 bound(qint64 limit);
    // The connections so far, in order; an empty stream for one not made yet.
    QList<Stream> streams() const;
    Stream stream(qsizetype index) const { return streams().value(index); }

private:
    void run();
    void serve(int connection);
    void update(qsizetype index, qint64 sent, bool closed);

    const Answer m_answer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    QList<Stream> m_streams;
    std::thread m_thread;
    std::list<std::thread> m_connections;
};

} // namespace mopsel::test
