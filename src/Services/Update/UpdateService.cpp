// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Update/UpdateService.h"

#include <algorithm>
#include <utility>

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include "Core/Support/Logging.h"
#include "Services/Update/UpdatePresenter.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Runs one update check at a time as a chain of callbacks: beginCheck fetches the feed,
// onFeedFetched keeps its body and fetches the signature, onSignatureFetched verifies and then
// parses, and finishCheck records the time, reports the result and arms the next automatic check.
// m_checking spans the whole chain, while m_reply is the fetch in progress and m_body the bytes it
// has delivered. Automatic checks need a usable configuration, a call to start and the setting
// switched on; a check by the user needs only the first.
constexpr char tooLargeProperty[] = "mopselTooLarge";

QString describe(UpdateErrorKind kind)
{
    switch (kind) {
    case UpdateErrorKind::network:
        return u"network"_s;
    case UpdateErrorKind::tooLarge:
        return u"too large"_s;
    case UpdateErrorKind::badSignature:
        return u"bad signature"_s;
    case UpdateErrorKind::malformedFeed:
        return u"malformed feed"_s;
    }
    return {};
}

} // namespace

UpdateService::UpdateService(UpdateConfiguration configuration, QSettings *store, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_store(store)
{
    // Single shot, because finishCheck works out a new delay after each check.
    m_automaticTimer.setSingleShot(true);
    connect(&m_automaticTimer, &QTimer::timeout, this, [this] { beginCheck(false); });

    if (m_configuration.feedURL.isEmpty() || m_configuration.publicKey.isEmpty()) {
        qCInfo(lcApp) << "update service disabled: no update feed address or public key in "
                         "this build (a development build)";
        return;
    }
    const QUrl feedURL(m_configuration.feedURL, QUrl::StrictMode);
    if (!UpdateFeed::isAcceptableFeedURL(feedURL)) {
        qCWarning(lcApp) << "update service disabled: the update feed address is not an https "
                            "address";
        return;
    }
    const std::optional<QByteArray> key = UpdateFeed::decodePublicKey(m_configuration.publicKey);
    if (!key) {
        qCWarning(lcApp) << "update service disabled: the update public key is not a base64 "
                            "Ed25519 key";
        return;
    }
    // Set only once both values have passed, so m_isAvailable implies an acceptable address and a
    // 32-byte key.
    m_feedURL = feedURL;
    m_publicKey = *key;
    m_isAvailable = true;

    // Without a store, or with a date that does not parse, m_lastCheck stays empty and the first
    // automatic check is due at once.
    if (m_store) {
        const QDateTime stored
            = QDateTime::fromString(m_store->value(lastCheckKey).toString(), Qt::ISODateWithMs);
        if (stored.isValid())
            m_lastCheck = stored;
    }
}

UpdateService::~UpdateService()
{
    m_automaticTimer.stop();
    if (m_reply) {
        // abort emits finished, which would run the fetch handlers on an object being destroyed,
        // so the connections go first.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

void UpdateService::setAutomaticallyChecksForUpdates(bool enabled)
{
    if (!m_isAvailable)
        return;
    // May be called before start: the value is kept, and scheduleAutomaticCheck leaves the timer
    // stopped until then.
    m_automaticChecks = enabled;
    scheduleAutomaticCheck();
}

void UpdateService::start()
{
    if (!m_isAvailable || m_started)
        return;
    m_started = true;
    qCInfo(lcApp) << "update scheduler started (onboarding done)";
    scheduleAutomaticCheck();
}

void UpdateService::checkForUpdates()
{
    if (!m_isAvailable) {
        qCInfo(lcApp) << "checkForUpdates ignored (service disabled)";
        if (m_presenter)
            m_presenter->showUnavailable();
        return;
    }
    beginCheck(true);
}

std::optional<QDateTime> UpdateService::lastCheckDate() const
{
    return m_isAvailable ? m_lastCheck : std::nullopt;
}

bool UpdateService::openDownloadPage(const UpdateRelease &release)
{
    // Opening a URL on the desktop can launch handlers for other schemes, such as file, so the
    // scheme is checked here whatever the caller passes.
    const QString scheme = release.downloadPage.scheme();
    if (!release.downloadPage.isValid() || (scheme != "https"_L1 && scheme != "http"_L1)) {
        qCWarning(lcApp) << "download page not opened: not a web address";
        return false;
    }
    const bool opened = m_pageOpener ? m_pageOpener(release.downloadPage)
                                     : QDesktopServices::openUrl(release.downloadPage);
    if (!opened)
        qCWarning(lcApp) << "download page could not be opened";
    return opened;
}

// Recomputes the timer from the current state, so it can be called after every change to that
// state.
void UpdateService::scheduleAutomaticCheck()
{
    if (!m_isAvailable || !m_started || !m_automaticChecks) {
        m_automaticTimer.stop();
        return;
    }
    if (m_checking)
        return; // finishing the check schedules the next one
    using namespace std::chrono;
    milliseconds delay { 0 };
    if (m_lastCheck) {
        // With a last check a quarter of the interval ago, the delay is the remaining three
        // quarters. An overdue check gives a negative difference, which is clamped to 0 and starts
        // as soon as the event loop runs.
        const milliseconds since { m_lastCheck->msecsTo(QDateTime::currentDateTimeUtc()) };
        // A last check in the future (a clock set back) waits one interval, not longer.
        delay = std::clamp(duration_cast<milliseconds>(checkInterval) - since, milliseconds { 0 },
                           duration_cast<milliseconds>(checkInterval));
    }
    m_automaticTimer.start(delay);
}

void UpdateService::beginCheck(bool userInitiated)
{
    if (m_checking) {
        // The user asking while an automatic check runs gets that check's answer.
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    m_automaticTimer.stop();
    // Set before the signal below, so that its listeners already find the check running.
    m_checking = true;
    m_userInitiated = userInitiated;
    m_feed.clear();
    qCInfo(lcApp) << (userInitiated ? "update check started by the user"
                                    : "automatic update check started");
    Q_EMIT canCheckNowChanged();
    m_reply = fetch(m_feedURL, UpdateFeed::maxFeedBytes);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateService::onFeedFetched);
}

// Starts a download that collects into m_body, at most one byte past the limit. Both fetches of a
// check share that buffer, so they must run one after the other; the caller connects finished.
QNetworkReply *UpdateService::fetch(const QUrl &url, qint64 limit)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(transferTimeout).count()));
    // This policy still lets an http address redirect to another http host, which is why
    // replyError tests the final address as well.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Cookies, stored credentials and the cache are left out, so a check neither depends on
    // earlier requests nor leaves cookies for later ones.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(u"Mopsel/"_s + m_configuration.currentVersion.toString()));
    // A manager of its own, ended with the reply: the HTTP stack keeps the connection of an
    // answer cut at its limit or its deadline and reads the rest of it, without end for a feed
    // without end; ending the manager closes the connection.
    auto *network = new QNetworkAccessManager(this);
    QNetworkReply *reply = network->get(request);
    // The answer is read as it arrives, so the stack reads no further than its small buffer
    // ahead; what passes the limit is read for nothing.
    reply->setReadBufferSize(readAhead);
    m_body.clear();
    const auto take = [this, reply, limit] {
        // A declared length over the limit ends the fetch before its body is read. A missing
        // header converts to 0 and passes, leaving the count below to decide.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit) {
            // The mark comes before abort, because abort emits finished and the handler reads the
            // mark in replyError.
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
            return;
        }
        // Reading up to one byte too many is what reveals an oversized answer: with a limit of
        // 1024 and 1000 bytes held, at most 25 more are taken, and 1025 exceeds the limit.
        m_body += reply->read(std::min<qint64>(reply->bytesAvailable(), limit + 1 - m_body.size()));
        if (m_body.size() > limit) {
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    };
    // A redirect's own body is not the answer.
    connect(reply, &QNetworkReply::redirected, this, [this] { m_body.clear(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, take);
    connect(reply, &QNetworkReply::readyRead, this, take);
    return reply;
}

std::optional<UpdateError> UpdateService::replyError(QNetworkReply *reply, qint64 limit) const
{
    // Tested first, since an aborted reply also carries a network error that would hide the real
    // cause.
    if (reply->property(tooLargeProperty).toBool())
        return UpdateError { UpdateErrorKind::tooLarge, reply->url().path() };
    if (reply->error() != QNetworkReply::NoError)
        return UpdateError { UpdateErrorKind::network, reply->errorString() };
    // A reply without an HTTP status converts to 0 and fails here, as do successful codes other
    // than 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return UpdateError { UpdateErrorKind::network, u"HTTP status %1"_s.arg(status) };
    if (!UpdateFeed::isAcceptableFeedURL(reply->url()))
        return UpdateError { UpdateErrorKind::network, u"redirected to a non-https address"_s };
    if (m_body.size() > limit)
        return UpdateError { UpdateErrorKind::tooLarge, reply->url().path() };
    return std::nullopt;
}

void UpdateService::onFeedFetched()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // The reply is a child of its manager and goes with it. Deletion is deferred because this slot
    // runs inside the reply's own signal and still reads from it.
    reply->manager()->deleteLater();
    m_reply.clear();
    if (const std::optional<UpdateError> error = replyError(reply, UpdateFeed::maxFeedBytes)) {
        finishCheck({ .outcome = UpdateCheckResult::Outcome::failed, .error = error });
        return;
    }
    // The feed must be moved out before the next fetch, which clears m_body.
    m_feed = std::exchange(m_body, {});
    m_reply = fetch(UpdateFeed::signatureURL(m_feedURL), UpdateFeed::maxSignatureBytes);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateService::onSignatureFetched);
}

void UpdateService::onSignatureFetched()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    reply->manager()->deleteLater();
    m_reply.clear();
    using Outcome = UpdateCheckResult::Outcome;
    if (const std::optional<UpdateError> error = replyError(reply, UpdateFeed::maxSignatureBytes)) {
        finishCheck({ .outcome = Outcome::failed, .error = error });
        return;
    }
    // Verification comes before parsing, so bytes that fail it never reach the JSON parser.
    if (!UpdateFeed::verify(m_feed, std::exchange(m_body, {}), m_publicKey)) {
        finishCheck({ .outcome = Outcome::failed,
                      .error = UpdateError { UpdateErrorKind::badSignature,
                                             u"the signature does not match the feed"_s } });
        return;
    }
    const auto newest = UpdateFeed::newestRelease(m_feed, m_configuration.currentVersion);
    if (!newest) {
        finishCheck({ .outcome = Outcome::failed, .error = newest.error() });
        return;
    }
    // Two layers: the Result says whether the feed could be read, the optional inside it whether a
    // newer release is listed.
    if (!newest->has_value()) {
        finishCheck({ .outcome = Outcome::upToDate });
        return;
    }
    finishCheck({ .outcome = Outcome::updateAvailable, .release = **newest });
}

void UpdateService::finishCheck(UpdateCheckResult result)
{
    // Cleared before the signals and the presenter, so that a new check can begin from either.
    m_checking = false;
    m_feed.clear();
    // Read only now, because the user may have joined an automatic check while it ran.
    result.userInitiated = m_userInitiated;
    m_userInitiated = false;
    // Failed checks count too, so after a failure the next automatic check waits a full interval
    // instead of retrying at once.
    m_lastCheck = QDateTime::currentDateTimeUtc();
    if (m_store)
        m_store->setValue(lastCheckKey, m_lastCheck->toString(Qt::ISODateWithMs));

    using Outcome = UpdateCheckResult::Outcome;
    switch (result.outcome) {
    case Outcome::updateAvailable:
        qCInfo(lcApp).noquote() << "update check: version" << result.release->version.toString()
                                << "is available";
        break;
    case Outcome::upToDate:
        qCInfo(lcApp) << "update check: up to date";
        break;
    case Outcome::failed:
        qCWarning(lcApp).noquote() << "update check failed:" << describe(result.error->kind) << "-"
                                   << result.error->detail;
        break;
    }
    Q_EMIT canCheckNowChanged();
    Q_EMIT checkFinished(result);

    // An available update is offered after automatic checks as well; the other two outcomes are
    // shown only when the user asked.
    if (m_presenter) {
        if (result.outcome == Outcome::updateAvailable) {
            if (m_presenter->offerUpdate(*result.release, m_configuration.currentVersion))
                openDownloadPage(*result.release);
        } else if (result.userInitiated && result.outcome == Outcome::upToDate) {
            m_presenter->showUpToDate(m_configuration.currentVersion);
        } else if (result.userInitiated) {
            m_presenter->showCheckFailed(*result.error);
        }
    }
    // Runs after the modal calls return, and the delay counts from m_lastCheck, so time spent in
    // an alert is part of the interval. If another check has begun meanwhile, this leaves the
    // scheduling to it.
    scheduleAutomaticCheck();
}

} // namespace mopsel
