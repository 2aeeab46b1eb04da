// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/WebPreviewView/WebPreviewView.h"

#include <QRegularExpression>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include "UI/OverlayWindow/WebPreviewView/WebPreviewPage.h"

namespace mopsel {

namespace {

// The second line behind the page's navigation rules: no request of a preview leaves the web's
// schemes, whatever started it (a sub-resource, a worker, a redirect).
class WebRequestGuard final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        const bool allowed = scheme == u"http" || scheme == u"https" || scheme == u"ws"
            || scheme == u"wss" || scheme == u"data" || scheme == u"blob";
        if (!allowed)
            info.block(true);
    }
};

} // namespace

WebPreviewView::WebPreviewView(const QString &urlString, WebViewBindings bindings,
                               Options options, QWidget *parent)
    : QWebEngineView(parent)
    , m_bindings(std::move(bindings))
    , m_profile(std::make_unique<QWebEngineProfile>())
{
    // A profile without a storage name is off the record: everything stays in memory and goes
    // with the profile.
    auto *guard = new WebRequestGuard(m_profile.get());
    m_profile->setUrlRequestInterceptor(guard);
    m_profile->setHttpUserAgent(userAgent(m_profile->httpUserAgent()));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    QWebEngineScript dragBlocker;
    dragBlocker.setName(QStringLiteral("mopsel-drag-blocker"));
    dragBlocker.setSourceCode(dragBlockingScript());
    dragBlocker.setInjectionPoint(QWebEngineScript::DocumentCreation);
    dragBlocker.setRunsOnSubFrames(true);
    dragBlocker.setWorldId(QWebEngineScript::ApplicationWorld);
    m_profile->scripts()->insert(dragBlocker);

    m_page = std::make_unique<WebPreviewPage>(m_profile.get());
    // The ground under a page that sets none is the engine's white, as pages are written for,
    // in both appearances: the dark window colour would leave their default black text unread.
    // It is opaque, so that the translucent frame around the page does not show through it.
    m_page->setBackgroundColor(Qt::white);
    setPage(m_page.get());
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);

    connect(m_page.get(), &QWebEnginePage::loadStarted, this, &WebPreviewView::onLoadStarted);
    connect(m_page.get(), &QWebEnginePage::loadProgress, this, &WebPreviewView::onLoadProgress);
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, &WebPreviewView::onLoadFinished);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(options.timeout);
    connect(&m_timeout, &QTimer::timeout, this, &WebPreviewView::onTimeout);

    const QString trimmed = urlString.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return;
    std::optional<QUrl> embed = youtubeEmbedURL(url, options.hosts);
    if (!embed)
        embed = bilibiliEmbedURL(url, options.hosts);
    if (embed) {
        m_page->loadEmbedPage(embedPage(*embed), embedBaseURL());
        return;
    }
    // Only a page of the web is loaded; any other address stays an empty page.
    if (!WebPreviewPage::isAllowedNavigation(url) || url.scheme().toLower() == u"about")
        return;
    // The time-out runs from the request's start, so the engine's own start (seconds for the
    // first preview of a run) does not count against the page.
    m_timeoutPending = true;
    m_page->load(url);
}

WebPreviewView::~WebPreviewView()
{
    m_timeout.stop();
    disconnect(m_page.get(), nullptr, this, nullptr);
    m_page->triggerAction(QWebEnginePage::Stop);
    m_page->setHtml(QString());
    // The page goes before its profile, or the engine keeps the profile's data alive.
    setPage(nullptr);
    m_page.reset();
    m_profile.reset();
}

QString WebPreviewView::userAgent(const QString &engineDefault)
{
    static const QRegularExpression token(QStringLiteral("\\s*QtWebEngine/\\S+"));
    QString agent = engineDefault;
    agent.remove(token);
    return agent.simplified();
}

QString WebPreviewView::dragBlockingScript()
{
    return QStringLiteral(
        "document.addEventListener('dragstart', function(e){ e.preventDefault(); }, true);");
}

QString WebPreviewView::imageFitScript()
{
    return QStringLiteral(
        "(function(){"
        "var b=document.body;"
        "if(!b||b.children.length!==1)return 'skip';"
        "var img=b.children[0];"
        "if(img.tagName!=='IMG')return 'skip';"
        "var d=document.documentElement;"
        "d.style.height='100%';"
        "b.style.cssText='margin:0;height:100%;display:flex;align-items:center;"
        "justify-content:center';"
        "img.style.cssText='max-width:100%;max-height:100%;width:auto;height:auto';"
        "var s=Math.min(2,d.clientWidth/img.naturalWidth,d.clientHeight/img.naturalHeight);"
        "if(s>1){img.style.width=Math.round(img.naturalWidth*s)+'px';img.style.height='auto';}"
        "return 'fitted';"
        "})()");
}

void WebPreviewView::onLoadStarted()
{
    if (m_timeoutPending) {
        m_timeoutPending = false;
        m_timeout.start();
    }
    if (m_bindings.progress)
        m_bindings.progress(0);
    if (m_bindings.isLoading)
        m_bindings.isLoading(true);
}

void WebPreviewView::onLoadProgress(int percent)
{
    const double progress = qBound(0, percent, 100) / 100.0;
    if (m_bindings.progress)
        m_bindings.progress(progress);
    if (m_bindings.isLoading)
        m_bindings.isLoading(progress < 1.0);
}

void WebPreviewView::onLoadFinished(bool ok)
{
    m_timeout.stop();
    if (ok)
        m_page->runJavaScript(imageFitScript(), QWebEngineScript::ApplicationWorld);
    if (m_bindings.isLoading)
        m_bindings.isLoading(false);
}

void WebPreviewView::onTimeout()
{
    // Stopping ends the load as failed; the engine reports it, but the line must go in any case.
    m_page->triggerAction(QWebEnginePage::Stop);
    if (m_bindings.isLoading)
        m_bindings.isLoading(false);
}

} // namespace mopsel
