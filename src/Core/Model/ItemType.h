// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringView>

namespace mopsel {

// The kind of a stored item. Colours, code, JSON and markdown are text items recognised when
// shown, not types of their own.
enum class ItemType : std::uint8_t {
    text,
    rtf,
    image,
    url,
    file,
};

// Every type in declaration order.
inline constexpr std::array<ItemType, 5> allItemTypes = {
    ItemType::text, ItemType::rtf, ItemType::image, ItemType::url, ItemType::file,
};

// The value of items.type: "text", "rtf", "image", "url" or "file".
QStringView toStorageString(ItemType type);
// Exactly the five storage strings, case-sensitively; anything else gives none.
std::optional<ItemType> itemTypeFromStorage(QStringView raw);

// The type's name in the current interface language ("Text", "Rich Text", ...).
QString label(ItemType type);
// The symbol that stands for the type in menus, headers and lists ("doc.text", "textformat",
// "photo", "link", "folder").
QStringView typeSymbol(ItemType type);
// The entry of the category palette that colours the type's header band and badge (6, 4, 2, 1,
// 5).
int typePaletteIndex(ItemType type);

} // namespace mopsel
