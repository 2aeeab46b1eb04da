// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/WebPreviewView/WebPreviewLoader.h"

#include <cstdio>
#include <utility>

#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"
#include "UI/OverlayWindow/WebPreviewView/WebPreviewModule.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel {

namespace {

// A Qt message handler is a plain function without a data argument, so the earlier handler has to
// be kept in a static. There is room for one, so two filters must not be alive together.
QtMessageHandler s_forwardedHandler = nullptr;

void withoutLateStartWarnings(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    // contains() compares whole strings, so a warning that merely includes one of these texts
    // still goes through, as does the same text at another severity.
    if (type == QtWarningMsg && WebPreviewLoader::lateStartWarnings().contains(message))
        return;
    if (s_forwardedHandler) {
        s_forwardedHandler(type, context, message);
        return;
    }
    // Reached while no earlier handler is stored, for example when another thread logs after the
    // install but before its result is assigned. The message is then formatted and printed
    // directly.
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

// Holds the engine's late-start warnings back while its libraries load and it starts; every other
// message goes where it went before.
class LateStartWarningFilter final
{
    Q_DISABLE_COPY_MOVE(LateStartWarningFilter)

public:
    LateStartWarningFilter() { s_forwardedHandler = qInstallMessageHandler(withoutLateStartWarnings); }
    ~LateStartWarningFilter()
    {
        // The earlier handler is put back before the static is cleared, so messages arriving in
        // between still have somewhere to go.
        qInstallMessageHandler(s_forwardedHandler);
        s_forwardedHandler = nullptr;
    }
};

} // namespace

// The function passed last accepts an interface only if its makeView is set; the calls through
// m_interface below do not test that pointer again.
WebPreviewLoader::WebPreviewLoader(QStringList modulePaths)
    : m_module({ .fileName = WebPreviewModule::fileName,
                 .entryPoint = WebPreviewModule::entryPoint,
                 .version = WebPreviewModule::version,
                 .unavailableMessage = "web previews are unavailable, the web preview module did "
                                       "not load:",
                 .category = &lcUi },
               std::move(modulePaths), [](const void *loaded) {
                   return static_cast<const WebPreviewModuleInterface *>(loaded)->makeView
                       != nullptr;
               })
{
}

// The library stays loaded: the engine's threads and its exit handlers outlive any one view.
WebPreviewLoader::~WebPreviewLoader() = default;

QStringList WebPreviewLoader::defaultModulePaths()
{
    return RuntimeModule::defaultPaths(QString::fromLatin1(WebPreviewModule::fileName));
}

const QStringList &WebPreviewLoader::lateStartWarnings()
{
    // The texts must match the engine's to the character, including the newline that ends the
    // second one, because the filter looks for equality. The list is built once, on first use.
    static const QStringList warnings {
        // When its library loads after the application object exists.
        QStringLiteral("Qt WebEngine seems to be initialized from a plugin. Please set "
                       "Qt::AA_ShareOpenGLContexts using QCoreApplication::setAttribute and "
                       "QSGRendererInterface::OpenGLRhi using QQuickWindow::setGraphicsApi before "
                       "constructing QGuiApplication."),
        // When it starts without a shared OpenGL context and so draws in software.
        QStringLiteral("No suitable graphics backend found\n"),
    };
    return warnings;
}

// Works from its argument alone, without reading the environment, so each case can be tried by
// passing conditions.
QString WebPreviewLoader::engineStartRefusal(const StartConditions &conditions)
{
    if (!conditions.superuser)
        return {};
    const QString disable = conditions.disableSandbox.trimmed();
    // Any value but "0" counts as off, so "1" and also "false" let the engine start, while an
    // unset variable, blanks or " 0 " go on to the flags.
    if (!disable.isEmpty() && disable != QStringLiteral("0"))
        return {};
    // Compared flag by flag, so "--no-sandbox" has to stand as a word of its own; "--no-sandbox=1"
    // does not count.
    if (conditions.chromiumFlags.split(u' ', Qt::SkipEmptyParts)
            .contains(QStringLiteral("--no-sandbox")))
        return {};
    return QStringLiteral("web previews are unavailable: the browser engine does not run as root "
                          "with its sandbox on (set QTWEBENGINE_DISABLE_SANDBOX=1 to run it "
                          "without the sandbox)");
}

WebPreviewLoader::StartConditions WebPreviewLoader::currentStartConditions()
{
    // The effective user counts, so a program started through sudo is the superuser here. An unset
    // variable reads as an empty string.
    return { .superuser = ::geteuid() == 0,
             .disableSandbox = qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX"),
             .chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS") };
}

// The first call decides for the whole run. After a refusal or a failed load m_tried is set and
// m_interface is null, so this call and later ones end at failureView(). The bindings are moved
// only on paths that return a live view, so the failure path can still call isLoading.
QWidget *WebPreviewLoader::makeView(const QString &urlString, WebViewBindings bindings,
                                    QWidget *parent)
{
    if (!m_tried) {
        // Decided before the engine is touched: its refusal would end the program, not the page.
        m_refusal = engineStartRefusal(currentStartConditions());
        if (!m_refusal.isEmpty()) {
            // Setting this skips the load below and keeps the refusal from being logged again for
            // the next page.
            m_tried = true;
            qCWarning(lcUi).noquote() << m_refusal;
        }
    }
    if (!m_tried) {
        // The module's load and the engine's start, which the first page sets off.
        QElapsedTimer clock;
        clock.start();
        // Lives to the end of this block, so it covers the load as well as the first makeView(),
        // which starts the engine. Later pages are made without it.
        LateStartWarningFilter filter;
        if (load()) {
            // Splits the time in two: what has passed so far is the load, and the rest is the
            // engine's start. The division drops fractions, so 1,999,999 ns is logged as 1 ms.
            const qint64 loadedNs = clock.nsecsElapsed();
            QWidget *view = m_interface->makeView(urlString, std::move(bindings), parent);
            qCDebug(lcUi).nospace() << "web preview module loaded in " << loadedNs / 1000000
                                    << " ms, the browser engine started in "
                                    << (clock.nsecsElapsed() - loadedNs) / 1000000 << " ms";
            return view;
        }
    } else if (m_interface) {
        return m_interface->makeView(urlString, std::move(bindings), parent);
    }
    // Nothing is loading, so the loading line goes.
    if (bindings.isLoading)
        bindings.isLoading(false);
    return failureView(parent);
}

bool WebPreviewLoader::load()
{
    // Set before the attempt, so a module that fails to load is not tried again for the next page.
    m_tried = true;
    m_interface = static_cast<const WebPreviewModuleInterface *>(m_module.load());
    return m_interface != nullptr;
}

// The wording and the colour are settled when the label is made; nothing here updates them if the
// language changes while it is shown.
QWidget *WebPreviewLoader::failureView(QWidget *parent)
{
    auto *message = new QLabel(L10n::text({ .en = u"Web pages cannot be shown",
                                            .zh = u"無法顯示網頁" }),
                               parent);
    message->setObjectName(QStringLiteral("webPageUnavailable"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    // palette() cannot be changed in place, so a copy is altered and set back. The colour is
    // resolved against the label itself, which has its parent by then.
    QPalette colours = message->palette();
    colours.setColor(QPalette::WindowText,
                     DynamicColors::resolved(DynamicColors::secondaryText(), *message));
    message->setPalette(colours);
    return message;
}

} // namespace mopsel
