// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QStringView>

#include "Core/Model/ItemText.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

struct ClipboardItem;

// What the item list holds of a text: nothing of a plain text, the whole of the other types.
// Every item of the history stays in memory while the program runs, and the list's texts were a
// small heap block each beside the database's copy: 100,000 notes held 12 MiB of starts that only
// the few cards shown ever looked at, and those read what they show anyway.
//
// A plain text item therefore holds an empty content and preview, marked contentIsHead whenever
// the stored text is not empty (an empty one, a new note not typed into yet, is held as it is).
// Whatever needs its words reads them from the database: the whole for whatever gives the text
// away (a paste, a copy, a preview, the editor, a drag, a share, the undo of a delete); the whole
// stored preview and the first lookedAtBytes for a shown card (its text, classification and
// counts) and for the paste stack's rows; the search texts for a search.
namespace HeldContent {

// A card's classification, its footer's count and its script look at no more of a text than
// this: enough for a million characters, while a copied log of 200 MiB is not read whole to show
// its card.
inline constexpr qsizetype lookedAtBytes = 3 * (1'000'000 + 2);

// Only plain texts are held empty: links are short and name what their card shows, and the other
// types hold paths (a rich text's preview is the count its card's footer shows).
inline bool isHeldEmpty(ItemType type)
{
    return type == ItemType::text;
}

// The first bytes of `utf8`: all of it when it fits `bound`, else `bound` or a little less, cut
// before a character.
QByteArrayView head(QByteArrayView utf8, qsizetype bound);

// Sets the item's content and preview (by its type) to what the list holds of them, with
// contentIsHead saying whether the stored texts hold more.
void assign(ClipboardItem &item, QByteArrayView content, QByteArrayView preview);
void assign(ClipboardItem &item, QStringView content, QStringView preview);

} // namespace HeldContent
} // namespace mopsel
