// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

#include "UI/Shared/BuildInfo.h"

namespace mopsel {

class AppIconProvider;
class AppSettings;
class BackupService;
class ClipboardStore;
class LanguageGeneration;
class SavePanels;
class UpdateService;
class WindowSystem;
class Workspace;

// What the settings window and its pages use of the rest of the program, handed over once by the
// composition root. The references must outlive the window; the pointers may be null (tests),
// and what needs them then does nothing.
struct SettingsServices
{
    AppSettings &settings;
    UpdateService &updates;
    WindowSystem &windowSystem;
    // The data and backup pages' store.
    ClipboardStore *store = nullptr;
    // The data page's folder, shown and revealed; empty for none.
    QString dataFolder {};
    // The backup page's export and restore, bound to the program's storage. A function, because
    // the backup service is made after the settings window at launch; it answers null before
    // then (and in tests without one).
    std::function<BackupService *()> backupService {};
    // The backup page's save, folder and open panels.
    SavePanels *filePanels = nullptr;
    // The data page's "Show in File Manager".
    Workspace *workspace = nullptr;
    // Plays one of the program's sounds by name.
    std::function<void(const QString &name)> playSound {};
    // The Privacy page's application icons.
    AppIconProvider *icons = nullptr;
    // Followed to rebuild the page shown after a change of the interface language.
    LanguageGeneration *languageGeneration = nullptr;
    // The question after a language change: true for "Relaunch Now".
    std::function<bool()> confirmLanguageChange {};
    // Restarts the program.
    std::function<void()> relaunch {};
    // Opens the footer's web site in the browser.
    std::function<void(const QUrl &)> openURL {};
    // The General page's diagnostics export, run by the application.
    std::function<void()> exportDiagnostics {};
    // The footer's link; shown only for an http or https address.
    QString websiteURL = QString::fromUtf8(BuildInfo::websiteURL);
    // The Shortcuts page's key reading: the first keysym of a native key code (the key without
    // Shift); none, or an empty function, reads Qt's key instead.
    std::function<std::optional<quint32>(quint32 nativeScanCode)> unshiftedKeysym {};
    // The refusal sound of the hot-key recorders; empty for the X bell.
    std::function<void()> alertSound {};
    // The Updates page reads the update service's state this often after "Check Now".
    std::chrono::milliseconds updateReadingInterval { 1000 };
};

} // namespace mopsel
