// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Model/HotkeyCombo.h"

namespace mopsel {
namespace {

// An invalid QVariant leaves its entry out of the map, so dict(9, QVariant()) holds keyCode alone;
// the missing-entry cases below are built this way. The parameters are QVariant rather than
// numbers so that an int, a double, a boolean or a string reaches fromDictionary() with its own
// type.
QVariantMap dict(const QVariant &keyCode, const QVariant &modifiers)
{
    QVariantMap map;
    if (keyCode.isValid())
        map.insert(QStringLiteral("keyCode"), keyCode);
    if (modifiers.isValid())
        map.insert(QStringLiteral("modifiers"), modifiers);
    return map;
}

// Two kinds of bad input are kept apart. A whole number outside 0 to 4294967295 is clamped to the
// nearer end, while a missing entry or one of the wrong type refuses the whole combination, so a
// half-read hotkey is not returned.
TEST(HotkeyComboFromDictionary, ClampsIntegersAndRefusesEverythingElse)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        std::optional<HotkeyCombo> expected;
    };
    // 8589934592 is 2 to the power 33: its low 32 bits are all zero, so cutting it down would give
    // 0 where clamping gives 4294967295. A double passes when it is whole (9.0 becomes 9) and is
    // refused when it is not (9.5). A boolean is refused although QVariant could convert it to 1.
    const Case cases[] = {
        { "plain", dict(9, 768), HotkeyCombo { 9, 768 } },
        { "negative key code", dict(-5, 768), HotkeyCombo { 0, 768 } },
        { "modifiers above 32 bits", dict(9, qint64(8589934592)), HotkeyCombo { 9, 4294967295u } },
        { "largest unsigned 64-bit", dict(quint64(18446744073709551615ull), 0),
          HotkeyCombo { 4294967295u, 0 } },
        { "whole doubles from JSON", dict(9.0, 2304.0), HotkeyCombo { 9, 2304 } },
        { "extra entries ignored",
          [] {
              // dict() can only make the two known entries, so the third is added to its result
              // here.
              QVariantMap m = dict(8, 256);
              m.insert(QStringLiteral("extra"), QStringLiteral("x"));
              return QVariant(m);
          }(),
          HotkeyCombo { 8, 256 } },
        { "missing modifiers", dict(9, QVariant()), std::nullopt },
        { "missing key code", dict(QVariant(), 768), std::nullopt },
        { "string key code", dict(QStringLiteral("9"), 768), std::nullopt },
        { "fractional", dict(9.5, 768), std::nullopt },
        { "boolean", dict(true, 768), std::nullopt },
        { "string instead of dictionary", QVariant(QStringLiteral("keyCode=9")), std::nullopt },
        { "nothing stored", QVariant(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HotkeyCombo::fromDictionary(c.stored), c.expected);
    }
}

TEST(HotkeyComboSave, RoundTripsThroughTheSettingsFileAndJson)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mopsel.conf"));
    // The three modifiers add up to 4096 + 2048 + 256 = 6400, the number looked for in the file's
    // text below.
    const HotkeyCombo combo { 49,
                              HotkeyCombo::control | HotkeyCombo::option | HotkeyCombo::command };
    {
        // QSettings writes pending changes when it is destroyed, so this block has to end before
        // the file is opened and read as text.
        QSettings settings(path, QSettings::IniFormat);
        combo.save(settings, QStringLiteral("panelHotkey"));
        // The largest key code shows that the value survives as an unsigned number; read back
        // through a signed 32-bit integer it would not.
        HotkeyCombo { 4294967295u, 0 }.save(settings, QStringLiteral("pasteStackHotkey"));
        settings.setValue(QStringLiteral("broken"), QStringLiteral("9"));
        // The older form: the whole dictionary as one serialised value.
        settings.setValue(QStringLiteral("legacy"), combo.toDictionary());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // This pins the layout on disk: a group per hotkey with plain numbers under it, not one
    // serialised value. Only this group is searched for, so the order of the groups does not
    // matter.
    EXPECT_TRUE(text.contains("[panelHotkey]\nkeyCode=49\nmodifiers=6400\n"));
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(HotkeyCombo::load(settings, QStringLiteral("legacy")), combo);
    EXPECT_EQ(HotkeyCombo::load(settings, QStringLiteral("panelHotkey")), combo);
    EXPECT_EQ(HotkeyCombo::load(settings, QStringLiteral("pasteStackHotkey")),
              (HotkeyCombo { 4294967295u, 0 }));
    // A plain value where a combination should be and a key that was never written give the same
    // answer, so a caller cannot tell them apart.
    EXPECT_EQ(HotkeyCombo::load(settings, QStringLiteral("broken")), std::nullopt);
    EXPECT_EQ(HotkeyCombo::load(settings, QStringLiteral("absent")), std::nullopt);

    const QVariantMap dictionary = combo.toDictionary();
    EXPECT_EQ(dictionary.size(), 2);
    // After a trip through JSON the number types are those Qt's parser picks, not those
    // toDictionary() put in, and fromDictionary() has to accept them.
    const QJsonDocument json = QJsonDocument::fromVariant(dictionary);
    EXPECT_EQ(HotkeyCombo::fromDictionary(QJsonDocument::fromJson(json.toJson()).toVariant()),
              combo);
}

TEST(HotkeyComboDisplay, ReadsAsLinuxShortcuts)
{
    struct Case
    {
        const char *name;
        HotkeyCombo combo;
        const char *expected;
    };
    // The modifiers come out in the fixed order Ctrl, Alt, Shift, Super, then the key. 768 is
    // 0x100 + 0x200, hence Ctrl+Shift; of 0x100 | 0x1 | 0x10000 only the first bit has a name. A
    // key without a name shows as "key" and its decimal code.
    const Case cases[] = {
        { "panel default", HotkeyCombo::defaultPanel(), "Ctrl+Alt+V" },
        { "paste stack default", HotkeyCombo::defaultPasteStack(), "Ctrl+Alt+C" },
        { "command shift", { 9, 768 }, "Ctrl+Shift+V" },
        { "every modifier", { 49, 0x100 | 0x200 | 0x800 | 0x1000 }, "Ctrl+Alt+Shift+Super+Space" },
        { "no modifiers", { 0, 0 }, "A" },
        { "other mask bits hidden", { 122, 0x100 | 0x1 | 0x10000 }, "Ctrl+F1" },
        { "grave accent", { 50, 0x800 }, "Alt+`" },
        { "ISO section key has no name", { 10, 0 }, "key10" },
        { "unknown code", { 200, 0 }, "key200" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.combo.displayString(), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(HotkeyCombo::keyName(36), QStringLiteral("↩"));
    EXPECT_EQ(HotkeyCombo::keyName(113), QStringLiteral("F15"));
    EXPECT_EQ(HotkeyCombo::keyName(106), QStringLiteral("key106")) << "F16 has no name";
}

TEST(HotkeyComboX11, TranslatesKeysAndModifiers)
{
    EXPECT_EQ(HotkeyCombo::x11Keysym(9), 0x76u); // XK_v
    EXPECT_EQ(HotkeyCombo::x11Keysym(29), 0x30u); // XK_0
    EXPECT_EQ(HotkeyCombo::x11Keysym(49), 0x20u); // XK_space
    EXPECT_EQ(HotkeyCombo::x11Keysym(36), 0xff0du); // XK_Return
    EXPECT_EQ(HotkeyCombo::x11Keysym(111), 0xffc9u); // XK_F12
    EXPECT_EQ(HotkeyCombo::x11Keysym(90), 0xffd1u); // XK_F20
    EXPECT_EQ(HotkeyCombo::x11Keysym(82), 0xffb0u); // XK_KP_0
    EXPECT_EQ(HotkeyCombo::x11Keysym(55), std::nullopt); // the Command key itself
    EXPECT_EQ(HotkeyCombo::x11Keysym(200), std::nullopt);
    // Every named key reaches X11.
    for (quint32 code = 0; code < 128; ++code) {
        // keyName() falls back to "key" and the number, so that prefix marks the codes without a
        // name, which need not have a keysym.
        if (!HotkeyCombo::keyName(code).startsWith(u"key")) {
            EXPECT_TRUE(HotkeyCombo::x11Keysym(code).has_value()) << code;
        }
    }
    // One table both ways: every key code with a keysym comes back from it.
    for (quint32 code = 0; code < 128; ++code) {
        // This also proves that no two codes below 128 share a keysym: the reverse lookup could
        // return only one of them and the other would fail here.
        if (const std::optional<quint32> keysym = HotkeyCombo::x11Keysym(code)) {
            EXPECT_EQ(HotkeyCombo::keyCodeForKeysym(*keysym), code) << code;
        }
    }
    EXPECT_EQ(HotkeyCombo::keyCodeForKeysym(0x6b), 40u); // XK_k
    EXPECT_EQ(HotkeyCombo::keyCodeForKeysym(0x4b), std::nullopt); // XK_K: never unshifted
    EXPECT_EQ(HotkeyCombo::keyCodeForKeysym(0xffe3), std::nullopt); // XK_Control_L

    // The names cross over on X11: command gives 4 (ControlMask) and control gives 64 (Mod4Mask,
    // shown as Super), while option gives 8 (Mod1Mask) and shift gives 1 (ShiftMask).
    EXPECT_EQ(HotkeyCombo::x11Modifiers(HotkeyCombo::command | HotkeyCombo::option), 4u | 8u);
    EXPECT_EQ(HotkeyCombo::x11Modifiers(HotkeyCombo::shift | HotkeyCombo::control), 1u | 64u);
    // A bit that stands for no known modifier is dropped, not passed on to X11.
    EXPECT_EQ(HotkeyCombo::x11Modifiers(0x1), 0u);
}

} // namespace
} // namespace mopsel
