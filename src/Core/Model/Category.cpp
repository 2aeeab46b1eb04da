// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/Category.h"

#include <algorithm>
#include <utility>

#include <QHashFunctions>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"

namespace mopsel {

namespace {

using Palette = std::array<QStringView, Category::paletteSize>;

// A colour's position is its palette index, and the name tables below follow the same order.
// Entries must be in upper case, because paletteIndex() compares them with an upper-cased input.
constexpr Palette currentPalette = {
    u"#F08E8E", u"#68E7CD", u"#DD90CC", u"#B0DF8C", u"#ADA0F5", u"#EFC96C", u"#68B5F5", u"#FFBCA1",
    u"#2AC4CC", u"#FFB5CE", u"#6AC48C", u"#E5BAFF", u"#B3B454", u"#B9CDFF", u"#E29D56", u"#7ADDFF",
};

// Letter case is free here, since legacyPaletteIndex() ignores it.
constexpr std::array<Palette, Category::legacyPaletteCount> olderPalettes = { {
    { u"#4A90D9", u"#5AC8FA", u"#3EBFB4", u"#50B86C", u"#9ACD32", u"#E5C74C", u"#E5A04C",
      u"#E0784C", u"#E06C75", u"#D6649C", u"#C678DD", u"#7B68EE", u"#5E6AD2", u"#8A8F98",
      u"#A68A6D", u"#607D6B" },
    { u"#7FA9FF", u"#37B9F1", u"#00C3C3", u"#5AC485", u"#92BB58", u"#BFAC36", u"#DC9D39",
      u"#F08D5F", u"#F4877F", u"#F1849F", u"#DF89CC", u"#B896F3", u"#9FA7DA", u"#A5ACB2",
      u"#C1A58F", u"#94B3A5" },
    { u"#AC4C6E", u"#DA933F", u"#4E822C", u"#00BBC6", u"#546BBD", u"#D883C1", u"#AE5528",
      u"#A6AD41", u"#008474", u"#5BABF1", u"#8E57A5", u"#EB827F", u"#8B6D00", u"#52BD84",
      u"#007E9F", u"#A794EF" },
    { u"#85204A", u"#AB6900", u"#2B5B00", u"#008B94", u"#314398", u"#AD5697", u"#803100",
      u"#7C8100", u"#005A4F", u"#217FC8", u"#692E80", u"#BF5353", u"#604A00", u"#009259",
      u"#00566E", u"#7E68C5" },
    { u"#f97316", u"#06b6d4", u"#d946ef", u"#84cc16", u"#ec4899", u"#10b981", u"#6366f1",
      u"#eab308", u"#0ea5e9", u"#ef4444", u"#14b8a6", u"#a855f7", u"#f59e0b", u"#ab4aba",
      u"#22c55e", u"#3b82f6" },
} };

// Tied to the colours by position alone: "Coral" is entry 0, #F08E8E. Reordering one table means
// reordering all three.
constexpr Palette englishNames = {
    u"Coral", u"Mint",    u"Orchid",  u"Sprout", u"Lavender", u"Butter",     u"Sky",   u"Apricot",
    u"Cyan",  u"Blossom", u"Emerald", u"Lilac",  u"Olive",    u"Periwinkle", u"Peach", u"Aqua",
};

constexpr Palette chineseNames = {
    u"珊瑚", u"薄荷", u"洋紫", u"嫩綠", u"薰衣草", u"奶油黃", u"天藍", u"杏",
    u"青",   u"櫻粉", u"翠",   u"淡紫", u"橄欖",   u"霧藍",   u"蜜桃", u"天青",
};

QColor hexOrBlue(QStringView hex)
{
    // A text that cannot be read as a colour falls back to blue, so the callers below always have
    // a colour to work with.
    return Color::fromHex(hex).value_or(Color::blue());
}

QColor withBrightness(const QColor &color, float factor)
{
    // Scales only the HSV value, so 0.8 with factor 0.5 becomes 0.4, and sets full opacity. A grey
    // has hue -1, which fromHsvF accepts, so it stays grey.
    const QColor hsv = color.toHsv();
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), hsv.valueF() * factor, 1.0f);
}

QColor withHue(const QColor &color, float saturation, float brightness)
{
    // An achromatic colour has no hue (-1); it counts as red, hue 0.
    const float hue = std::max(0.0f, color.toHsv().hsvHueF());
    // Only the hue of the input survives; its own saturation and brightness are replaced.
    return QColor::fromHsvF(hue, saturation, brightness, 1.0f);
}

} // namespace

const std::array<QStringView, Category::paletteSize> &Category::palette()
{
    return currentPalette;
}

const std::array<std::array<QStringView, Category::paletteSize>, Category::legacyPaletteCount> &
Category::legacyPalettes()
{
    return olderPalettes;
}

std::optional<int> Category::legacyPaletteIndex(QStringView hex)
{
    // Returns the position inside whichever older palette matches first, without telling which one
    // it was: "#5ac8fa" gives 1.
    for (const Palette &palette : olderPalettes) {
        for (int i = 0; i < paletteSize; ++i) {
            if (palette[size_t(i)].compare(hex, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return std::nullopt;
}

QStringList Category::paletteNames()
{
    // Read by views on the GUI thread only.
    static std::optional<std::pair<L10n::Language, QStringList>> namesCache;
    // Read once, so the cached list and the language it is filed under agree.
    const L10n::Language language = L10n::language();
    // The language is part of the cache, so a switch rebuilds the list at the next call without
    // being told.
    if (namesCache && namesCache->first == language)
        return namesCache->second;

    const Palette &names = language == L10n::Language::en ? englishNames : chineseNames;
    QStringList list;
    list.reserve(paletteSize);
    for (QStringView name : names)
        list.append(name.toString());
    namesCache.emplace(language, list);
    return list;
}

std::optional<int> Category::paletteIndex(QStringView hex)
{
    // Stored colours may be in lower case: "#f08e8e" is raised to "#F08E8E" and found at 0.
    const QString upper = hex.toString().toUpper();
    for (int i = 0; i < paletteSize; ++i) {
        if (currentPalette[size_t(i)] == upper)
            return i;
    }
    return std::nullopt;
}

QColor Category::typeTabColor(QStringView hex, bool light)
{
    // The brightness is cut to 40% for the light appearance and 30% for the dark one.
    return withBrightness(hexOrBlue(hex), light ? 0.4f : 0.3f);
}

DynamicColor Category::typeTabColor(int paletteIndex)
{
    // The index must be 0 to 15; Q_ASSERT checks this in debug builds only.
    Q_ASSERT(paletteIndex >= 0 && paletteIndex < paletteSize);
    const QStringView entry = currentPalette[size_t(paletteIndex)];
    // The dark variant is passed first and the light one second, as in the other dynamic colours
    // below.
    return Color::dynamic(typeTabColor(entry, false), typeTabColor(entry, true));
}

DynamicColor Category::indexTabColor() const
{
    const QColor base = hexOrBlue(colorHex);
    // A colour outside the current palette, including one from an older palette, gets a single
    // shade for both appearances.
    if (!paletteIndex(colorHex))
        return DynamicColor::fixed(withBrightness(base, 0.5f));
    return Color::dynamic(withBrightness(base, 0.5f), withBrightness(base, 0.66f));
}

DynamicColor Category::noteSurfaceColor() const
{
    const QColor base = hexOrBlue(colorHex);
    if (!paletteIndex(colorHex))
        return DynamicColor::fixed(withHue(base, 0.48f, 0.32f));
    // Dark notes get a deep tone with brightness 0.32, light ones a pale tone with brightness
    // 0.95, both in the category's hue.
    return Color::dynamic(withHue(base, 0.48f, 0.32f), withHue(base, 0.32f, 0.95f));
}

size_t qHash(const Category &category, size_t seed) noexcept
{
    // The colour is hashed as written, so two spellings that differ in letter case hash
    // differently although paletteIndex() treats them alike.
    return qHashMulti(seed, category.id.value, category.name, category.colorHex,
                      category.sortOrder);
}

} // namespace mopsel
