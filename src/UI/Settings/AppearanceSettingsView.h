// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;

namespace mopsel {

class AppSettings;
class SwitchButton;

// The Appearance tab: the theme, the panel layout with the mascot row (window layout) or the
// compact-cards row (classic layout), the card style, hover effects and animations. Every control
// writes its setting at once and follows it when it changes elsewhere. GUI thread only.
class AppearanceSettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit AppearanceSettingsView(AppSettings &settings, QWidget *parent = nullptr);

    // Buttons System, Light, Dark with the ids of AppearanceMode.
    QButtonGroup *themeChoice() const { return m_theme; }
    QWidget *themeRow() const { return m_themeRow; }
    QComboBox *layoutPicker() const { return m_layout; }
    QWidget *layoutRow() const { return m_layoutRow; }
    QWidget *mascotRow() const { return m_mascotRow; }
    QWidget *compactRow() const { return m_compactRow; }
    SwitchButton *mascotSwitch() const { return m_mascot; }
    SwitchButton *compactSwitch() const { return m_compact; }
    QComboBox *cardStylePicker() const { return m_cardStyle; }
    SwitchButton *hoverSwitch() const { return m_hover; }
    QWidget *hoverRow() const { return m_hoverRow; }
    SwitchButton *animationsSwitch() const { return m_animations; }
    QLabel *motionNote() const { return m_motionNote; }

private:
    void showValues();

    AppSettings &m_settings;
    QButtonGroup *m_theme = nullptr;
    QWidget *m_themeRow = nullptr;
    QComboBox *m_layout = nullptr;
    QWidget *m_layoutRow = nullptr;
    QWidget *m_mascotRow = nullptr;
    QWidget *m_compactRow = nullptr;
    SwitchButton *m_mascot = nullptr;
    SwitchButton *m_compact = nullptr;
    QComboBox *m_cardStyle = nullptr;
    QWidget *m_cardStyleRow = nullptr;
    SwitchButton *m_hover = nullptr;
    QWidget *m_hoverRow = nullptr;
    SwitchButton *m_animations = nullptr;
    QLabel *m_motionNote = nullptr;
};

} // namespace mopsel
