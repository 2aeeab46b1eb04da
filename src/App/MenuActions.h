// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

class ClipboardStore;
class Workspace;

// The commands of the status menu (and of the store's panel menu and the crash prompt, which
// share the diagnostics export). What they reach beyond the store goes through the hooks the
// composition root fills in; an empty hook does nothing (and reads as false).
//
// Created once by the composition root after the store and before the status menu. GUI thread
// only.
class MenuActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuActions)

public:
    struct Hooks
    {
        std::function<bool()> isPanelVisible {};
        std::function<void()> showPanel {};
        std::function<void()> hidePanel {};
        // Shows the panel if hidden and switches it to arrange mode.
        std::function<void()> showArrangeMode {};
        std::function<bool()> isStackActive {};
        std::function<void()> activateStack {};
        std::function<void()> deactivateStack {};
        std::function<bool()> isEmojiVisible {};
        std::function<void(bool visible)> setEmoji {};
        std::function<void()> openSettings {};
        std::function<void()> showAbout {};
        std::function<void(const QList<ClipboardItem> &items)> showStats {};
        std::function<void()> checkForUpdates {};
        // The program's quit request, which runs the quit rules.
        std::function<void()> requestQuit {};
    };

    // Reports the end of one export: the archive's path, or none when it failed (the exporter
    // logs the cause). Call it exactly once, on the GUI thread.
    using ExportFinished = std::function<void(const std::optional<QString> &archivePath)>;
    // Starts one diagnostics export and returns at once.
    using DiagnosticsExporter = std::function<void(ExportFinished finished)>;

    // The store and the workspace must outlive the actions.
    MenuActions(ClipboardStore &store, Workspace &workspace, Hooks hooks,
                QObject *parent = nullptr);
    ~MenuActions() override;

    // Until set, an export request fails at once with the failure toast.
    void setDiagnosticsExporter(DiagnosticsExporter exporter) { m_exporter = std::move(exporter); }

    // Starts the diagnostics export unless one is running (then the request is ignored and
    // logged). Shows the progress and result toasts in the panel and reveals the archive.
    void runDiagnosticsExport();
    bool isExportingDiagnostics() const { return m_exportRunning; }

public Q_SLOTS:
    void togglePanel();
    void openArrangeMode();
    void toggleStack();
    void toggleEmoji();
    void togglePause();
    void openSettings();
    void showAbout();
    void showStats();
    void checkForUpdates();
    void exportDiagnostics();
    // Asks with the number of items that will go; clears on "Clear" (ClearHistoryAlert).
    void clearHistory();
    void quit();

private:
    void finishExport(const std::optional<QString> &archivePath);

    ClipboardStore &m_store;
    Workspace &m_workspace;
    Hooks m_hooks;
    DiagnosticsExporter m_exporter;
    bool m_exportRunning = false;
};

} // namespace mopsel
