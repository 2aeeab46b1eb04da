// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace mopsel::test {

// Answers HTTP requests from a table of prepared responses, driven by socket signals. The
// constructor starts listening, and each new connection gathers its bytes until the blank line
// that ends the headers; the request is then recorded, looked up and answered, at once or after
// the route's delay. What is known of one exchange lives in properties of its socket: the bytes so
// far, whether it was taken up and whether it is over. A header lookup returns the first match
// when a name is repeated.
QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer()
    : m_server(this) // a child, so that moveToThread() takes it along
{
    // No port is named, so the system picks a free one; url() and port() tell which.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The connections close with the listening server, after the lists their ends would be
    // written to are gone.
    const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->disconnect(this);
}

void LoopbackHttpServer::redirect(const QString &path, const QByteArray &location, int status)
{
    serve(path, { .status = status, .body = {}, .headers = { { "Location", location } } });
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    // The query is set apart from the path, since setPath() would take the question mark as part
    // of the path: "/feed?page=2" gives the path "/feed" and the query "page=2".
    const qsizetype query = path.indexOf(u'?');
    url.setPath(query < 0 ? path : path.left(query));
    if (query >= 0)
        url.setQuery(path.mid(query + 1));
    return url;
}

// A status outside the table still gets a phrase: 500 is sent as "500 Error".
static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

void LoopbackHttpServer::onConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces; the earlier ones wait in the socket's property.
            QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            // Bytes that come after the headers were taken up, such as a body, bring no second
            // answer.
            if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes.
            const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            Request details;
            details.path = first.size() > 1 ? QString::fromLatin1(first.at(1)) : QString();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    details.headers.append(
                        { line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
            }
            // Recorded before the lookup and any delay, so unknown paths and requests still
            // waiting for their answer are listed too.
            m_requests.append(details.path);
            m_details.append(details);
            // The key is the path with its query, so a route for "/a" does not answer "/a?b=1".
            const Response response
                = m_routes.value(details.path, Response { .status = 404, .body = "not found" });
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                + reasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType
                + "\r\nContent-Length: " + QByteArray::number(response.body.size())
                + "\r\nConnection: close\r\n";
            for (const auto &[name, value] : response.headers)
                reply += name + ": " + value + "\r\n";
            reply += "\r\n" + response.body;
            const QPointer<QTcpSocket> guarded(socket);
            const auto end = [this, guarded, path = details.path] {
                // The mark makes an exchange count once, although both the answer and the socket's
                // disconnection lead here.
                if (!guarded || guarded->property("ended").toBool())
                    return false;
                guarded->setProperty("ended", true);
                m_ended.append(path);
                return true;
            };
            // A client that leaves before its answer ends the exchange too.
            connect(socket, &QTcpSocket::disconnected, this, end);
            const auto answer = [guarded, reply, end] {
                if (!guarded || guarded->property("ended").toBool())
                    return;
                guarded->write(reply);
                guarded->disconnectFromHost();
                end();
            };
            // With the socket as context, the timer's call is dropped if the socket is destroyed
            // first.
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket, answer);
            else
                answer();
        });
    }
}

} // namespace mopsel::test
