// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <limits>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemApp.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemText.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/OptionalCategoryId.h"
#include "Core/Model/OptionalText.h"

namespace mopsel {

// One stored card: a row of the items table, as a plain value. Equality and hashing cover all
// fields in declaration order.
//
// What `content` and `preview` hold depends on `type`: text and url items keep the text as copied
// in `content`; rtf and image items keep the absolute path of their attachment file; file items
// keep file-system paths (never URLs) sorted in file-manager order and joined by line feeds.
// A plain text item holds neither its content nor its preview (HeldContent, contentIsHead).
struct ClipboardItem
{
    // Fields are ordered by alignment so that a history of 100,000 items carries no padding; the
    // optional fields hold "none" inside their own room instead of beside it, and the optional
    // texts, mostly none or a source name shared by many items, are a pointer each.
    ItemId id;
    // Seconds since 1970, as stored in items.created_at (REAL): when the item entered, or last
    // returned to the top of, the history.
    double createdAt = 0.0;
    ItemText content;
    ItemText preview;
    // The application it was copied from (appBundleID(), appName()): a pair shared by its items.
    ItemApp app;
    OptionalText title;
    // JSON object text of a music track's extra data ("storeURL").
    OptionalText mediaMeta;
    OptionalCategoryId categoryID;
    // Places within a category and among the pinned items: the program numbers them from 0 down
    // by one per move to the top, and a backup holds them as 32-bit numbers, so 32 bits are kept
    // (a stored value beyond them reads as the nearest one: orderFrom).
    qint32 sortOrder = 0;
    qint32 pinOrder = 0;
    // 64 lowercase hexadecimal digits (ContentHasher), or "manual-" and a UUID for new empty
    // text items. Its 33 bytes need no alignment, so the small fields below share its last word.
    ContentHash hash;
    ItemType type = ItemType::text;
    bool pinned = false;
    bool inHistory = true;
    // The stored content and preview hold more than `content` and `preview` (HeldContent): a plain
    // text item holds none of its words. Whatever gives the text away (a paste, a preview, the
    // editor, a drag) reads the whole from the database first, and a shown card what it shows and
    // looks at.
    bool contentIsHead = false;

    bool operator==(const ClipboardItem &) const = default;

    const OptionalText &appBundleID() const noexcept { return app.bundleID(); }
    const OptionalText &appName() const noexcept { return app.name(); }
    void setAppBundleID(OptionalText bundleID) { app = ItemApp(std::move(bundleID), app.name()); }
    void setAppName(OptionalText name) { app = ItemApp(app.bundleID(), std::move(name)); }

    // The title when present and not empty, else the app name when present (even empty), else
    // the type's label.
    QString displayTitle() const;
    // The image shown: an image item's content, or the single path of a file item whose
    // extension (in lower case) is in imageExtensions().
    std::optional<QString> imagePath() const;
    // The single path of a file item whose extension is in videoExtensions().
    std::optional<QString> videoPath() const;
    // The local files the item stands for: the path of a "file:" URL item, the lines of a file
    // item (empty lines dropped, nothing trimmed); empty for other items.
    QStringList localFilePaths() const;

    // An order as the item holds it.
    static constexpr qint32 orderFrom(qint64 value)
    {
        return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(),
                                          std::numeric_limits<qint32>::max()));
    }

    // The items' ids, in their order.
    static QList<ItemId> idsOf(const QList<ClipboardItem> &items)
    {
        QList<ItemId> ids;
        ids.reserve(items.size());
        for (const ClipboardItem &item : items)
            ids.append(item.id);
        return ids;
    }

    static const QSet<QString> &imageExtensions();
    static const QSet<QString> &videoExtensions();
};

size_t qHash(const ClipboardItem &item, size_t seed = 0) noexcept;

} // namespace mopsel

// Its members are relocatable (Qt's strings, the optional texts over them, the content hash,
// plain values), so lists of items grow, insert and remove by moving memory instead of running
// constructors: loading 100,000 items spent a quarter of its time moving them one by one.
Q_DECLARE_TYPEINFO(mopsel::ClipboardItem, Q_RELOCATABLE_TYPE);

// Every loaded item costs this much in the item list; a new field belongs where it adds no padding.
static_assert(sizeof(mopsel::ClipboardItem) <= 112);
