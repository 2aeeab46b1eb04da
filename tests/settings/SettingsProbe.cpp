// SPDX-License-Identifier: GPL-3.0-or-later
// A real start of the logging and settings pieces, wired as the program wires them, in its own
// process so that the environment (MOPSEL_DEBUG, XDG folders, HOME) is the real one.
#include <QCoreApplication>
#include <QSettings>

#include "Core/Settings/AppSettings.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Support/DebugFileLog.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Mopsel"_s);
    QCoreApplication::setApplicationName(u"Mopsel"_s);

    mopsel::DebugFileLog debugLog(mopsel::DebugFileLog::defaultFolder());
    mopsel::Logging::install(&debugLog);
    mopsel::LoginItem loginItem(mopsel::LoginItem::defaultAutostartFolder(),
                                QCoreApplication::applicationFilePath());
    {
        mopsel::AppSettings settings(mopsel::AppSettings::openDefaultStore(), &debugLog,
                                     &loginItem);
        debugLog.cleanupOnLaunch();
        qCInfo(lcApp).noquote() << u"probe started with settings in "_s
                + settings.store().fileName();
        mopsel::Logging::notice(lcApp, u"probe notice"_s);
        qCWarning(lcStorage).noquote() << u"probe warning"_s;
        if (app.arguments().contains(u"--launch-at-login"_s))
            settings.setLaunchAtLogin(true);
    }
    debugLog.flush();
    mopsel::Logging::uninstall();
    return 0;
}
