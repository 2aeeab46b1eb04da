// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/WebPreviewView/WebPreviewPage.h"

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace mopsel {

namespace {

// The module links no program library; a category of the program's own name files these lines
// with the rest of the interface's.
Q_LOGGING_CATEGORY(lcWebPage, "mopsel.ui")

} // namespace

WebPreviewPage::WebPreviewPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    QWebEngineSettings *s = settings();
    // JavaScript stays on: live pages and the embedded players need it.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // An empty authenticator cancels the request; no credential is ever sent.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) {
                *authenticator = QAuthenticator();
            });
    // A client-certificate selection that is never answered sends no certificate, and a
    // certificate error that is never accepted stays an error: neither signal is connected.
}

void WebPreviewPage::loadEmbedPage(const QString &html, const QUrl &baseURL)
{
    m_embedPending = true;
    m_embedBase = baseURL;
    setHtml(html, baseURL);
}

bool WebPreviewPage::isAllowedNavigation(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"about") {
        const QString path = url.path();
        return path == u"blank" || path == u"srcdoc";
    }
    return false;
}

bool WebPreviewPage::acceptNavigationRequest(const QUrl &url, NavigationType type,
                                             bool isMainFrame)
{
    Q_UNUSED(type)
    // The embed page comes from memory as a data address (or under its base address); only the
    // one the view asked for passes, and only once.
    if (m_embedPending && isMainFrame && (url.scheme() == u"data" || url == m_embedBase)) {
        m_embedPending = false;
        return true;
    }
    if (isAllowedNavigation(url))
        return true;
    Q_EMIT navigationRefused(url);
    return false;
}

QWebEnginePage *WebPreviewPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type)
    return nullptr;
}

void WebPreviewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                              const QString &message, int lineNumber,
                                              const QString &sourceID)
{
    Q_UNUSED(message)
    Q_UNUSED(sourceID)
    qCDebug(lcWebPage) << "a previewed page wrote to its console: level" << int(level) << "line"
                       << lineNumber;
}

} // namespace mopsel
