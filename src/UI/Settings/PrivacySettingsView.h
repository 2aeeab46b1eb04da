// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Platform/WindowSystem.h"
#include "UI/Settings/SettingsServices.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace mopsel {

class SwitchButton;

// The Privacy tab: the network and visibility switches, the state of the automatic update
// checks, the confidential and transient switches, and the applications whose copies are never
// recorded, added from the running applications or by identifier. GUI thread only.
class PrivacySettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit PrivacySettingsView(const SettingsServices &services, QWidget *parent = nullptr);

    // The installed application's name; nothing when it is not installed.
    std::optional<QString> appName(const QString &identifier) const;

    SwitchButton *screenSharingSwitch() const { return m_screenSharing; }
    QLabel *screenSharingNote() const { return m_screenSharingNote; }
    QLabel *updateStatus() const { return m_updateStatus; }
    QPushButton *runningAppsButton() const { return m_runningAppsButton; }
    QMenu *runningAppsMenu() const { return m_runningAppsMenu; }
    QLineEdit *identifierField() const { return m_identifierField; }
    // The rows of the excluded list (the empty text when there are none).
    QWidget *excludedList() const { return m_excludedList; }

private:
    // The applications offered in the menu now.
    QList<AppIdentity> runningApps() const;
    // Appends a non-empty identifier that is not in the list yet (letter case counts).
    void addExcluded(const QString &identifier);
    // Removes every occurrence.
    void removeExcluded(const QString &identifier);
    // The identifier field's text without the spaces and tabs at its ends (line breaks stay).
    static QString trimmedIdentifier(const QString &text);

    void showUpdateStatus();
    void showExcludedList();
    void fillRunningAppsMenu();
    void submitField();
    QStringList nameLocales() const;

    SettingsServices m_services;
    SwitchButton *m_screenSharing = nullptr;
    QLabel *m_screenSharingNote = nullptr;
    SwitchButton *m_linkPreviews = nullptr;
    SwitchButton *m_tracking = nullptr;
    SwitchButton *m_confidential = nullptr;
    SwitchButton *m_transient = nullptr;
    QLabel *m_updateStatus = nullptr;
    QWidget *m_excludedList = nullptr;
    QVBoxLayout *m_excludedRows = nullptr;
    QPushButton *m_runningAppsButton = nullptr;
    QMenu *m_runningAppsMenu = nullptr;
    QLineEdit *m_identifierField = nullptr;
};

} // namespace mopsel
