// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QPushButton>

#include "Core/Model/HotkeyCombo.h"

class QKeyEvent;

namespace mopsel {

// The button that records a new combination for one global hot key. Idle it shows the
// combination; clicked, it takes the next key pressed anywhere in the program, accepts it only
// with Ctrl, Alt or Super held, hands it to its owner and goes back to idle. It stores nothing and
// checks nothing against other hot keys: that is the owner's.
//
// While it records, an application event filter takes every key press, release and shortcut
// override, so no widget and no shortcut of the program sees them (Ctrl+Q is recorded, not
// obeyed). Recording ends on a key, on a second click, when the button is hidden (another tab, the
// window closed), when any window of the program closes, and when its window stops being active.
// GUI thread only.
class KeyRecorderView final : public QPushButton
{
    Q_OBJECT

public:
    // The key's first keysym (the key without Shift) for an event, none when it cannot be read.
    using KeyReader = std::function<std::optional<quint32>(const QKeyEvent &)>;

    enum class Outcome {
        keepWaiting, // a modifier alone, or an auto-repeat
        record,
        refuse, // no Ctrl, Alt or Super, or a key without a stored code: the bell
        cancel, // Esc, whatever is held
    };
    struct Decision
    {
        Outcome outcome = Outcome::keepWaiting;
        HotkeyCombo combo;
    };

    // "command, option or control": Ctrl, Alt or Super.
    static constexpr quint32 acceptMask
        = HotkeyCombo::command | HotkeyCombo::option | HotkeyCombo::control;

    KeyRecorderView(HotkeyCombo combo, std::function<void(HotkeyCombo)> onRecord,
                    QWidget *parent = nullptr);
    ~KeyRecorderView() override;

    // The combination shown while idle (the owner's current setting).
    void setCombo(HotkeyCombo combo);
    HotkeyCombo combo() const { return m_combo; }

    // How a key is read; without one (or when it answers none) the key is read from Qt's key.
    void setKeyReader(KeyReader reader) { m_keyReader = std::move(reader); }
    // The refusal sound; the X bell by default.
    void setAlertSound(std::function<void()> sound) { m_alertSound = std::move(sound); }
    // Told true when recording starts and false when it ends, once each.
    void setOnRecordingChanged(std::function<void(bool recording)> handler)
    {
        m_onRecordingChanged = std::move(handler);
    }

    // Ends recording without recording anything; while idle it changes nothing.
    void stopRecording();
    bool isRecording() const { return m_recording; }

    // The stored mask of Qt's modifiers: Ctrl → command, Alt → option, Super → control, Shift →
    // shift. Keypad and AltGr are dropped.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);
    // What a key press does while recording, from its unshifted keysym (none when unreadable).
    static Decision decide(std::optional<quint32> keysym, Qt::KeyboardModifiers modifiers,
                           bool autoRepeat);
    // The unshifted keysym of a Qt key as a US keyboard types it; the reader when the native key
    // code tells nothing (offscreen, or not on X11).
    static std::optional<quint32> keysymOfQtKey(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startRecording();

    void onClicked();
    void handleKeyPress(const QKeyEvent &event);
    void refreshLook();

    HotkeyCombo m_combo;
    std::function<void(HotkeyCombo)> m_onRecord;
    KeyReader m_keyReader;
    std::function<void()> m_alertSound;
    std::function<void(bool)> m_onRecordingChanged;
    bool m_recording = false;
    bool m_filterInstalled = false;
};

} // namespace mopsel
