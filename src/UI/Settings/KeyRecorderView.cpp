// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Settings/KeyRecorderView.h"

#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include "Core/Localization/L10n.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Turns a button into a recorder that takes one key combination from the keyboard and hands it to
// a callback. A click starts recording by installing an event filter on the application;
// eventFilter then gives key presses to handleKeyPress, which finds the keysym, asks decide for an
// outcome and acts on it. A waiting outcome leaves recording on, and the others end it through
// stopRecording. The methods share m_recording: the text, the colour, what the filter takes and
// the start and stop reports follow it.
constexpr quint32 escapeKeyCode = 53;
constexpr int minimumLabelWidth = 110;
constexpr int labelInset = 3;

// Keys that only change what other keys do: pressing one alone is not a combination yet.
bool isModifierKeysym(quint32 keysym)
{
    return (keysym >= 0xffe1 && keysym <= 0xffee) // Shift, Control, Caps Lock, Meta, Alt, Super
        || (keysym >= 0xfe01 && keysym <= 0xfe0f) // ISO level shifts and locks (AltGr)
        || keysym == 0xff7e // Mode_switch
        || keysym == 0xff7f; // Num_Lock
}

} // namespace

KeyRecorderView::KeyRecorderView(HotkeyCombo combo, std::function<void(HotkeyCombo)> onRecord,
                                 QWidget *parent)
    : QPushButton(parent)
    , m_combo(combo)
    , m_onRecord(std::move(onRecord))
    , m_alertSound([] { QApplication::beep(); })
{
    setFont(Fonts::monospaced(13, QFont::Medium));
    setMinimumWidth(minimumLabelWidth);
    // Measured after setFont, since the metrics follow the current font. A font height of 17 gives
    // 17 + 2 * 3 + 8 = 31 pixels.
    setMinimumHeight(fontMetrics().height() + 2 * labelInset + 8);
    // Keys belong to the recorder only while it records; idle, Space must not click it by surprise.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, &KeyRecorderView::onClicked);
    refreshLook();
}

KeyRecorderView::~KeyRecorderView()
{
    // A recorder destroyed while recording still reports the stop from here, so whatever its
    // handler captures must be alive at this point, or recording must have been ended earlier.
    stopRecording();
}

void KeyRecorderView::setCombo(HotkeyCombo combo)
{
    // While recording, the prompt stays on the button, and the new combination appears once
    // recording stops.
    m_combo = combo;
    refreshLook();
}

void KeyRecorderView::startRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    // Installed last, it runs before every other application filter (the main menu's keys).
    qApp->installEventFilter(this);
    m_filterInstalled = true;
    refreshLook();
    // Reported last, when the filter is already in place and isRecording() answers true.
    if (m_onRecordingChanged)
        m_onRecordingChanged(true);
}

void KeyRecorderView::stopRecording()
{
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    if (!m_recording)
        return;
    // Cleared before the handler runs, so a handler that leads back here finds the recorder idle
    // and the end is reported once.
    m_recording = false;
    refreshLook();
    if (m_onRecordingChanged)
        m_onRecordingChanged(false);
}

quint32 KeyRecorderView::carbonModifiers(Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Alt gives command | option. Modifiers not tested here add nothing, so the mask may be
    // 0, which decide refuses.
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= HotkeyCombo::command;
    if (modifiers & Qt::ShiftModifier)
        mask |= HotkeyCombo::shift;
    if (modifiers & Qt::AltModifier)
        mask |= HotkeyCombo::option;
    if (modifiers & Qt::MetaModifier)
        mask |= HotkeyCombo::control;
    return mask;
}

KeyRecorderView::Decision KeyRecorderView::decide(std::optional<quint32> keysym,
                                                  Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Tested first: Ctrl going down on the way to Ctrl+Alt+V must neither ring the bell nor end
    // the recording. A key without a keysym passes on and is refused below.
    if (autoRepeat || (keysym && isModifierKeysym(*keysym)))
        return { Outcome::keepWaiting, {} };
    const std::optional<quint32> keyCode
        = keysym ? HotkeyCombo::keyCodeForKeysym(*keysym) : std::nullopt;
    // Compared as a stored key code, not as a keysym, hence after the translation. It comes before
    // the modifier test, so Ctrl+Esc cancels too. A missing code never equals it.
    if (keyCode == escapeKeyCode)
        return { Outcome::cancel, {} };
    const quint32 mask = carbonModifiers(modifiers);
    // Shift is not in acceptMask: Shift+V is refused, while Ctrl+Shift+V passes and keeps Shift,
    // because the whole mask is recorded.
    if (!keyCode || !(mask & acceptMask))
        return { Outcome::refuse, {} };
    return { Outcome::record, HotkeyCombo { *keyCode, mask } };
}

std::optional<quint32> KeyRecorderView::keysymOfQtKey(int key)
{
    // Must come before the printable range below, which would give the capital. Key_V is 21 after
    // Key_A, and 'a' + 21 is 'v'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a');
    // The function keysyms are consecutive: F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return quint32(0xffbe + (key - Qt::Key_F1));
    // The shifted symbols of a US keyboard, back to the key that types them.
    static constexpr std::pair<int, char> shifted[] = {
        { Qt::Key_Exclam, '1' },      { Qt::Key_At, '2' },          { Qt::Key_NumberSign, '3' },
        { Qt::Key_Dollar, '4' },      { Qt::Key_Percent, '5' },     { Qt::Key_AsciiCircum, '6' },
        { Qt::Key_Ampersand, '7' },   { Qt::Key_Asterisk, '8' },    { Qt::Key_ParenLeft, '9' },
        { Qt::Key_ParenRight, '0' },  { Qt::Key_Underscore, '-' },  { Qt::Key_Plus, '=' },
        { Qt::Key_BraceLeft, '[' },   { Qt::Key_BraceRight, ']' },  { Qt::Key_Bar, '\\' },
        { Qt::Key_Colon, ';' },       { Qt::Key_QuoteDbl, '\'' },   { Qt::Key_Less, ',' },
        { Qt::Key_Greater, '.' },     { Qt::Key_Question, '/' },    { Qt::Key_AsciiTilde, '`' },
    };
    // Also has to run before the range test: Key_Exclam lies inside that range and would come back
    // as '!' instead of '1'.
    for (const auto &[shiftedKey, base] : shifted) {
        if (key == shiftedKey)
            return quint32(base);
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return quint32(key);
    // Shift+Tab arrives as Backtab and is led back to Tab. The modifier keys are listed so that
    // decide can recognise them and wait; without an entry, pressing Ctrl alone would count as
    // unreadable and be refused.
    static constexpr std::pair<int, quint32> special[] = {
        { Qt::Key_Escape, 0xff1b },   { Qt::Key_Return, 0xff0d },   { Qt::Key_Enter, 0xff8d },
        { Qt::Key_Tab, 0xff09 },      { Qt::Key_Backtab, 0xff09 },  { Qt::Key_Backspace, 0xff08 },
        { Qt::Key_Delete, 0xffff },   { Qt::Key_Insert, 0xff63 },   { Qt::Key_Help, 0xff63 },
        { Qt::Key_Home, 0xff50 },     { Qt::Key_End, 0xff57 },      { Qt::Key_PageUp, 0xff55 },
        { Qt::Key_PageDown, 0xff56 }, { Qt::Key_Left, 0xff51 },     { Qt::Key_Up, 0xff52 },
        { Qt::Key_Right, 0xff53 },    { Qt::Key_Down, 0xff54 },     { Qt::Key_Shift, 0xffe1 },
        { Qt::Key_Control, 0xffe3 },  { Qt::Key_Meta, 0xffe7 },     { Qt::Key_Alt, 0xffe9 },
        { Qt::Key_Super_L, 0xffeb },  { Qt::Key_Super_R, 0xffec },  { Qt::Key_CapsLock, 0xffe5 },
        { Qt::Key_NumLock, 0xff7f },  { Qt::Key_AltGr, 0xfe03 },    { Qt::Key_Mode_switch, 0xff7e },
    };
    for (const auto &[qtKey, keysym] : special) {
        if (key == qtKey)
            return keysym;
    }
    return std::nullopt;
}

bool KeyRecorderView::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_recording)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut of the program matches the key being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handleKeyPress(*static_cast<QKeyEvent *>(event));
        return true;
    case QEvent::KeyRelease:
        return true;
    case QEvent::Close:
        // The close of a child widget does not count, only that of a window, seen either as a
        // QWidget or as a QWindow. The event is passed on, so the window still closes.
        if ((watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            || watched->isWindowType())
            stopRecording();
        return false;
    case QEvent::WindowDeactivate:
        if (watched == window())
            stopRecording();
        return false;
    default:
        return false;
    }
}

void KeyRecorderView::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    // A change of tab hides the button without closing a window; left installed, the filter would
    // go on swallowing the program's keys.
    stopRecording();
}

void KeyRecorderView::onClicked()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void KeyRecorderView::handleKeyPress(const QKeyEvent &event)
{
    std::optional<quint32> keysym = m_keyReader ? m_keyReader(event) : std::nullopt;
    if (!keysym)
        keysym = keysymOfQtKey(event.key());
    const Decision decision = decide(keysym, event.modifiers(), event.isAutoRepeat());
    // The callbacks below may delete this recorder. The guard then turns null and no member is
    // touched afterwards.
    const QPointer<KeyRecorderView> self(this);
    switch (decision.outcome) {
    case Outcome::keepWaiting:
        return;
    case Outcome::record:
        // Called while still recording, so the owner has dealt with the combination before the
        // stop is reported.
        if (m_onRecord)
            m_onRecord(decision.combo);
        break;
    case Outcome::refuse:
        if (m_alertSound)
            m_alertSound();
        break;
    case Outcome::cancel:
        break;
    }
    if (self)
        stopRecording();
}

void KeyRecorderView::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // The title's colour is the button's own: a change of appearance must reach it too. Set
    // again unchanged, the palette sends no further change.
    if (event->type() == QEvent::PaletteChange)
        refreshLook();
}

void KeyRecorderView::refreshLook()
{
    setText(m_recording ? L10n::text({ .en = u"Press keys…", .zh = u"按下組合鍵…" })
                        : m_combo.displayString());
    // The idle colour is taken from the application's palette, because the button's own may still
    // hold the orange of a recording.
    QPalette p = palette();
    if (m_recording)
        p.setColor(QPalette::ButtonText, SettingsForm::warningOrange());
    else
        p.setColor(QPalette::ButtonText, QApplication::palette(this).color(QPalette::ButtonText));
    setPalette(p);
}

} // namespace mopsel
