// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>
#include <QVariant>
#include <QVariantMap>

class QSettings;

namespace mopsel {

// One global keyboard shortcut, kept in its stored form: a macOS virtual key code and the Carbon
// modifier mask, so that settings files and backups keep their shape. The platform layer turns it
// into an X11 keysym and modifier mask (x11Keysym(), x11Modifiers()). Any pair of 32-bit values is
// a combination; whether one may be registered globally is the recorder's rule, not this type's.
struct HotkeyCombo
{
    quint32 keyCode = 0;
    quint32 modifiers = 0;

    bool operator==(const HotkeyCombo &) const = default;

    // Carbon modifier bits. Shown on Linux as Command → Ctrl, Option → Alt, Control → Super.
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;

    // The defaults the settings store falls back to: Ctrl+Alt+V and Ctrl+Alt+C on Linux (the
    // literal Ctrl+Shift+V and Ctrl+Shift+C are the paste and copy keys of every terminal).
    static HotkeyCombo defaultPanel() { return { 9, command | option }; }
    static HotkeyCombo defaultPasteStack() { return { 8, command | option }; }

    // A combination from its dictionary form {"keyCode": int, "modifiers": int}. None when the
    // value is not a dictionary or either entry is missing or not an integer; each integer is
    // clamped to 0...4294967295. Further entries are ignored.
    static std::optional<HotkeyCombo> fromDictionary(const QVariant &stored);
    // The dictionary form, both values as 64-bit integers.
    QVariantMap toDictionary() const;

    // The dictionary stored under `key`, as fromDictionary() reads it.
    static std::optional<HotkeyCombo> load(const QSettings &settings, const QString &key);
    // Writes the dictionary form under `key`, replacing what was there.
    void save(QSettings &settings, const QString &key) const;

    // As Linux users read it: "Ctrl+Alt+V", modifiers in the order Ctrl, Alt, Shift, Super.
    // Other bits of the mask are not shown.
    QString displayString() const;

    // The key's name ("V", "Space", "F5", "↩", ...); "key" and the code for codes without one.
    static QString keyName(quint32 keyCode);

    // The X11 keysym of a stored key code (XK_ values as plain integers), none for keys that
    // have no place on a PC keyboard.
    static std::optional<quint32> x11Keysym(quint32 keyCode);
    // The stored key code of an X11 keysym, the same table read the other way; none for a
    // keysym no key code stands for (letters are matched in their unshifted, lower-case form).
    static std::optional<quint32> keyCodeForKeysym(quint32 keysym);
    // The X11 modifier mask (ShiftMask 1, ControlMask 4, Mod1Mask 8, Mod4Mask 64) of a Carbon mask.
    static quint32 x11Modifiers(quint32 carbonModifiers);
};

} // namespace mopsel
