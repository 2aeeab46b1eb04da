// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/Settings/SettingsServices.h"

class QButtonGroup;
class QComboBox;
class QPushButton;

namespace mopsel {

class SwitchButton;

// The General tab: the interface language with its relaunch question, launch at login, sound
// effects, the paste behaviour, plain text, debug mode and the diagnostics export. Every
// control writes its setting at once and follows it when it changes elsewhere. GUI thread only.
class GeneralSettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(const SettingsServices &services, QWidget *parent = nullptr);

    // What choosing a language does: nothing when it is the language in effect; otherwise the
    // language is switched and stored, and the relaunch question asked.
    void chooseLanguage(L10n::Language language);

    QComboBox *languagePicker() const { return m_language; }
    SwitchButton *launchAtLoginSwitch() const { return m_launchAtLogin; }
    SwitchButton *soundEffectsSwitch() const { return m_soundEffects; }
    QButtonGroup *pasteChoice() const { return m_pasteChoice; }
    SwitchButton *debugModeSwitch() const { return m_debugMode; }
    QPushButton *exportDiagnosticsButton() const { return m_exportDiagnostics; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showLanguageInEffect();
    // Gives the paste choices' circles an edge that stands out on the page's rows.
    void edgeTheChoiceCircles();

    SettingsServices m_services;
    QComboBox *m_language = nullptr;
    SwitchButton *m_launchAtLogin = nullptr;
    SwitchButton *m_soundEffects = nullptr;
    QButtonGroup *m_pasteChoice = nullptr;
    SwitchButton *m_plainText = nullptr;
    SwitchButton *m_debugMode = nullptr;
    QPushButton *m_exportDiagnostics = nullptr;
};

} // namespace mopsel
