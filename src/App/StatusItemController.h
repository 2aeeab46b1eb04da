// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>

#include "App/StatusMenu.h"

namespace mopsel {

class MenuActions;

// The program's permanent presence on the desktop: an icon in the system tray (StatusNotifierItem
// or XEmbed) whose left click shows or hides the panel and whose right click opens the status
// menu. The icon is our own monochrome clipboard, dark on light panels and light on dark ones,
// drawn dimmed while monitoring is paused. Where the desktop has no tray, the icon waits for
// one (Qt embeds it when a tray appears) and a log line says that the hot keys still work.
//
// Created once by the composition root after the main menu, before the hot-key warning; lives
// until the process ends. GUI thread only.
class StatusItemController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusItemController)

public:
    // The menu's sources and the actions are as for StatusMenu; `actions` must outlive this.
    StatusItemController(StatusMenu::Sources sources, MenuActions &actions,
                         QObject *parent = nullptr);
    ~StatusItemController() override;

    // Creates the tray icon with its menu and shows it (running state).
    void setupStatusItem();
    // The menu's warning entry, once, when hot keys failed to register at launch.
    void insertHotkeyWarningMenuItem() { m_menu.insertHotkeyWarning(); }
    // Icon and pause entry for the pause state (connect the store's pausedChanged here).
    void updateStatusIcon(bool paused);
    // Dark panels get the light icon. Call again when the desktop's appearance changes.
    void setDarkPanel(bool dark);

    bool isPaused() const { return m_paused; }
    bool hasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    StatusMenu &statusMenu() { return m_menu; }

    // The icon as drawn, at every size a tray asks for.
    static QIcon icon(bool forDarkPanel, bool paused);
    static QImage iconImage(int size, bool forDarkPanel, bool paused);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void applyIcon();

    MenuActions &m_actions;
    StatusMenu m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_paused = false;
    bool m_darkPanel = false;
};

} // namespace mopsel
