// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include "App/AppDelegate.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    mopsel::AppDelegate delegate;
    if (!delegate.start())
        return delegate.exitCode();
    return QApplication::exec();
}
