// SPDX-License-Identifier: GPL-3.0-or-later
// The selection's items over a search that keeps 54,000 of 100,000 loaded items, as a paste
// asks for them: one card, a few cards among the shown ones, a selection whose cards left the
// list, and everything. Run by hand.
#include <benchmark/benchmark.h>

#include <QList>

#include "Core/Panel/FilteredItems.h"
#include "Core/Panel/SelectionModel.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 100000;
constexpr int hitCount = 54000;

// Every item of a history of itemCount, and a filtered list that keeps every other one and then
// the rest from the start, hitCount in all.
struct SearchResult
{
    SearchResult()
    {
        items.reserve(itemCount);
        for (int i = 0; i < itemCount; ++i) {
            ClipboardItem item;
            item.id = ItemId { itemCount - i };
            item.content = QStringLiteral("card %1").arg(i);
            items.append(item);
        }
        QList<qsizetype> positions;
        positions.reserve(hitCount);
        for (qsizetype i = 0; i < itemCount && positions.size() < hitCount; i += 2)
            positions.append(i);
        for (qsizetype i = 1; positions.size() < hitCount; i += 2)
            positions.append(i);
        filtered = FilteredItems(items, positions);
    }

    QList<ClipboardItem> items;
    FilteredItems filtered;
};

const SearchResult &result()
{
    static const SearchResult shared;
    return shared;
}

void runSelection(benchmark::State &state, const QList<ItemId> &ids)
{
    SelectionModel selection;
    selection.setFilteredProvider([] { return result().filtered; });
    selection.setSelectedIDs(ids);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<ClipboardItem> items = selection.selectedItems();
        found = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(found);
}

QList<ItemId> idsAt(std::initializer_list<qsizetype> positions)
{
    QList<ItemId> ids;
    for (const qsizetype at : positions)
        ids.append(result().filtered.at(at).id);
    return ids;
}

void BM_SelectedItemsOneCard(benchmark::State &state)
{
    runSelection(state, idsAt({ 0 }));
}

void BM_SelectedItemsThreeShownCards(benchmark::State &state)
{
    runSelection(state, idsAt({ 140, 3, 27 }));
}

// The cursor's card left the list (deleted elsewhere): nothing to find.
void BM_SelectedItemsCardNotInTheList(benchmark::State &state)
{
    runSelection(state, { ItemId { itemCount + 5 } });
}

void BM_SelectedItemsAll(benchmark::State &state)
{
    QList<ItemId> ids;
    ids.reserve(hitCount);
    for (const ClipboardItem &item : result().filtered)
        ids.append(item.id);
    runSelection(state, ids);
}

} // namespace

BENCHMARK(BM_SelectedItemsOneCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectedItemsThreeShownCards)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectedItemsCardNotInTheList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectedItemsAll)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
