// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/HotkeyCombo.h"

#include <cmath>
#include <limits>

#include <QSettings>
#include <QStringList>

namespace mopsel {

namespace {

// Translates shortcuts between the stored key code and modifier mask, the settings file, the text
// shown to the user and the X11 values. Two constant tables drive the key side: the first gives
// names and keysyms, the second only keysyms, so x11Keysym() and keyCodeForKeysym() search both
// while keyName() looks in the first alone. Everything read from storage passes through
// fromDictionary() and its clampedInteger(), whichever form load() finds. A value that cannot be
// read gives no combination rather than a default one.
struct KeyEntry
{
    quint32 keyCode;
    QStringView name;
    quint32 keysym; // X11 keysym
};

// macOS virtual key codes with their names and the X11 keysym of the key in the same place on a
// PC keyboard. Help sits where PC keyboards have Insert.
// clang-format off
constexpr KeyEntry keyTable[] = {
    {0, u"A", 0x61},       {1, u"S", 0x73},      {2, u"D", 0x64},       {3, u"F", 0x66},
    {4, u"H", 0x68},       {5, u"G", 0x67},      {6, u"Z", 0x7a},       {7, u"X", 0x78},
    {8, u"C", 0x63},       {9, u"V", 0x76},      {11, u"B", 0x62},      {12, u"Q", 0x71},
    {13, u"W", 0x77},      {14, u"E", 0x65},     {15, u"R", 0x72},      {16, u"Y", 0x79},
    {17, u"T", 0x74},      {31, u"O", 0x6f},     {32, u"U", 0x75},      {34, u"I", 0x69},
    {35, u"P", 0x70},      {37, u"L", 0x6c},     {38, u"J", 0x6a},      {40, u"K", 0x6b},
    {45, u"N", 0x6e},      {46, u"M", 0x6d},
    {18, u"1", 0x31},      {19, u"2", 0x32},     {20, u"3", 0x33},      {21, u"4", 0x34},
    {23, u"5", 0x35},      {22, u"6", 0x36},     {26, u"7", 0x37},      {28, u"8", 0x38},
    {25, u"9", 0x39},      {29, u"0", 0x30},
    {24, u"=", 0x3d},      {27, u"-", 0x2d},     {30, u"]", 0x5d},      {33, u"[", 0x5b},
    {39, u"'", 0x27},      {41, u";", 0x3b},     {42, u"\\", 0x5c},     {43, u",", 0x2c},
    {44, u"/", 0x2f},      {47, u".", 0x2e},     {50, u"`", 0x60},
    {36, u"↩", 0xff0d},    {48, u"⇥", 0xff09},   {49, u"Space", 0x20},  {51, u"⌫", 0xff08},
    {53, u"⎋", 0xff1b},    {114, u"Help", 0xff63}, {115, u"↖", 0xff50}, {116, u"⇞", 0xff55},
    {117, u"⌦", 0xffff},   {119, u"↘", 0xff57},  {121, u"⇟", 0xff56},   {123, u"←", 0xff51},
    {124, u"→", 0xff53},   {125, u"↓", 0xff54},  {126, u"↑", 0xff52},
    {122, u"F1", 0xffbe},  {120, u"F2", 0xffbf}, {99, u"F3", 0xffc0},   {118, u"F4", 0xffc1},
    {96, u"F5", 0xffc2},   {97, u"F6", 0xffc3},  {98, u"F7", 0xffc4},   {100, u"F8", 0xffc5},
    {101, u"F9", 0xffc6},  {109, u"F10", 0xffc7}, {103, u"F11", 0xffc8}, {111, u"F12", 0xffc9},
    {105, u"F13", 0xffca}, {107, u"F14", 0xffcb}, {113, u"F15", 0xffcc},
};
// clang-format on

// Keys without a name of their own that still have a PC counterpart: F16 to F20 and the keypad.
struct UnnamedKey
{
    // Kept apart from keyTable so that keyName() still gives these keys the "key" form: code 106
    // has a keysym but is shown as "key106".
    quint32 keyCode;
    quint32 keysym;
};
// clang-format off
constexpr UnnamedKey unnamedKeys[] = {
    {106, 0xffcd}, {64, 0xffce},  {79, 0xffcf},  {80, 0xffd0},  {90, 0xffd1}, // F16-F20
    {65, 0xffae},  {67, 0xffaa},  {69, 0xffab},  {71, 0xff9f},  {75, 0xffaf}, // . * + Clear /
    {76, 0xff8d},  {78, 0xffad},  {81, 0xffbd}, // Enter - =
    {82, 0xffb0},  {83, 0xffb1},  {84, 0xffb2},  {85, 0xffb3},  {86, 0xffb4}, // 0-4
    {87, 0xffb5},  {88, 0xffb6},  {89, 0xffb7},  {91, 0xffb8},  {92, 0xffb9}, // 5-9
};
// clang-format on

const KeyEntry *findKey(quint32 keyCode)
{
    // Null is a normal result: any 32-bit key code may be stored, and callers choose their own
    // fallback.
    for (const KeyEntry &entry : keyTable) {
        if (entry.keyCode == keyCode)
            return &entry;
    }
    return nullptr;
}

constexpr quint32 maxValue = std::numeric_limits<quint32>::max();

// An integer entry clamped to 0...4294967295; none when the value is not an integer. Whole doubles
// count, because dictionaries read from JSON carry their numbers as doubles.
std::optional<quint32> clampedInteger(const QVariant &value)
{
    // The switch goes by the stored type and not by convertibility, so that a bool or a string
    // such as "9" is refused, although QVariant could convert either to a number.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qint64 v = value.toLongLong();
        // The comparison is made in 64 bits, before narrowing: -5 becomes 0 and 5000000000 becomes
        // 4294967295, where a plain cast would wrap round to some other key.
        return v < 0 ? 0u : (v > qint64(maxValue) ? maxValue : quint32(v));
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 v = value.toULongLong();
        // Unsigned values need the upper bound only. They have a branch of their own because a
        // large 64-bit one would turn negative as qint64 and be clamped to 0.
        return v > maxValue ? maxValue : quint32(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // 9.0 is accepted as 9, while 9.5, infinity and NaN give none. Whole numbers outside the
        // signed 64-bit range are also refused rather than clamped, so 1e19 gives none but 1e10
        // gives 4294967295.
        const double v = value.toDouble();
        // 2^63: the first double above the 64-bit range.
        if (!std::isfinite(v) || std::trunc(v) != v || v < -9223372036854775808.0
            || v >= 9223372036854775808.0)
            return std::nullopt;
        // The limit is below 2^53, so its conversion to double is exact and the comparison has no
        // rounding error at the edge.
        return v < 0 ? 0u : (v > double(maxValue) ? maxValue : quint32(v));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<HotkeyCombo> HotkeyCombo::fromDictionary(const QVariant &stored)
{
    // Both stay invalid when the map lacks the entry. clampedInteger() then finds no integer type
    // and the whole combination is refused, so a missing entry never reads as 0, which is the key
    // code of "A".
    QVariant keyCode;
    QVariant modifiers;
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        keyCode = map.value(QStringLiteral("keyCode"));
        modifiers = map.value(QStringLiteral("modifiers"));
    } else if (stored.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = stored.toHash();
        keyCode = hash.value(QStringLiteral("keyCode"));
        modifiers = hash.value(QStringLiteral("modifiers"));
    } else {
        return std::nullopt;
    }
    const std::optional<quint32> key = clampedInteger(keyCode);
    const std::optional<quint32> mods = clampedInteger(modifiers);
    if (!key || !mods)
        return std::nullopt;
    return HotkeyCombo { *key, *mods };
}

QVariantMap HotkeyCombo::toDictionary() const
{
    // A signed 64-bit integer holds every quint32 without loss and is one of the types
    // clampedInteger() takes, so the result reads back through fromDictionary() as the same
    // combination.
    return {
        { QStringLiteral("keyCode"), QVariant::fromValue(qint64(keyCode)) },
        { QStringLiteral("modifiers"), QVariant::fromValue(qint64(modifiers)) },
    };
}

// The INI file keeps a combination as a group of its own ([panelHotkey] keyCode=9 modifiers=2304),
// so the file stays readable and editable by hand; a dictionary stored as one serialised value
// is still read.
std::optional<HotkeyCombo> HotkeyCombo::load(const QSettings &settings, const QString &key)
{
    const QString keyCodeKey = key + QStringLiteral("/keyCode");
    const QString modifiersKey = key + QStringLiteral("/modifiers");
    // One entry is enough to choose the group form. A group with only one of the two then gives
    // none, and a serialised value under the same key is not consulted.
    if (settings.contains(keyCodeKey) || settings.contains(modifiersKey)) {
        // A settings file read afresh gives the numbers of the group back as text.
        const auto number = [&settings](const QString &entry) {
            // Only text is converted: "9" becomes the integer 9, and "abc" stays a string that
            // fromDictionary() refuses. A value that still has its own type, such as one set
            // earlier in this run, passes unchanged, so a double of 9.5 is judged by the rules for
            // doubles.
            const QVariant value = settings.value(entry);
            bool ok = false;
            const qlonglong integer = value.toString().toLongLong(&ok);
            return ok && value.typeId() == QMetaType::QString ? QVariant(integer) : value;
        };
        return fromDictionary(QVariantMap {
                { QStringLiteral("keyCode"), number(keyCodeKey) },
                { QStringLiteral("modifiers"), number(modifiersKey) },
        });
    }
    // A key that is not there gives an invalid QVariant, which is no dictionary, so the result is
    // none.
    return fromDictionary(settings.value(key));
}

void HotkeyCombo::save(QSettings &settings, const QString &key) const
{
    // Removes the key together with everything below it, so neither an older serialised value nor
    // stray entries of the group outlive the new pair. It must come before the writes, which it
    // would otherwise delete.
    settings.remove(key);
    settings.setValue(key + QStringLiteral("/keyCode"), qint64(keyCode));
    settings.setValue(key + QStringLiteral("/modifiers"), qint64(modifiers));
}

QString HotkeyCombo::displayString() const
{
    // The order of the tests is the order shown. Modifiers 2304 (0x900 = command + option) with
    // key code 9 give "Ctrl+Alt+V"; with no known bit set, the key name stands alone.
    QStringList parts;
    if (modifiers & command)
        parts.append(QStringLiteral("Ctrl"));
    if (modifiers & option)
        parts.append(QStringLiteral("Alt"));
    if (modifiers & shift)
        parts.append(QStringLiteral("Shift"));
    if (modifiers & control)
        parts.append(QStringLiteral("Super"));
    parts.append(keyName(keyCode));
    return parts.join(u'+');
}

QString HotkeyCombo::keyName(quint32 keyCode)
{
    if (const KeyEntry *entry = findKey(keyCode))
        return entry->name.toString();
    return QStringLiteral("key") + QString::number(keyCode);
}

std::optional<quint32> HotkeyCombo::x11Keysym(quint32 keyCode)
{
    if (const KeyEntry *entry = findKey(keyCode))
        return entry->keysym;
    // Reached only for codes without a name.
    for (const UnnamedKey &key : unnamedKeys) {
        if (key.keyCode == keyCode)
            return key.keysym;
    }
    return std::nullopt;
}

std::optional<quint32> HotkeyCombo::keyCodeForKeysym(quint32 keysym)
{
    // The comparison is exact: 0x76 ("v") finds key code 9, while the upper-case 0x56 finds
    // nothing, so callers must pass the unshifted keysym.
    for (const KeyEntry &entry : keyTable) {
        if (entry.keysym == keysym)
            return entry.keyCode;
    }
    for (const UnnamedKey &key : unnamedKeys) {
        if (key.keysym == keysym)
            return key.keyCode;
    }
    return std::nullopt;
}

quint32 HotkeyCombo::x11Modifiers(quint32 carbonModifiers)
{
    constexpr quint32 shiftMask = 1;
    constexpr quint32 controlMask = 4;
    constexpr quint32 mod1Mask = 8; // Alt
    constexpr quint32 mod4Mask = 64; // Super
    // Built bit by bit because the two masks use different positions: 0x900 becomes 4 + 8 = 12.
    // Bits without a counterpart here are dropped.
    quint32 mask = 0;
    if (carbonModifiers & command)
        mask |= controlMask;
    if (carbonModifiers & option)
        mask |= mod1Mask;
    if (carbonModifiers & shift)
        mask |= shiftMask;
    if (carbonModifiers & control)
        mask |= mod4Mask;
    return mask;
}

} // namespace mopsel
