// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QObject>
#include <QStringList>

#include "Core/Model/HotkeyCombo.h"
#include "Platform/GlobalHotkeys.h"

namespace mopsel {

class AppSettings;

// The program's two system-wide hot keys: the panel hot key (shows or hides the card panel) and
// the paste-stack hot key (starts or stops the paste stack), registered from the settings under
// the ids 1 and 2. Each press is reported from a later turn of the event loop through triggered()
// or stackTriggered(); what a press does is the owner's business.
//
// Created once by the composition root, which registers at launch, hands registerHotkeys() to
// the settings window as its hotkeys-changed callback and calls unregisterHotkeys() before it
// destroys the service (destroying it does not unregister). GUI thread only.
class HotkeyService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HotkeyService)

public:
    // "MPSL": the program's own hot-key signature. The desktop's grabs carry no signature; only
    // the ids below reach the handler.
    static constexpr quint32 hotkeySignature = 0x4D50534C;
    static constexpr int panelHotkeyID = 1;
    static constexpr int stackHotkeyID = 2;

    HotkeyService(const AppSettings &settings, GlobalHotkeys &hotkeys, QObject *parent = nullptr);
    ~HotkeyService() override;

    // Drops both registrations and makes them again from the current settings. Returns one
    // message, in the interface language, for each hot key that could not be registered, the
    // panel's first; empty when both took.
    QStringList registerHotkeys();
    // Removes both registrations and the press handler; safe at any time, any number of times.
    void unregisterHotkeys();

    bool isPanelHotkeyRegistered() const { return m_panelRegistered; }
    bool isStackHotkeyRegistered() const { return m_stackRegistered; }
    bool isHandlerInstalled() const { return m_handlerInstalled; }

    // The desktop's form of a stored combination: Command → Ctrl, Option → Alt, Control → Super,
    // Shift → Shift. None when the key has no place on a PC keyboard.
    static std::optional<KeyChord> chordFor(const HotkeyCombo &combo);

Q_SIGNALS:
    // The panel hot key was pressed.
    void triggered();
    // The paste-stack hot key was pressed.
    void stackTriggered();

private:
    int registerOne(int id, const HotkeyCombo &combo);
    void dispatch(int id);

    const AppSettings &m_settings;
    GlobalHotkeys &m_hotkeys;
    bool m_panelRegistered = false;
    bool m_stackRegistered = false;
    bool m_handlerInstalled = false;
};

} // namespace mopsel
