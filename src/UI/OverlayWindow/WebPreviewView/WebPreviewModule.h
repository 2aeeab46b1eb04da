// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"

class QWidget;

namespace mopsel {

// What the web preview module, the one part of the program that links the browser engine, hands
// the program once it is loaded. The program loads the module when the first web preview opens,
// so the engine's libraries (and the OpenGL driver they would bring in) cost nothing at launch.
// The program and the module are built together; the version only catches a stale module left
// beside a newer program.
struct WebPreviewModuleInterface
{
    int version = 0;
    // Makes a live page for a link text, already loading (WebPreviewView).
    QWidget *(*makeView)(const QString &urlString, WebViewBindings bindings, QWidget *parent) =
        nullptr;
};

namespace WebPreviewModule {

inline constexpr int version = 1;
// The module's one exported function: `const WebPreviewModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselWebPreviewModule";
// The module's file name; it lies beside the program in the build tree, and in the installed
// library folder after an install.
inline constexpr const char *fileName = "mopsel-web.so";

} // namespace WebPreviewModule

using WebPreviewModuleEntry = const WebPreviewModuleInterface *(*)();

} // namespace mopsel
