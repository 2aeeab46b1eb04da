// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "App/AppComponents.h"

namespace mopsel {

class AppDelegate;
class AboutWindowController;
class AppSettings;
class BackupService;
class ClipboardStore;
class LaunchPrompts;
class OnboardingWindowController;
class Pasteboard;
class PasteKeyWatcher;
class PasteStackController;
class PasteStackWindow;
class SettingsWindowController;
class StatsWindowController;
class StatusItemController;
struct SettingsServices;

// The shell's own pieces behind the interfaces the start-up frame calls.

// The paste stack and its small window, a view of the controller that shows while it is on.
class PasteStackAdapter final : public PasteStackControl
{
public:
    PasteStackAdapter(ClipboardStore &store, Pasteboard &pasteboard, PasteKeyWatcher *watcher,
                      std::function<void(quint64 windowId)> showOnAllDesktops);
    ~PasteStackAdapter() override;

    bool isActive() const override;
    void activate() override;
    void deactivate() override;
    void collect(const ClipboardItem &item) override;
    void purgeDeletedItems() override;
    void clipboardContentRead() override;

    PasteStackController &controller() { return *m_controller; }

private:
    std::unique_ptr<PasteStackController> m_controller;
    std::unique_ptr<PasteStackWindow> m_window;
};

// The onboarding window behind the delegate's interface. It is made with the delegate, before
// launch, and builds its controller on the first show(), when the settings and the platform
// exist.
class OnboardingWindowAdapter final : public OnboardingWindowControl
{
public:
    explicit OnboardingWindowAdapter(AppDelegate &delegate);
    ~OnboardingWindowAdapter() override;

    void show() override;
    void setOnFinished(std::function<void()> handler) override;

    // Null before the first show().
    OnboardingWindowController *controller() const { return m_controller.get(); }

private:
    AppDelegate &m_delegate;
    std::function<void()> m_onFinished;
    std::unique_ptr<OnboardingWindowController> m_controller;
};

// The statistics window behind the delegate's interface. Made with the delegate, before launch;
// the application icons are looked up through the delegate when a window shows them.
class StatsWindowAdapter final : public StatsWindowControl
{
public:
    explicit StatsWindowAdapter(AppDelegate &delegate);
    ~StatsWindowAdapter() override;

    void show(const QList<ClipboardItem> &items) override;

    StatsWindowController &controller() const { return *m_controller; }

private:
    std::unique_ptr<StatsWindowController> m_controller;
};

// The about window behind the delegate's interface; its link opens through the delegate's
// workspace.
class AboutWindowAdapter final : public AboutWindowControl
{
public:
    explicit AboutWindowAdapter(AppDelegate &delegate);
    ~AboutWindowAdapter() override;

    void show() override;

    AboutWindowController &controller() const { return *m_controller; }

private:
    std::unique_ptr<AboutWindowController> m_controller;
};

// The settings window behind the delegate's interface.
class SettingsWindowAdapter final : public SettingsWindowControl
{
public:
    explicit SettingsWindowAdapter(const SettingsServices &services);
    ~SettingsWindowAdapter() override;

    void show() override;
    void setOnHotkeysChanged(std::function<QStringList()> handler) override;
    void setOnHotkeyRecording(std::function<QStringList(bool recording)> handler) override;

    SettingsWindowController &controller() const { return *m_controller; }

private:
    std::unique_ptr<SettingsWindowController> m_controller;
};

// The tray icon with the status menu, whose entries act through the delegate's menu actions.
class StatusItemAdapter final : public StatusItemControl
{
public:
    explicit StatusItemAdapter(AppDelegate &delegate);
    ~StatusItemAdapter() override;

    void setupStatusItem() override;
    void insertHotkeyWarningMenuItem(const QStringList &failures) override;
    void updatePauseState(bool paused) override;

    StatusItemController &controller() { return *m_controller; }

private:
    std::unique_ptr<StatusItemController> m_controller;
};

// The backup service behind the delegate's 60-second and hourly checks.
class AutoBackupAdapter final : public AutoBackupService
{
public:
    AutoBackupAdapter(AppSettings &settings, Storage &storage);
    ~AutoBackupAdapter() override;

    void autoBackupIfDue() override;
    BackupService *backupService() override { return m_service.get(); }

private:
    std::unique_ptr<BackupService> m_service;
};

// The three alerts two seconds after launch.
class LaunchPromptsAdapter final : public LaunchPromptsControl
{
public:
    explicit LaunchPromptsAdapter(AppDelegate &delegate);
    ~LaunchPromptsAdapter() override;

    void promptIfCrashedLastRun() override;
    void promptHotkeyRegistrationFailure(const QStringList &failures) override;
    void promptIfRestoreInterrupted() override;

private:
    AppDelegate &m_delegate;
    std::unique_ptr<LaunchPrompts> m_prompts;
};

} // namespace mopsel
