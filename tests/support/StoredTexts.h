// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {
class Storage;
}

namespace mopsel::test {

// The texts of items as their rows store them. The list holds none of a plain text's words
// (HeldContent): a test that looks at them reads them from the database, as the program does.

// The item with the content and preview its row stores, no longer marked contentIsHead; the item
// as it is when it holds its texts, or when its row cannot be read.
ClipboardItem withStoredTexts(Storage &storage, const ClipboardItem &item);
// The same of every item, in one read.
QList<ClipboardItem> withStoredTexts(Storage &storage, const QList<ClipboardItem> &items);
// The item's stored content.
QString storedContent(Storage &storage, const ClipboardItem &item);
// The stored content of every item, in order.
QStringList storedContents(Storage &storage, const QList<ClipboardItem> &items);

} // namespace mopsel::test
