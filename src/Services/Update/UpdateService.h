// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "Core/Settings/UpdaterHook.h"
#include "Services/Update/UpdateConfiguration.h"
#include "Services/Update/UpdateFeed.h"

class QNetworkReply;
class QSettings;

namespace mopsel {

class UpdatePresenter;

// What one finished check found.
struct UpdateCheckResult
{
    enum class Outcome { updateAvailable, upToDate, failed };

    Outcome outcome = Outcome::failed;
    bool userInitiated = false;
    std::optional<UpdateRelease> release {}; // with updateAvailable
    std::optional<UpdateError> error {}; // with failed
};

// Checks for new versions of the program. Available only in a build configured with both an
// update feed address and the public key that signs the feed (UpdateConfiguration); otherwise
// every operation is a no-op or a fixed answer, and a check the user asks for explains that in
// an alert.
//
// A check fetches the feed and its signature (https only; bounded in size and time), verifies
// the signature with the build's key, and offers the download page of the newest listed
// release that is newer than the running version. Opening that page in the browser is all it
// ever does: nothing is downloaded, installed or run, so isInstallingUpdate() is always false.
//
// Automatic checks begin with start() (after onboarding) when the automatic-check flag is on,
// and run once a day, counted from the last check, which is kept in the settings file.
//
// Created once by the composition root; GUI thread only.
class UpdateService final : public QObject, public UpdaterHook
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateService)

public:
    using PageOpener = std::function<bool(const QUrl &page)>;

    static constexpr std::chrono::hours checkInterval { 24 };
    static constexpr std::chrono::seconds transferTimeout { 15 };
    // How far the HTTP stack reads ahead of the service.
    static constexpr qint64 readAhead = 64 * 1024;
    // The settings key of the last check's time.
    static inline const QString lastCheckKey = QStringLiteral("lastUpdateCheckDate");

    // `store`, when given, keeps the time of the last check across runs and must outlive the
    // service.
    explicit UpdateService(UpdateConfiguration configuration, QSettings *store = nullptr,
                           QObject *parent = nullptr);
    ~UpdateService() override;

    // The presenter must outlive the service or be unset first. Without one, results are
    // only logged.
    void setPresenter(UpdatePresenter *presenter) { m_presenter = presenter; }
    // Opens a download page; defaults to QDesktopServices::openUrl. Only http and https pages
    // ever reach it.
    void setPageOpener(PageOpener opener) { m_pageOpener = std::move(opener); }

    bool isAvailable() const override { return m_isAvailable; }
    // The automatic-check flag; from the settings store's autoCheckForUpdates.
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    bool automaticallyChecksForUpdates() const { return m_automaticChecks; }

    // Starts the automatic checks, at most once per run.
    void start();
    bool isStarted() const { return m_started; }

    // The check the user asks for from the menus and the update settings page.
    void checkForUpdates();

    // When the last check finished; none when unavailable or never checked.
    std::optional<QDateTime> lastCheckDate() const;
    // False while a check runs; true when unavailable.
    bool canCheckNow() const { return !m_isAvailable || !m_checking; }
    // When the next automatic check starts; none while none is scheduled (not started, switched
    // off, or a check under way).
    std::optional<QDateTime> nextAutomaticCheck() const
    {
        if (!m_automaticTimer.isActive())
            return std::nullopt;
        return QDateTime::currentDateTimeUtc().addMSecs(m_automaticTimer.remainingTime());
    }
    // Nothing is ever installed by the program itself.
    bool isInstallingUpdate() const { return false; }

    // Opens the release's download page when it is an http or https address.
    bool openDownloadPage(const UpdateRelease &release);

Q_SIGNALS:
    void checkFinished(const mopsel::UpdateCheckResult &result);
    void canCheckNowChanged();

private:
    void scheduleAutomaticCheck();
    void beginCheck(bool userInitiated);
    QNetworkReply *fetch(const QUrl &url, qint64 limit);
    void onFeedFetched();
    void onSignatureFetched();
    void finishCheck(UpdateCheckResult result);
    std::optional<UpdateError> replyError(QNetworkReply *reply, qint64 limit) const;

    const UpdateConfiguration m_configuration;
    QSettings *m_store;
    QUrl m_feedURL;
    QByteArray m_publicKey;
    bool m_isAvailable = false;
    bool m_started = false;
    bool m_automaticChecks = false;
    bool m_checking = false;
    bool m_userInitiated = false;
    std::optional<QDateTime> m_lastCheck;
    QByteArray m_feed;
    // What the running fetch read so far.
    QByteArray m_body;
    UpdatePresenter *m_presenter = nullptr;
    PageOpener m_pageOpener;
    QPointer<QNetworkReply> m_reply;
    QTimer m_automaticTimer;
};

} // namespace mopsel
