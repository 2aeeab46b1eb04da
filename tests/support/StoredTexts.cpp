// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/StoredTexts.h"

#include <QHash>
#include <QStringList>

#include "Core/Storage/Storage.h"

namespace mopsel::test {

// Fills in the texts of items marked contentIsHead from the database. The single-item and
// content-only helpers all pass through the list overload, so one place decides what is read.
ClipboardItem withStoredTexts(Storage &storage, const ClipboardItem &item)
{
    return withStoredTexts(storage, QList<ClipboardItem> { item }).first();
}

QList<ClipboardItem> withStoredTexts(Storage &storage, const QList<ClipboardItem> &items)
{
    QList<ItemId> ids;
    for (const ClipboardItem &item : items) {
        if (item.contentIsHead)
            ids.append(item.id);
    }
    const QHash<ItemId, Storage::StoredTexts> stored = storage.fetchStoredTexts(ids);
    // Working on a copy keeps the count and order of the input, which first() in the single-item
    // overload relies on.
    QList<ClipboardItem> whole = items;
    for (ClipboardItem &item : whole) {
        const auto found = stored.constFind(item.id);
        // The flag is checked besides the lookup: an item that isn't a head but shares its id with
        // one would be found too, and must keep its own texts.
        if (!item.contentIsHead || found == stored.cend())
            continue;
        item.content = ItemText::fromUtf8(found->content);
        item.preview = ItemText::fromUtf8(found->preview);
        item.contentIsHead = false;
    }
    return whole;
}

QString storedContent(Storage &storage, const ClipboardItem &item)
{
    return withStoredTexts(storage, item).content;
}

QStringList storedContents(Storage &storage, const QList<ClipboardItem> &items)
{
    QStringList contents;
    for (const ClipboardItem &item : withStoredTexts(storage, items))
        contents.append(item.content);
    return contents;
}

} // namespace mopsel::test
