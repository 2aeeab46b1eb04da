// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include "Core/Model/ItemType.h"

namespace mopsel {

struct ClipboardItem;

// The one definition of an item's search text: the preview, the title and the app name (empty
// when absent), plus the searchable start of the content of text and link items, joined by line
// feeds, lower-cased, with Traditional Chinese folded to Simplified. The database's copy (the
// full-text index and the substring scan) and the search model's own texts are both made here,
// so the two roads of a search cannot disagree on an item, however long.
namespace SearchText {

// A copied log of 100 MB made the database keep the text twice (content and search text, plus
// the index) and took seconds of case folding and script transform: the search text takes this
// many UTF-16 code units of an item's content at most (about a thousand pages of prose).
inline constexpr qsizetype contentLimit = 1'000'000;

// The searchable start of a content: its first contentLimit UTF-16 units, never half a
// surrogate pair.
QStringView searchablePart(QStringView content);
// The same for a content held as UTF-8: the bytes of the characters whose UTF-16 units fit.
QUtf8StringView searchablePart(QUtf8StringView content);

// Lower-cased, then Traditional Chinese folded to Simplified.
QString fold(QStringView text);

// The full search text, the form the database stores.
QString of(const ClipboardItem &item);
// The same for a row not made into an item (a copy being written): its parts as the item would
// hold them, a title or app name it lacks left empty.
struct Parts
{
    ItemType type = ItemType::text;
    QStringView content;
    QStringView preview;
    QStringView title;
    QStringView appName;
};
QString of(const Parts &parts);

// The same words without the content when it equals the preview (short texts): a term holds no
// white space, so it is found in the one exactly when in the other. The search model's form.
QString compact(const ClipboardItem &item);
// compact() appended as UTF-8, without building it as a QString first; `memo`, when given, keeps
// the folded form of short runs of other than ASCII characters for the next items.
using FoldMemo = QHash<QString, QByteArray>;
void appendCompact(QByteArray &utf8, const ClipboardItem &item, FoldMemo *memo = nullptr);

// The search model holds a search text of at most this many bytes (UTF-8) whole, so that the
// searches of ordinary short items never wait for the database, and of a longer one only the
// start, marked as cut: a history of long texts would otherwise keep all of them in memory a
// second time. A term not found in a cut text's start is looked up in the database's copy,
// which a start of any length leaves to most short terms anyway: the start is kept short.
inline constexpr qsizetype heldBytes = 384;
inline constexpr qsizetype cutHeldBytes = 64;
// How many characters of a stored text are read to make the held one: the stored form repeats
// a short text (as the preview and as the content), which the held form holds once.
inline constexpr qsizetype storedHeadCharacters = 2 * heldBytes + 2;

// Appends what the search model holds of a search text whose start (UTF-8) is `head`, `whole`
// when that is all of it: the text without a repeated end when it fits in heldBytes, else its
// first cutHeldBytes, before a character. Returns whether the held text is cut (the text holds
// more than it).
bool appendHeld(QByteArray &utf8, QByteArrayView head, bool whole);

// Whether an item's source application holds the folded `app` of an "app:" term.
bool appHolds(const ClipboardItem &item, QStringView foldedApp);

} // namespace SearchText
} // namespace mopsel
