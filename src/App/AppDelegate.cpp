// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include <QApplication>

#include "Core/Support/Logging.h"

namespace mopsel {

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::start()
{
    QApplication::setOrganizationName(QStringLiteral("Mopsel"));
    QApplication::setApplicationName(QStringLiteral("Mopsel"));
    QApplication::setQuitOnLastWindowClosed(false);
    qCInfo(lcApp) << "Mopsel started";
    return true;
}

} // namespace mopsel
