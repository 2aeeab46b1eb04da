// SPDX-License-Identifier: GPL-3.0-or-later
// Responses to the link previews' requests. A loopback server stands in as the proxy of every
// request (so a redirect to any address comes back to it, and nothing leaves the machine) and
// answers the n-th request with the n-th piece of the input, raw bytes of headers and body split
// at "@@NEXT@@". The first byte chooses a page request or an image request. The client answers
// once, within its time-out, never with more than its limit.
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "FuzzTargets.h"
#include "Services/LinkPreview/LinkHttpClient.h"
#include "Services/LinkPreview/PageHeadParser.h"

namespace mopsel::fuzz {

namespace {

class Responder final : public QObject
{
public:
    Responder()
    {
        MOPSEL_FUZZ_CHECK(m_server.listen(QHostAddress::LocalHost));
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.serverPort()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const QByteArray answer = m_answers.isEmpty()
                    ? QByteArray()
                    : m_answers.at(m_next++ % m_answers.size());
                // Answered once the request has come, then closed: a response without a length
                // ends there.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->readAll();
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void setAnswers(QList<QByteArray> answers)
    {
        m_answers = std::move(answers);
        m_next = 0;
    }

private:
    QTcpServer m_server;
    QList<QByteArray> m_answers;
    qsizetype m_next = 0;
};

} // namespace

void httpResponse(const QByteArray &data)
{
    static Responder responder;
    static LinkHttpClient client(QByteArrayLiteral("MopselFuzz/1"));
    const bool page = data.isEmpty() || (static_cast<unsigned char>(data.front()) & 1) == 0;
    QList<QByteArray> answers;
    const QByteArray rest = data.isEmpty() ? data : data.sliced(1);
    for (qsizetype at = 0;;) {
        const qsizetype next = rest.indexOf("@@NEXT@@", at);
        answers.append(rest.mid(at, next < 0 ? -1 : next - at));
        if (next < 0)
            break;
        at = next + 8;
    }
    responder.setAnswers(answers);

    LinkHttpClient::Limits limits;
    limits.timeout = std::chrono::milliseconds(1000);
    limits.maxBytes = page ? 4096 : 16384;
    limits.pageHead = page;
    int answered = 0;
    LinkHttpClient::Response response;
    QEventLoop loop;
    client.get(QUrl(QStringLiteral("http://page.fuzz.invalid/start")), limits,
               [&](const LinkHttpClient::Response &given) {
                   ++answered;
                   response = given;
                   loop.quit();
               });
    // The client's own time-out ends every request; this only keeps a broken one from hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    MOPSEL_FUZZ_CHECK(answered == 1);
    MOPSEL_FUZZ_CHECK(response.body.size() <= limits.maxBytes);
    if (response.failure == LinkHttpClient::Failure::none) {
        MOPSEL_FUZZ_CHECK(response.status >= 200 && response.status < 300);
        MOPSEL_FUZZ_CHECK(LinkHttpClient::isWebAddress(response.finalUrl));
        MOPSEL_FUZZ_CHECK(response.finalUrl.userInfo().isEmpty());
    }
    (void)LinkHttpClient::logCode(response);
}

} // namespace mopsel::fuzz
