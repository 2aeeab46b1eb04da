// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>

#include "Core/Model/ClipboardItem.h"
#include "UI/Panel/Menus/MenuModel.h"

namespace mopsel {

class ClipboardStore;
class SharingServiceList;

// The menu of a card: paste (also as plain text or in the other Chinese script), copy, preview,
// share, edit, rename, open, save, convert, pin, file into a category, delete. Entries that act
// on the targets take, when chosen, the whole selection if the clicked card is one of two or
// more selected cards, else the clicked card alone; Preview, Edit and Rename act on the clicked
// card. Rebuilt from the card's state each time it opens. GUI thread only.
namespace CardContextMenu {

// The panel's paste: the cards, plain text or not, and a transform of their texts that serves
// this paste only (empty: none).
using PasteHandler = std::function<void(const QList<ClipboardItem> &items, bool plainText,
                                        const std::function<QString(const QString &)> &transform)>;

struct Inputs
{
    // The clicked card's item.
    ClipboardItem item = {};
    // The card's loaders found an ideograph in its first 500 characters.
    bool containsChinese = false;
    // The card's loader found one of its files gone.
    bool fileMissing = false;
    PasteHandler onPaste = {};
    // Absent: no Share entry.
    SharingServiceList *sharing = nullptr;
};

QList<MenuEntry> entries(ClipboardStore &store, const Inputs &inputs);

} // namespace CardContextMenu
} // namespace mopsel
