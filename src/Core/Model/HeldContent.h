// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include "Core/Model/ItemText.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

struct ClipboardItem;

// What the item list holds of a text: a bounded start, not what is stored. Every item of the
// history stays in memory while the program runs, so a history of long texts (pages of notes, a
// copied log of 200 MiB) would otherwise keep all of them there, while only the few cards shown
// need more than their start.
//
// The held preview is cut at maxBytes, before a character: a row's first line (the paste stack)
// and a card's first frame should its text not be read. The held content is the whole of a text
// up to maxBytes, else its start (contentIsHead): the held preview itself when the text starts
// with it, so the two share one buffer. Whatever needs more reads it from the database: the whole
// for whatever gives the text away (a paste, a preview, the editor, a drag); the whole stored
// preview and the first lookedAtBytes for a shown card (its text, classification and counts).
namespace HeldContent {

// A first line, and a card's first frame, of about two lines: a shown card reads its whole
// preview anyway, so a longer start would only be held a second time for every card not shown (at
// 100,000 items of a page each, 16 MB more at 256 bytes).
inline constexpr qsizetype maxBytes = 96;
// A card's classification, its footer's count and its script look at no more of a text than
// this: enough for a million characters, while a copied log of 200 MiB is not read whole to show
// its card.
inline constexpr qsizetype lookedAtBytes = 3 * (1'000'000 + 2);

// Only plain texts are cut: links are short, and the other types hold paths (a rich text's
// preview is the count its card's footer shows).
inline bool mayCut(ItemType type)
{
    return type == ItemType::text;
}

// The first bytes of `utf8`: all of it when it fits `bound`, else `bound` or a little less, cut
// before a character.
QByteArrayView head(QByteArrayView utf8, qsizetype bound = maxBytes);

// Sets the item's content and preview (by its type) to what the list holds of them, with
// contentIsHead saying whether the content is cut, and one buffer for both where their held bytes
// are equal.
void assign(ClipboardItem &item, QByteArrayView content, QByteArrayView preview);
void assign(ClipboardItem &item, QStringView content, QStringView preview);

} // namespace HeldContent
} // namespace mopsel
