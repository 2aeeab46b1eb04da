// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace mopsel::test {

// A small HTTP/1.1 server on 127.0.0.1 for the tests of network features. It answers GET
// requests from a table of paths (status, headers, body, an optional delay before the answer),
// records every request with its headers, and closes each connection after one answer.
// Unknown paths answer 404. A benchmark may move it to a thread of its own once its table is
// filled.
class LoopbackHttpServer final : public QObject
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        Headers headers = {};
        // Milliseconds to wait before answering (a slow server).
        int delayMs = 0;
    };

    struct Request
    {
        QString path; // with its query
        Headers headers;

        // The value of a header, compared without case; empty when absent.
        QByteArray header(const QByteArray &name) const;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    void serve(const QString &path, Response response) { m_routes.insert(path, response); }
    // A redirect answer (302 unless told otherwise) to `location`, written as given.
    void redirect(const QString &path, const QByteArray &location, int status = 302);
    QUrl url(const QString &path) const;
    quint16 port() const { return m_server.serverPort(); }
    // The paths requested so far, in order.
    const QStringList &requests() const { return m_requests; }
    const QList<Request> &requestDetails() const { return m_details; }
    int requestCount(const QString &path) const { return int(m_requests.count(path)); }
    // The exchanges for `path` that are over: the answer written, or the client gone before it.
    int endedCount(const QString &path) const { return int(m_ended.count(path)); }

private:
    void onConnection();

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QStringList m_requests;
    QStringList m_ended;
    QList<Request> m_details;
};

} // namespace mopsel::test
