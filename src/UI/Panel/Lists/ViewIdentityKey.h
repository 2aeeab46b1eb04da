// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Model/ViewMode.h"

namespace mopsel {

class SearchModel;

// Names what a card list shows: the view, the type filter and the sort, as "scope|type|sort"
// ("history|all|defaultOrder", "cat-12|image|newestFirst"). Every card list returns to its start
// when it changes. The search text is deliberately not part of it: typing keeps the list's place.
namespace ViewIdentityKey {

QString of(const ViewMode &mode, std::optional<ItemType> typeFilter, SortOption sort);
QString of(const SearchModel &search);

} // namespace ViewIdentityKey
} // namespace mopsel
