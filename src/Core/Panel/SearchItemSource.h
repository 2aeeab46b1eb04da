// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

// The items the search model filters and sorts: the loaded ones, and the load-ahead that takes
// in what a query may find before the history's rest is read. The clipboard store implements it
// over the history model; tests fake it.
//
// Every answer handed to a callback arrives on the search model's thread, later (through the
// event loop) or at once, and never after the search model is gone.
class SearchItemSource
{
public:
    // What a list made before every item is loaded may find among the items not loaded yet.
    struct MatchRequest
    {
        // Lower-cased and folded: those the full-text index serves (three characters or more),
        // and the others.
        QStringList ftsTerms;
        QStringList substringTerms;
        std::optional<ItemType> type;
        // Lower-cased and folded.
        std::optional<QString> app;

        bool operator==(const MatchRequest &) const = default;
    };

    virtual ~SearchItemSource() = default;

    // Every loaded item, newest first; shares the history's list.
    virtual QList<ClipboardItem> items() const = 0;
    // Whether items() holds every item yet (the history's rest is read after launch).
    virtual bool itemsComplete() const = 0;
    // Asks for every item, for a list over the whole history: taken in at once when they are
    // read already, else as soon as they are, without waiting for them; the search model's
    // itemsCompleted() follows once items() is complete.
    virtual void completeItems() = 0;
    // Load-ahead: makes items() hold every item `request` may find (more is harmless), then
    // calls `done`, later: true once they are in, false when they could not be read or are too
    // many to take in ahead of the rest.
    virtual void loadAhead(const MatchRequest &request, std::function<void(bool)> done) = 0;

    // The item with its whole content and preview: read from the database when the item does not
    // hold them (ClipboardItem::contentIsHead); the item as it is, still marked, when that fails.
    virtual ClipboardItem wholeItem(const ClipboardItem &item) = 0;
};

} // namespace mopsel
