// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Hotkeys/HotkeyService.h"

#include <QPointer>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Registers two hot keys from the settings with the desktop layer and turns their presses into
// signals. registerHotkeys() first clears the earlier state, installs the press handler, then
// tries each key through registerOne(), turning a failure into a message for the caller. A press
// travels from the handler through a zero-delay timer to dispatch(), which picks the signal by id.
// Three flags record what is in place, and unregisterHotkeys() and the destructor undo only what
// those flags show.
QString failureMessage(int id, const HotkeyCombo &combo)
{
    const QString shown = combo.displayString();
    if (id == HotkeyService::panelHotkeyID) {
        const QString en
            = u"Panel hotkey \"" + shown + u"\" failed to register (may be taken by another app)";
        const QString zh = u"面板熱鍵「" + shown + u"」註冊失敗（可能被其他 App 占用）";
        return L10n::text({ .en = en, .zh = zh });
    }
    const QString en
        = u"Paste Stack hotkey \"" + shown + u"\" failed to register (may be taken by another app)";
    const QString zh = u"Paste Stack 熱鍵「" + shown + u"」註冊失敗（可能被其他 App 占用）";
    return L10n::text({ .en = en, .zh = zh });
}

} // namespace

HotkeyService::HotkeyService(const AppSettings &settings, GlobalHotkeys &hotkeys, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_hotkeys(hotkeys)
{
}

// The grabs stay (the owner unregisters first), but a press must never reach a dead service.
HotkeyService::~HotkeyService()
{
    // The flag is already false after unregisterHotkeys(), so the handler is then not cleared a
    // second time.
    if (m_handlerInstalled)
        m_hotkeys.setActivatedHandler({});
}

std::optional<KeyChord> HotkeyService::chordFor(const HotkeyCombo &combo)
{
    // Only the key can fail to translate; registerOne() reports that case as keyNotOnKeyboard.
    const std::optional<quint32> keysym = HotkeyCombo::x11Keysym(combo.keyCode);
    if (!keysym)
        return std::nullopt;
    return KeyChord { *keysym, HotkeyCombo::x11Modifiers(combo.modifiers) };
}

QStringList HotkeyService::registerHotkeys()
{
    // Resets all three flags, so a key that fails this time does not still count as registered
    // from an earlier call. The settings are read afresh below.
    unregisterHotkeys();

    // The press arrives inside the desktop's event handling; the callbacks run afterwards, from
    // the event loop, and only while the service exists.
    m_hotkeys.setActivatedHandler([self = QPointer<HotkeyService>(this)](int id) {
        if (!self)
            return;
        // The service is also the timer's context object, so Qt drops the pending call if the
        // service is destroyed before the timer fires.
        QTimer::singleShot(0, self.data(), [self, id] {
            if (self)
                self->dispatch(id);
        });
    });
    // Set before either key is tried: the handler is in place by the first grab and stays even
    // when both registrations fail.
    m_handlerInstalled = true;

    QStringList failures;
    const HotkeyCombo panel = m_settings.panelHotkey();
    // Zero means success; any other status is logged and becomes a message. A failure here does
    // not stop the second key from being tried.
    if (const int status = registerOne(panelHotkeyID, panel)) {
        failures.append(failureMessage(panelHotkeyID, panel));
        qCCritical(lcHotkey).noquote()
            << u"panel hotkey register failed: " + QString::number(status);
    } else {
        m_panelRegistered = true;
    }
    const HotkeyCombo stack = m_settings.stackHotkey();
    if (const int status = registerOne(stackHotkeyID, stack)) {
        failures.append(failureMessage(stackHotkeyID, stack));
        qCCritical(lcHotkey).noquote()
            << u"stack hotkey register failed: " + QString::number(status);
    } else {
        m_stackRegistered = true;
    }
    return failures;
}

// A combination without Ctrl, Alt or Super would swallow its key in every program, so it is
// refused here as well as by the desktop layer.
int HotkeyService::registerOne(int id, const HotkeyCombo &combo)
{
    const std::optional<KeyChord> chord = chordFor(combo);
    if (!chord)
        return GlobalHotkeys::keyNotOnKeyboard;
    // One of the three bits is enough: Ctrl+Shift+V passes, while Shift+V is refused without
    // reaching the desktop layer.
    if (!(chord->modifiers & (KeyChord::controlMask | KeyChord::altMask | KeyChord::superMask)))
        return GlobalHotkeys::notGlobalChord;
    return m_hotkeys.registerHotkey(id, *chord);
}

void HotkeyService::unregisterHotkeys()
{
    // Each flag is cleared with its registration, so a repeated call does nothing.
    if (m_panelRegistered) {
        m_hotkeys.unregisterHotkey(panelHotkeyID);
        m_panelRegistered = false;
    }
    if (m_stackRegistered) {
        m_hotkeys.unregisterHotkey(stackHotkeyID);
        m_stackRegistered = false;
    }
    if (m_handlerInstalled) {
        m_hotkeys.setActivatedHandler({});
        m_handlerInstalled = false;
    }
}

void HotkeyService::dispatch(int id)
{
    // An id other than these two is ignored.
    if (id == panelHotkeyID)
        Q_EMIT triggered();
    else if (id == stackHotkeyID)
        Q_EMIT stackTriggered();
}

} // namespace mopsel
