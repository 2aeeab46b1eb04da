// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace mopsel {

// The GET requests of link previews. Pages and images come from addresses the user copied, so
// every request is held to the same rules: http and https only, on the first address and on
// every redirect hop (at most five); user information is removed from every address; no cookie
// is kept or sent, no credentials are given, nothing is cached; one time-out covers the whole
// request, redirects included; bodies are read only up to a limit. A request that ends before its
// answer did (its limit, its deadline, a cancel) closes its connection: each request has a
// network manager of its own, ended with it, because the HTTP stack keeps an aborted answer's
// connection and reads the rest of the answer to use the connection again, which for a page
// without end never stops. GUI thread.
class LinkHttpClient final : public QObject
{
public:
    struct Limits
    {
        std::chrono::milliseconds timeout { 12000 };
        qint64 maxBytes = 0;
        // Pages: only HTML is read, and only up to the end of its head or `maxBytes`, which
        // ends the request successfully. Otherwise a longer body is a failure.
        bool pageHead = false;
        int maxRedirects = 5;
    };

    enum class Failure {
        none,
        refusedAddress, // not http or https, at the start or on a redirect hop
        tooManyRedirects,
        timedOut,
        network,
        httpStatus,
        tooLarge,
        notHtml,
    };

    struct Response
    {
        Failure failure = Failure::none;
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
        int status = 0;
        QUrl finalUrl;
        QByteArray contentType;
        QByteArray body;
    };

    using Done = std::function<void(const Response &)>;

    explicit LinkHttpClient(QByteArray userAgent, QObject *parent = nullptr);
    ~LinkHttpClient() override;

    // Starts a request; `done` runs once on the GUI thread unless the request is cancelled
    // first. The returned request object deletes itself after `done` or `cancel`.
    QObject *get(const QUrl &url, const Limits &limits, Done done);
    static void cancel(QObject *request);

    // Whether a request may go to this address: http or https with a host.
    static bool isWebAddress(const QUrl &url);
    // The code of a failure for log lines, which never hold an address.
    static int logCode(const Response &response);

private:
    QByteArray m_userAgent;
};

} // namespace mopsel
