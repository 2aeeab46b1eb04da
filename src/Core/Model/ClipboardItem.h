// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ContentHash.h"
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
    // Fields are ordered by size so that a history of 100,000 items carries no padding; the
    // optional fields hold "none" inside their own room instead of beside it, and the optional
    // texts, mostly none or a source name shared by many items, are a pointer each.
    ItemId id;
    // Seconds since 1970, as stored in items.created_at (REAL): when the item entered, or last
    // returned to the top of, the history.
    double createdAt = 0.0;
    ItemText content;
    ItemText preview;
    // 64 lowercase hexadecimal digits (ContentHasher), or "manual-" and a UUID for new empty
    // text items.
    ContentHash hash;
    OptionalText appBundleID;
    OptionalText appName;
    OptionalText title;
    // JSON object text of a music track's extra data ("storeURL").
    OptionalText mediaMeta;
    OptionalCategoryId categoryID;
    qint64 sortOrder = 0;
    qint64 pinOrder = 0;
    ItemType type = ItemType::text;
    bool pinned = false;
    bool inHistory = true;
    // The stored content and preview hold more than `content` and `preview` (HeldContent): a plain
    // text item holds none of its words. Whatever gives the text away (a paste, a preview, the
    // editor, a drag) reads the whole from the database first, and a shown card what it shows and
    // looks at.
    bool contentIsHead = false;

    bool operator==(const ClipboardItem &) const = default;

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
static_assert(sizeof(mopsel::ClipboardItem) <= 168);
