// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the web preview module, the shared library the program loads when the first web
// preview opens.
#include "UI/OverlayWindow/WebPreviewView/WebPreviewModule.h"

#include <cstring>

#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include "UI/OverlayWindow/WebPreviewView/WebPreviewView.h"

namespace mopsel {
namespace {

QLoggingCategory::CategoryFilter s_forwardedFilter = nullptr;

// Loaded after the application object exists, the engine finds no shared OpenGL context and
// draws in software; its start-up report of the OpenGL context would then read that missing
// context and crash. The report is informational, so it stays off whatever the logging rules say.
void withoutEngineContextReport(QLoggingCategory *category)
{
    if (s_forwardedFilter)
        s_forwardedFilter(category);
    if (std::strcmp(category->categoryName(), "qt.webenginecontext") == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

void prepareEngine()
{
    static const bool prepared = [] {
        s_forwardedFilter = QLoggingCategory::installFilter(withoutEngineContextReport);
        // The page's view draws its frames with Qt Quick's software renderer: the engine hands
        // over software frames anyway, and an OpenGL scene graph would bring in the OpenGL
        // driver and turn the whole preview window into an OpenGL surface.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(prepared);
}

// While the engine starts, it asks Qt whether OpenGL may be used from several threads, and Qt's
// GLX answer makes a throw-away OpenGL context to read the driver's name: on the GUI thread, it
// loads the OpenGL driver (with Mesa's software driver, LLVM too), 150 to 200 ms of the first
// preview's stall. The answer only places the engine's GPU work on a thread of its own or on the
// GUI thread, and that work draws without OpenGL here (the engine draws in software and loads no
// OpenGL driver at all), so Qt's own switch skips the query for the engine's start. A value the
// user set stays; ours goes once the engine runs, so no program started later inherits it.
class EngineStartWithoutGlQuery final
{
    Q_DISABLE_COPY_MOVE(EngineStartWithoutGlQuery)

public:
    EngineStartWithoutGlQuery()
        : m_ours(!qEnvironmentVariableIsSet(kVariable))
    {
        if (m_ours)
            qputenv(kVariable, "1");
    }
    ~EngineStartWithoutGlQuery()
    {
        if (m_ours)
            qunsetenv(kVariable);
    }

private:
    static constexpr const char *kVariable = "QT_OPENGL_NO_SANITY_CHECK";
    const bool m_ours;
};

QWidget *makeView(const QString &urlString, WebViewBindings bindings, QWidget *parent)
{
    prepareEngine();
    static bool started = false;
    if (started)
        return new WebPreviewView(urlString, std::move(bindings), {}, parent);
    started = true;
    // The first view's profile starts the engine.
    EngineStartWithoutGlQuery withoutGlQuery;
    return new WebPreviewView(urlString, std::move(bindings), {}, parent);
}

constexpr WebPreviewModuleInterface moduleInterface {
    .version = WebPreviewModule::version,
    .makeView = &makeView,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::WebPreviewModuleInterface *mopselWebPreviewModule()
{
    return &mopsel::moduleInterface;
}
