// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "UI/Settings/SettingsServices.h"

class QLabel;
class QPushButton;

namespace mopsel {

class SwitchButton;

// The Updates tab: the automatic-check switch, the warning of a build without an update feed,
// the time of the last check and "Check Now". After a press the page reads the update service's
// state 15 times, one reading interval apart; each press has its own run of readings, and they
// end with the page. GUI thread only.
class UpdateSettingsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int readingsPerCheck = 15;

    explicit UpdateSettingsView(const SettingsServices &services, QWidget *parent = nullptr);

    // "Never" / "還沒檢查過", or the time in the date locale of the interface language.
    static QString lastCheckDisplay(const std::optional<QDateTime> &lastCheck);

    SwitchButton *automaticSwitch() const { return m_automatic; }
    QWidget *warningRow() const { return m_warning; }
    QLabel *lastCheckedValue() const { return m_lastChecked; }
    QPushButton *checkNowButton() const { return m_checkNow; }
    // How many readings the presses have made so far.
    int readingCount() const { return m_readings; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Copies the service's state into the page (also each time the page comes on screen).
    void readUpdaterState();

    void checkNow();

    SettingsServices m_services;
    std::optional<QDateTime> m_lastCheck;
    bool m_canCheck = true;
    int m_readings = 0;
    SwitchButton *m_automatic = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_lastChecked = nullptr;
    QPushButton *m_checkNow = nullptr;
};

} // namespace mopsel
