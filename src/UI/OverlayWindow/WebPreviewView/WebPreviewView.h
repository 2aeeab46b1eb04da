// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QString>
#include <QStringView>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"

class QWebEngineProfile;

namespace mopsel {

class WebPreviewPage;

// A live web page in the preview window, or a video site's embedded player for a video link.
// Each view makes its own off-the-record profile, so no cookie, cache entry or site storage
// survives from one preview to the next; the page refuses every navigation and request outside
// the web, every permission, pop-up and download (WebPreviewPage). The view loads once, when it
// is made, and reports its progress through the bindings; an ordinary page that has not
// finished within the time-out is stopped. Deleting the view stops the page, empties it and
// deletes it before its profile, so sound stops at once and the renderer goes away. The browser
// engine starts with the first view. GUI thread only.
class WebPreviewView final : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPreviewView)

public:
    // The video sites' hosts; tests put their own here.
    struct Hosts
    {
        QString youtubeDomain;
        QString youtubeShortDomain;
        QString youtubeEmbedHost;
        QString bilibiliDomain;
        QString bilibiliPlayerHost;

        static Hosts builtIn();
    };

    struct Options
    {
        std::chrono::milliseconds timeout { 15000 };
        Hosts hosts = Hosts::builtIn();
    };

    WebPreviewView(const QString &urlString, WebViewBindings bindings, Options options,
                   QWidget *parent = nullptr);
    ~WebPreviewView() override;

    // The site's privacy-enhanced embedded player for a video link of the first site, with the
    // link's start time; nothing for any other link.
    static std::optional<QUrl> youtubeEmbedURL(const QUrl &from, const Hosts &hosts = Hosts::builtIn());
    // The second site's embedded player for a "/video/" link; nothing for any other link.
    static std::optional<QUrl> bilibiliEmbedURL(const QUrl &from,
                                                const Hosts &hosts = Hosts::builtIn());
    // Seconds from a start-time text ("90", "+90", "1h2m3s", "1m30"); digits of any script
    // count. Nothing when the digits do not fit a signed 64-bit integer.
    static std::optional<qint64> startTime(QStringView value);
    // The page of one embedded player that fills the view.
    static QString embedPage(const QUrl &embedURL);
    // The neutral origin the embed page is loaded with: a reserved name that never resolves.
    static QUrl embedBaseURL();
    // The engine's own desktop user agent without its "QtWebEngine/…" token.
    static QString userAgent(const QString &engineDefault);

    // For tests: the view's own profile and page.
    QWebEngineProfile *previewProfile() const { return m_profile.get(); }
    WebPreviewPage *previewPage() const { return m_page.get(); }

private:
    // The script that cancels every drag in a page, and the one that fits a lone picture.
    static QString dragBlockingScript();
    static QString imageFitScript();

    void onLoadStarted();
    void onLoadProgress(int percent);
    void onLoadFinished(bool ok);
    void onTimeout();

    WebViewBindings m_bindings;
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<WebPreviewPage> m_page;
    QTimer m_timeout;
    // The ordinary page's time-out starts with its load.
    bool m_timeoutPending = false;
};

} // namespace mopsel
