// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace mopsel {

// The page of a web preview: it lets the page go only where the web goes (http and https pages
// and frames, blank and srcdoc frames, and the one embed page the view loads itself), opens no
// windows, and answers every request for a permission, a download, a credential or a
// certificate exception with a refusal. Owned by its WebPreviewView; GUI thread only.
class WebPreviewPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPreviewPage)

public:
    explicit WebPreviewPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Loads the embed page with its neutral base address; its navigation is let through once.
    void loadEmbedPage(const QString &html, const QUrl &baseURL);

    // Whether a navigation to the address may go ahead.
    static bool isAllowedNavigation(const QUrl &url);

Q_SIGNALS:
    // A navigation was refused (tests watch it).
    void navigationRefused(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    // The page's console often quotes its own address (the link the user copied) or what the
    // user typed into it: only the level and the line number are logged, at debug level.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    bool m_embedPending = false;
    QUrl m_embedBase;
};

} // namespace mopsel
