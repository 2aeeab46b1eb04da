// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "Core/Support/RuntimeModule.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"

class QWidget;

namespace mopsel {

struct WebPreviewModuleInterface;

// The web page views of the preview window, made by the web preview module, which is loaded the
// first time a page is asked for and then stays for the rest of the run (the browser engine
// cannot be started twice in one process). The module is looked for only in fixed places beside
// the program, never on a search path. When it is missing or does not load, every page is a
// message that says so, the log says why once, and the program goes on. GUI thread only.
class WebPreviewLoader final
{
    Q_DISABLE_COPY_MOVE(WebPreviewLoader)

public:
    // The module's files in the order they are tried.
    explicit WebPreviewLoader(QStringList modulePaths = defaultModulePaths());
    ~WebPreviewLoader();

    // A live page for a link text, already loading; the failure message when the module is not
    // there.
    QWidget *makeView(const QString &urlString, WebViewBindings bindings, QWidget *parent);

    bool isLoaded() const { return m_interface != nullptr; }
    // Why the module could not be loaded or the engine may not start; empty while it has not
    // been tried or has loaded.
    QString failure() const { return m_refusal.isEmpty() ? m_module.failure() : m_refusal; }

    // The browser engine ends the whole process when it is started by the superuser with its
    // sandbox on; it may start there only when the user turned the sandbox off themselves
    // (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox among QTWEBENGINE_CHROMIUM_FLAGS). Why it
    // may not start, empty when it may.
    struct StartConditions
    {
        bool superuser = false;
        QString disableSandbox; // QTWEBENGINE_DISABLE_SANDBOX, empty when unset
        QString chromiumFlags; // QTWEBENGINE_CHROMIUM_FLAGS
    };
    static QString engineStartRefusal(const StartConditions &conditions);

    // Beside the program (the build tree), then the installed library folder.
    static QStringList defaultModulePaths();
    // The warnings the browser engine prints because it is loaded after the application object
    // exists and draws in software, as it does here on purpose; they are kept out of the log.
    static const QStringList &lateStartWarnings();

private:
    static StartConditions currentStartConditions();

    bool load();
    static QWidget *failureView(QWidget *parent);

    RuntimeModule m_module;
    const WebPreviewModuleInterface *m_interface = nullptr;
    bool m_tried = false;
    QString m_refusal;
};

} // namespace mopsel
