// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/WebPreviewView/WebPreviewLoader.h"

#include <cstdio>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"
#include "UI/Overlays/WebPreviewView/WebPreviewModule.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel {

namespace {

// Loads the web preview module, a shared library, when the first view is asked for, and hands out
// the views it makes or a label saying that pages cannot be shown. makeView is the way in: its
// first call runs load, which goes through the candidate paths and leaves either m_interface or
// the reasons in m_failure, and later calls go by that result. Around the load and the first view
// a process-wide message handler drops known start-up warnings. s_forwardedHandler keeps the
// handler it replaced, so one filter at a time may exist.
QtMessageHandler s_forwardedHandler = nullptr;

void withoutLateStartWarnings(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    // The whole text has to match, so a warning worded even slightly differently is passed on.
    if (type == QtWarningMsg && WebPreviewLoader::lateStartWarnings().contains(message))
        return;
    if (s_forwardedHandler) {
        s_forwardedHandler(type, context, message);
        return;
    }
    // With no handler stored, the message still comes out on stderr in the current message
    // pattern.
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

// Holds the engine's late-start warnings back while its libraries load and it starts; every other
// message goes where it went before.
class LateStartWarningFilter final
{
    // A copy would run the destructor twice, and the second run would install the null left by the
    // first, dropping the program's own handler.
    Q_DISABLE_COPY_MOVE(LateStartWarningFilter)

public:
    LateStartWarningFilter() { s_forwardedHandler = qInstallMessageHandler(withoutLateStartWarnings); }
    ~LateStartWarningFilter()
    {
        // The old handler goes back before the pointer is cleared, so a message still passing
        // through the filter has somewhere to go.
        qInstallMessageHandler(s_forwardedHandler);
        s_forwardedHandler = nullptr;
    }
};

} // namespace

WebPreviewLoader::WebPreviewLoader(QStringList modulePaths)
    : m_modulePaths(std::move(modulePaths))
{
}

// The library stays loaded: the engine's threads and its exit handlers outlive any one view.
WebPreviewLoader::~WebPreviewLoader() = default;

QStringList WebPreviewLoader::defaultModulePaths()
{
    // The directory beside the program comes first and wins over the install directory. The latter
    // is resolved against the program's directory: were it "../lib", a program in /opt/a/bin would
    // look in /opt/a/lib.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString name = QString::fromLatin1(WebPreviewModule::fileName);
    return {
        programDir.filePath(name),
        QDir::cleanPath(programDir.filePath(QString::fromLatin1(MOPSEL_WEB_MODULE_INSTALL_DIR)
                                            + u'/' + name)),
    };
}

const QStringList &WebPreviewLoader::lateStartWarnings()
{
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

QWidget *WebPreviewLoader::makeView(const QString &urlString, WebViewBindings bindings,
                                    QWidget *parent)
{
    // bindings is moved from only on paths that return, so after a failed load it is still whole
    // for the isLoading call below.
    if (!m_tried) {
        // The module's load and the engine's start, which the first page sets off.
        QElapsedTimer clock;
        clock.start();
        // Lives to the end of this block, covering the first view as well as the load, and is gone
        // before a failure label is made.
        LateStartWarningFilter filter;
        if (load()) {
            const qint64 loadedNs = clock.nsecsElapsed();
            QWidget *view = m_interface->makeView(urlString, std::move(bindings), parent);
            // Both times come from one clock: 120 ms at the load and 450 ms after the view give
            // 120 and 330.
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
    if (m_tried)
        return m_interface != nullptr;
    // Set before the first attempt, so a failure is remembered too: the paths are not tried again
    // and the warning below is written once.
    m_tried = true;
    QStringList reasons;
    for (const QString &path : std::as_const(m_modulePaths)) {
        if (!QFileInfo(path).isFile()) {
            reasons.append(path + u": not found");
            continue;
        }
        // An absolute file name, so the loader searches no path for it.
        QLibrary library(QFileInfo(path).absoluteFilePath());
        // Has to be set before load(). m_interface points into the library's own memory and would
        // dangle if it were unloaded.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        QFunctionPointer entry = nullptr;
        if (library.load())
            entry = library.resolve(WebPreviewModule::entryPoint);
        // Null after a failed load as well as after a missing entry point; errorString() tells
        // which.
        if (!entry) {
            reasons.append(library.errorString());
            continue;
        }
        const auto *moduleInterface = reinterpret_cast<WebPreviewModuleEntry>(entry)();
        // The version is compared before makeView is read, since another version may lay the
        // struct out differently. A rejected module does not end the search; the next path is
        // tried.
        if (!moduleInterface || moduleInterface->version != WebPreviewModule::version
            || !moduleInterface->makeView) {
            reasons.append(path + u": a module of another version");
            continue;
        }
        m_interface = moduleInterface;
        return true;
    }
    m_failure = reasons.join(u"; ");
    qCWarning(lcUi).noquote() << "web previews are unavailable, the web preview module did not load:"
                              << m_failure;
    return false;
}

QWidget *WebPreviewLoader::failureView(QWidget *parent)
{
    auto *message = new QLabel(L10n::text({ .en = u"Web pages cannot be shown",
                                            .zh = u"無法顯示網頁" }),
                               parent);
    message->setObjectName(QStringLiteral("webPageUnavailable"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    // The colour is resolved against the label itself, so the label has to exist first.
    QPalette colours = message->palette();
    colours.setColor(QPalette::WindowText,
                     DynamicColors::resolved(DynamicColors::secondaryText(), *message));
    message->setPalette(colours);
    return message;
}

} // namespace mopsel
