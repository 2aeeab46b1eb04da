// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringView>

namespace mopsel {

// The order of a panel list; declaration order is the order of the sort menu.
enum class SortOption {
    defaultOrder,
    newestFirst,
    oldestFirst,
    byName,
};

inline constexpr std::array<SortOption, 4> allSortOptions = {
    SortOption::defaultOrder,
    SortOption::newestFirst,
    SortOption::oldestFirst,
    SortOption::byName,
};

// The raw value kept in settings: "defaultOrder", "newestFirst", "oldestFirst", "byName".
QStringView toStorageString(SortOption option);
// Exactly the four raw values, case-sensitively; anything else gives none.
std::optional<SortOption> sortOptionFromStorage(QStringView raw);

// The menu text in the current interface language.
QString displayName(SortOption option);

} // namespace mopsel
