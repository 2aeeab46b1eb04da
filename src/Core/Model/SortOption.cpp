// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/SortOption.h"

#include "Core/Localization/L10n.h"

namespace mopsel {

namespace {

// Each sort option is tied in one table to its storage string and its English and Chinese menu
// text; the functions below read it by position, or by scanning when starting from a string.
struct SortOptionEntry
{
    SortOption option;
    QStringView raw;
    L10n::Literal name;
};

// Rows must follow the declaration order of SortOption, since lookups index by enum value:
// oldestFirst is 2 and reads the third row.
constexpr std::array<SortOptionEntry, 4> sortOptionTable = { {
    { SortOption::defaultOrder, u"defaultOrder", { .en = u"Default", .zh = u"預設" } },
    { SortOption::newestFirst, u"newestFirst", { .en = u"Newest First", .zh = u"新到舊" } },
    { SortOption::oldestFirst, u"oldestFirst", { .en = u"Oldest First", .zh = u"舊到新" } },
    { SortOption::byName, u"byName", { .en = u"Name", .zh = u"名稱" } },
} };

} // namespace

QStringView toStorageString(SortOption option)
{
    // Not bounds-checked: the option must be one of the four enumerators.
    return sortOptionTable[size_t(option)].raw;
}

std::optional<SortOption> sortOptionFromStorage(QStringView raw)
{
    for (const SortOptionEntry &e : sortOptionTable) {
        if (e.raw == raw)
            return e.option;
    }
    return std::nullopt;
}

QString displayName(SortOption option)
{
    return L10n::text(sortOptionTable[size_t(option)].name);
}

} // namespace mopsel
