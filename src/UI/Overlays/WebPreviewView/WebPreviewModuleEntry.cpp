// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the web preview module, the shared library the program loads when the first web
// preview opens.
#include "UI/Overlays/WebPreviewView/WebPreviewModule.h"

#include <cstring>

#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include "UI/Overlays/WebPreviewView/WebPreviewView.h"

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

QWidget *makeView(const QString &urlString, WebViewBindings bindings, QWidget *parent)
{
    prepareEngine();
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
