// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/LinkHttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "Services/LinkPreview/PageHeadParser.h"

namespace mopsel {

namespace {

// Refuses every cookie: a page that sets one never gets it back, in this run or the next.
class NoCookies final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Only these five statuses are followed. Another 3xx, such as 304, is handled as a plain failure
// with its status, since it names no next address to go to.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Compares the media type without its parameters: "Text/HTML; charset=utf-8" is cut at the
// semicolon, trimmed and lowered to "text/html". An empty header gives an empty type, which is not
// HTML.
bool isHtml(const QByteArray &contentType)
{
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "text/html" || type == "application/xhtml+xml";
}

// Works on its own copy, so the caller's address keeps its user part. send() passes each hop
// through here, because a redirect target can carry user information too.
QUrl withoutUserInfo(QUrl url)
{
    url.setUserInfo({});
    return url;
}

// How far the HTTP stack reads ahead of the request: what it reads before the request stops at
// its limit is read for nothing.
constexpr qint64 kReadAhead = 64 * 1024;

// One request from start() to the single call of m_done. send() issues a hop, onReadyRead()
// collects the body, and onFinished() either follows a redirect with another send() or settles the
// result. Every ending with a result goes through finish(), and an empty m_done marks the request
// as over.
class LinkHttpRequest final : public QObject
{
public:
    LinkHttpRequest(QByteArray userAgent, LinkHttpClient::Limits limits, LinkHttpClient::Done done,
                    QObject *parent)
        : QObject(parent)
        , m_userAgent(std::move(userAgent))
        , m_limits(limits)
        , m_done(std::move(done))
    {
        m_manager.setCookieJar(new NoCookies(&m_manager));
        m_manager.setCache(nullptr);
        // Redirects must come back to onFinished(), which counts them and checks the next address
        // before anything is sent there.
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Authentication requests stay unanswered, so the reply fails with its error.
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this,
                [this] { finish(LinkHttpClient::Failure::timedOut, QNetworkReply::TimeoutError); });
    }

    // The reply is dropped while m_manager still exists. Nothing is called back on this path.
    ~LinkHttpRequest() override { dropReply(); }

    void start(const QUrl &url)
    {
        // Started once per request and not again in send(), so the redirect hops share one time
        // span.
        m_deadline.start(m_limits.timeout);
        // Finishing from inside start() would call back before the caller holds the request.
        if (!LinkHttpClient::isWebAddress(url)) {
            QTimer::singleShot(0, this,
                               [this] { finish(LinkHttpClient::Failure::refusedAddress); });
            return;
        }
        send(url);
    }

private:
    void send(const QUrl &address)
    {
        const QUrl url = withoutUserInfo(address);
        // Follows the hops, so a response names the address that really answered. Relative links
        // in a page have to be resolved against that one.
        m_response.finalUrl = url;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // A new QNetworkRequest is built for each hop, so the cache, cookie and credential rules
        // are set here, where they hold for redirect targets as well.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                             QNetworkRequest::Manual);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        m_reply = m_manager.get(request);
        // Without a buffer size Qt would take in the body as fast as it arrives, whatever the
        // limits say. With it, the stack waits until onReadyRead() has emptied the buffer.
        m_reply->setReadBufferSize(kReadAhead);
        m_skipped = 0;
        connect(m_reply, &QNetworkReply::readyRead, this, &LinkHttpRequest::onReadyRead);
        connect(m_reply, &QNetworkReply::finished, this, &LinkHttpRequest::onFinished);
    }

    // Gives 0 while no status line has arrived, for example after a failed connection. Needs a
    // live m_reply.
    int status() const
    {
        return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    void onReadyRead()
    {
        const int code = status();
        if (isRedirect(code) || code < 200 || code >= 300) {
            // Decided when the reply finishes; its body is not needed, but it is read all the
            // same, since the stack reads no further than its small buffer ahead of us.
            m_skipped += m_reply->skip(m_reply->bytesAvailable());
            // An error page or redirect with an endless body would otherwise run on until the
            // deadline. The count starts again at each hop.
            if (m_skipped > m_limits.maxBytes)
                finish(LinkHttpClient::Failure::httpStatus);
            return;
        }
        // The header checks run before the first body bytes are kept, so a wrong type or a
        // declared excess ends the request early.
        if (m_response.contentType.isEmpty()) {
            m_response.contentType
                = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            if (m_limits.pageHead && !isHtml(m_response.contentType)) {
                finish(LinkHttpClient::Failure::notHtml);
                return;
            }
            // A missing length converts to 0 and passes; the size check after the read then
            // catches a body that is too long. Pages skip this check because they are cut at the
            // limit instead of refused.
            const qint64 declared
                = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (!m_limits.pageHead && declared > m_limits.maxBytes) {
                finish(LinkHttpClient::Failure::tooLarge);
                return;
            }
        }
        const qsizetype before = m_response.body.size();
        // Reading only what is there: read(n) would allocate all n bytes first.
        const qint64 wanted = std::min(m_reply->bytesAvailable(), m_limits.maxBytes + 1 - before);
        m_response.body += m_reply->read(wanted);
        if (m_limits.pageHead) {
            // "</head" may straddle two reads.
            const qsizetype end
                = PageHeadParser::headEnd(m_response.body, std::max<qsizetype>(0, before - 7));
            if (end >= 0) {
                m_response.body.truncate(end);
                finish(LinkHttpClient::Failure::none);
                return;
            }
        }
        if (m_response.body.size() > m_limits.maxBytes) {
            if (m_limits.pageHead) {
                m_response.body.truncate(m_limits.maxBytes);
                finish(LinkHttpClient::Failure::none);
            } else {
                finish(LinkHttpClient::Failure::tooLarge);
            }
        }
    }

    // Handles the end of one hop. The order matters: redirects first, then errors with a status
    // outside 2xx, and the body last.
    void onFinished()
    {
        const int code = status();
        m_response.status = code;
        if (isRedirect(code)) {
            const QUrl location
                = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty()) {
                finish(LinkHttpClient::Failure::httpStatus);
                return;
            }
            // The target may be relative, so it is resolved against the address of the hop that
            // sent it.
            const QUrl next = m_reply->url().resolved(location);
            // Counted before the comparison: with a limit of 5 the fifth redirect is followed, and
            // the sixth makes the count 6 and fails.
            if (++m_redirects > m_limits.maxRedirects) {
                finish(LinkHttpClient::Failure::tooManyRedirects);
                return;
            }
            if (!LinkHttpClient::isWebAddress(next)) {
                finish(LinkHttpClient::Failure::refusedAddress);
                return;
            }
            // The old reply must be gone before send() puts the next one in m_reply.
            dropReply();
            // The next hop's status is its own: a page cut short after its head would otherwise
            // end with the redirect's status beside its success.
            m_response.status = 0;
            m_response.contentType.clear();
            m_response.body.clear();
            send(next);
            return;
        }
        // A status such as 404 makes the failure httpStatus; a code of 0 means that no answer
        // came, which is a network failure.
        if (m_reply->error() != QNetworkReply::NoError && (code < 200 || code >= 300)) {
            finish(code > 0 ? LinkHttpClient::Failure::httpStatus
                            : LinkHttpClient::Failure::network,
                   m_reply->error());
            return;
        }
        if (code < 200 || code >= 300) {
            finish(LinkHttpClient::Failure::httpStatus);
            return;
        }
        // Takes the bytes that no readyRead signal has delivered yet. This call may itself end the
        // request and clear m_reply, so m_done is tested before the reply is used again.
        onReadyRead();
        if (m_done)
            finish(m_reply->error() == QNetworkReply::NoError ? LinkHttpClient::Failure::none
                                                              : LinkHttpClient::Failure::network,
                   m_reply->error());
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        // Disconnected first, because abort() emits finished and would lead back into onFinished()
        // for a reply that is being given up.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    // Ends the request with a result; a second call finds m_done empty and does nothing.
    void finish(LinkHttpClient::Failure failure,
                QNetworkReply::NetworkError error = QNetworkReply::NoError)
    {
        if (!m_done)
            return;
        m_deadline.stop();
        // Endings from onReadyRead() or the deadline have not stored a status yet. It has to be
        // read before dropReply() clears m_reply.
        if (m_reply && m_response.status == 0)
            m_response.status = status();
        dropReply();
        m_response.failure = failure;
        m_response.networkError = error;
        // The callback and the response are moved to locals and `done` comes last, so the callback
        // may destroy the client, and this request with it.
        const LinkHttpClient::Done done = std::exchange(m_done, {});
        const LinkHttpClient::Response response = m_response;
        deleteLater();
        done(response);
    }

public:
    // Ends the request without calling back.
    void cancel()
    {
        // Emptied first, so that a finish() still waiting in the event loop, as for a refused
        // address, has nothing to call.
        m_done = {};
        m_deadline.stop();
        dropReply();
        deleteLater();
    }

private:
    // Ended with the request, which closes its connections whatever state they are in.
    QNetworkAccessManager m_manager;
    QByteArray m_userAgent;
    LinkHttpClient::Limits m_limits;
    LinkHttpClient::Done m_done;
    QTimer m_deadline;
    QNetworkReply *m_reply = nullptr;
    int m_redirects = 0;
    qint64 m_skipped = 0;
    LinkHttpClient::Response m_response;
};

} // namespace

LinkHttpClient::LinkHttpClient(QByteArray userAgent, QObject *parent)
    : QObject(parent)
    , m_userAgent(std::move(userAgent))
{
}

LinkHttpClient::~LinkHttpClient() = default;

QObject *LinkHttpClient::get(const QUrl &url, const Limits &limits, Done done)
{
    // The client is the parent, so requests still running end with it, without a callback.
    auto *request = new LinkHttpRequest(m_userAgent, limits, std::move(done), this);
    request->start(url);
    return request;
}

void LinkHttpClient::cancel(QObject *request)
{
    // LinkHttpRequest has no Q_OBJECT macro, so qobject_cast cannot name it. A null pointer or
    // another kind of object is ignored.
    if (auto *running = dynamic_cast<LinkHttpRequest *>(request))
        running->cancel();
}

bool LinkHttpClient::isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

int LinkHttpClient::logCode(const Response &response)
{
    // The sign keeps the sources apart: 404 is an HTTP status, a network error keeps Qt's number,
    // and the client's own refusals are negative, such as -1 for refusedAddress and -7 for
    // notHtml.
    switch (response.failure) {
    case Failure::httpStatus:
        return response.status;
    case Failure::network:
    case Failure::timedOut:
        return int(response.networkError);
    default:
        return -int(response.failure);
    }
}

} // namespace mopsel
