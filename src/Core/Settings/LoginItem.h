// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "Core/Support/Result.h"

namespace mopsel {

// Launch at login as an XDG autostart entry, "mopsel.desktop" in the autostart folder
// ($XDG_CONFIG_HOME/autostart). The entry keeps this name, whatever the installed menu entry is
// called, so that an entry written by an earlier version is still the one switched here. Nothing is remembered here: the file is the state. Created by
// the composition root with the program's own executable; tests give a temporary folder.
class LoginItem final
{
public:
    LoginItem(QString autostartFolder, QString executablePath);

    static QString defaultAutostartFolder();

    QString filePath() const;

    // True when our entry exists and is not switched off (Hidden=true or
    // X-GNOME-Autostart-enabled=false, as desktop settings write them).
    bool isEnabled() const;

    // Writes (atomically) or removes the entry. Removing an absent entry succeeds.
    Result<void, QString> setEnabled(bool enabled);

    // The Exec= value for a program path, quoted as the desktop entry format asks.
    static QString execValue(const QString &executablePath);

private:
    QString m_folder;
    QString m_executablePath;
};

} // namespace mopsel
