// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace mopsel::test {

// A minimal HTTP/1.1 server on 127.0.0.1 that answers GET requests from a table of paths and
// records every path asked for. One request per connection.
class LoopbackHttpServer final : public QObject
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
    };

    LoopbackHttpServer();

    void serve(const QString &path, Response response) { m_routes.insert(path, response); }
    QUrl url(const QString &path) const;
    // The paths requested so far, in order.
    const QStringList &requests() const { return m_requests; }

private:
    void onConnection();

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QStringList m_requests;
};

} // namespace mopsel::test
