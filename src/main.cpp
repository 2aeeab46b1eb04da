// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "App/AppDelegate.h"

int main(int argc, char *argv[])
{
    // No Qt::AA_ShareOpenGLContexts: it alone makes the application object create a global
    // OpenGL context, which loads the OpenGL driver at launch. The web preview's engine, the one
    // user of shared contexts, is loaded with the first web preview and draws without them.
    QApplication app(argc, argv);
    mopsel::AppDelegate delegate;
    if (!delegate.start())
        return delegate.exitCode();
    return QApplication::exec();
}
