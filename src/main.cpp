// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "App/AppDelegate.h"

int main(int argc, char *argv[])
{
    // The web preview's engine shares the application's OpenGL contexts; this must be said
    // before the application object exists, though the engine itself starts only with the first
    // web preview.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    mopsel::AppDelegate delegate;
    if (!delegate.start())
        return delegate.exitCode();
    return QApplication::exec();
}
