// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include "Core/Model/ItemText.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

struct ClipboardItem;

// What the item list holds of a text: all of it up to a bound, the head of a longer one. One
// copied log of 200 MiB would otherwise stay in memory for every later session, and be copied
// again by each card, search and preview that reads it.
//
// The head holds at least as many characters as an item's search text takes from its content
// (three bytes at most per UTF-16 unit), so the search over the held items finds what the
// stored search texts find; the card shows far less.
namespace HeldContent {

inline constexpr qsizetype searchCharacters = 1'000'000;
inline constexpr qsizetype maxBytes = 3 * (searchCharacters + 2);

// Only plain texts grow that long: links are short, and the other types hold paths.
inline bool mayCut(ItemType type)
{
    return type == ItemType::text;
}

// The first bytes of `utf8` the list holds: all of it when it fits, else maxBytes or a little
// less, cut before a character.
QByteArrayView head(QByteArrayView utf8);

// Sets the item's content (by its type) to what the list holds of the text, with contentIsHead
// saying whether that is all of it.
void assign(ClipboardItem &item, QByteArrayView utf8);
void assign(ClipboardItem &item, QStringView text);

} // namespace HeldContent
} // namespace mopsel
