// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ItemType.h"

#include "Core/Localization/L10n.h"

namespace mopsel {

namespace {

// Holds the fixed facts about each item type in one table, which the functions below read by type,
// or search by storage string when an item is loaded.
struct ItemTypeEntry
{
    ItemType type;
    QStringView raw;
    L10n::Literal label;
    QStringView symbol;
    int paletteIndex;
};

// Rows must stand in the order of the enum's values, because entry() uses the value as an index.
// The raw strings are the stored form, so changing one leaves items already saved under it
// unrecognised.
constexpr std::array<ItemTypeEntry, 5> itemTypeTable = { {
    { ItemType::text, u"text", { .en = u"Text", .zh = u"文字" }, u"doc.text", 6 },
    { ItemType::rtf, u"rtf", { .en = u"Rich Text", .zh = u"格式文字" }, u"textformat", 4 },
    { ItemType::image, u"image", { .en = u"Image", .zh = u"圖片" }, u"photo", 2 },
    { ItemType::url, u"url", { .en = u"Link", .zh = u"連結" }, u"link", 1 },
    { ItemType::file, u"file", { .en = u"File", .zh = u"檔案" }, u"folder", 5 },
} };

const ItemTypeEntry &entry(ItemType type)
{
    return itemTypeTable[size_t(type)];
}

} // namespace

QStringView toStorageString(ItemType type)
{
    return entry(type).raw;
}

std::optional<ItemType> itemTypeFromStorage(QStringView raw)
{
    // The match is exact, including case; an unknown string gives none.
    for (const ItemTypeEntry &e : itemTypeTable) {
        if (e.raw == raw)
            return e.type;
    }
    return std::nullopt;
}

QString label(ItemType type)
{
    return L10n::text(entry(type).label);
}

QStringView typeSymbol(ItemType type)
{
    return entry(type).symbol;
}

int typePaletteIndex(ItemType type)
{
    return entry(type).paletteIndex;
}

} // namespace mopsel
