// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/ViewIdentityKey.h"

#include "Core/Panel/SearchModel.h"

namespace mopsel::ViewIdentityKey {

// Joins the storage strings of view, type filter and sort, so two list states compare as plain
// text.
QString of(const ViewMode &mode, std::optional<ItemType> typeFilter, SortOption sort)
{
    // No filter becomes a word of its own, so the type part is filled either way.
    const QString type
        = typeFilter ? toStorageString(*typeFilter).toString() : QStringLiteral("all");
    return mode.key() + u'|' + type + u'|' + toStorageString(sort);
}

QString of(const SearchModel &search)
{
    return of(search.viewMode(), search.typeFilter(), search.sortOption());
}

} // namespace mopsel::ViewIdentityKey
