// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "Core/Model/HotkeyCombo.h"
#include "UI/Settings/KeyRecorderView.h"

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mopsel {

class AppSettings;
namespace SettingsForm {
class SectionBox;
}

// The Shortcuts tab: a recorder for each global hot key, the refusal of a combination the other
// hot key holds, the warning label, Restore Defaults and the folded list of the panel's own keys.
// A recorded combination is stored at once and both hot keys are registered again through
// `onChanged`, whose failure lines the label shows. GUI thread only.
class HotkeySettingsView final : public QWidget
{
    Q_OBJECT

public:
    enum class Target { panelHotkey, stackHotkey };

    // `onChanged` registers both hot keys again and answers one line per failure, the panel's
    // first. `recordingRelay` is told when a recorder starts (true) and stops (false) taking keys,
    // so the global grabs can step aside; at the end it answers the lines of registering again.
    HotkeySettingsView(AppSettings &settings, std::function<QStringList()> onChanged,
                       std::function<QStringList(bool recording)> recordingRelay = {},
                       QWidget *parent = nullptr);
    ~HotkeySettingsView() override;

    // Refuses `combo` when it is `otherKey`; else stores it into `target`, registers again and
    // shows what failed (or clears the label).
    void assign(HotkeyCombo combo, Target target, HotkeyCombo otherKey);

    void setKeyReader(const KeyRecorderView::KeyReader &reader);
    void setAlertSound(const std::function<void()> &sound);

    KeyRecorderView *panelRecorder() const { return m_panelRecorder; }
    KeyRecorderView *stackRecorder() const { return m_stackRecorder; }
    // The warning row; null while there is no message.
    QWidget *messageRow() const { return m_messageRow; }
    QPushButton *restoreButton() const { return m_restore; }
    QToolButton *inPanelToggle() const { return m_inPanelToggle; }
    QWidget *inPanelRows() const { return m_inPanelRows; }

private:
    // Both hot keys back to Ctrl+Alt+V and Ctrl+Alt+C, registered again; no conflict test.
    void restoreDefaults();
    // The refusal of a combination the other hot key holds, in the interface language.
    static QString conflictText(const HotkeyCombo &combo);
    // One reference row: the keys in the monospaced font, the description in the secondary style.
    static QWidget *shortcutRow(const QString &keys, const QString &description);

    void setConflictMessage(std::optional<QString> message);
    void showFailures(const QStringList &failures);
    void recordingChanged(bool recording);

    AppSettings &m_settings;
    std::function<QStringList()> m_onChanged;
    std::function<QStringList(bool)> m_recordingRelay;
    std::optional<QString> m_conflictMessage;
    KeyRecorderView *m_panelRecorder = nullptr;
    KeyRecorderView *m_stackRecorder = nullptr;
    SettingsForm::SectionBox *m_globalSection = nullptr;
    QVBoxLayout *m_messageHolder = nullptr;
    QWidget *m_messageRow = nullptr;
    QPushButton *m_restore = nullptr;
    QToolButton *m_inPanelToggle = nullptr;
    QWidget *m_inPanelRows = nullptr;
};

} // namespace mopsel
