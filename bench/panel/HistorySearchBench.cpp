// SPDX-License-Identifier: GPL-3.0-or-later
// The history and search models on 100,000 loaded items: the filtered list for an empty, a one-,
// two- and five-character query (cold: the cached list dropped; warm: served from the cache;
// first search: while the worker still builds the search texts, and right after it handed them
// over; and during the history's load after launch, answered from the database before the
// rest is in), the parts of a search over half the history, recording a duplicate and a new
// capture, and an idle retention run. Run by hand; the database is built once per run in a
// temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/SearchLookups.h"
#include "common/SeededHistory.h"
#include "common/StretchProbe.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 100000;

// Besides the common vocabulary: "quartz" puts "quart" and the letter q in about half the items.
const QStringList searchWords = { QStringLiteral("zebra"), QStringLiteral("quartz") };

// The store's item source without its load-ahead: a search during the load takes every item in
// first.
class WithoutReadAhead final : public SearchItemSource
{
public:
    explicit WithoutReadAhead(SearchItemSource &inner)
        : m_inner(inner)
    {
    }
    QList<ClipboardItem> items() const override { return m_inner.items(); }
    bool itemsComplete() const override { return m_inner.itemsComplete(); }
    void completeItems() override { m_inner.completeItems(); }
    void loadAhead(const MatchRequest &, std::function<void(bool)> done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
    }
    ClipboardItem wholeItem(const ClipboardItem &item) override { return m_inner.wholeItem(item); }

private:
    SearchItemSource &m_inner;
};

// One database of 100,000 text items and the two models wired as the clipboard store wires them.
struct World : bench::SeededHistory
{
    std::unique_ptr<WithoutReadAhead> withoutReadAhead;
    int nextNew = 0;

    World()
        : SeededHistory({ .itemCount = itemCount,
                          .seed = 7,
                          .extraWords = searchWords,
                          .pinEvery = 0,
                          .text = {} })
    {
        launch();
        // The whole history, as once the load after launch is over.
        history->ensureFullyLoaded();
    }

    // Without `readAhead`, a search takes the whole rest in instead of reading ahead what it may
    // find.
    void launch(bool readAhead = true)
    {
        SeededHistory::launch([this, readAhead](SearchLookups &store) -> SearchItemSource * {
            withoutReadAhead = std::make_unique<WithoutReadAhead>(store);
            return readAhead ? static_cast<SearchItemSource *>(&store) : withoutReadAhead.get();
        });
    }
};

void waitForSearchTexts(SearchModel &search)
{
    while (search.isBuildingSearchTexts())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Runs the event loop until the search's list is answered (a pending search included).
void waitForFiltered(SearchModel &search)
{
    search.filtered();
    while (!search.hasFilteredCache() || search.isSearchPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        search.filtered();
    }
}

World &world()
{
    static World w;
    static const bool built = [] {
        w.search->startBuildingSearchTexts();
        waitForSearchTexts(*w.search);
        return true;
    }();
    (void)built;
    return w;
}

void filteredList(benchmark::State &state, const QString &query, bool warm, bool firstSearch)
{
    SearchModel &search = *world().search;
    search.setSearchText(query);
    benchmark::DoNotOptimize(search.filtered()); // fills the search texts the query needs
    qsizetype count = 0;
    for (auto _ : state) {
        if (!warm)
            search.invalidateFiltered();
        if (firstSearch)
            search.clearSearchBlobCache();
        const FilteredItems list = search.filtered();
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["results"] = double(count);
}

void BM_FilteredEmptyCold(benchmark::State &s)
{
    filteredList(s, QString(), false, false);
}
void BM_FilteredEmptyWarm(benchmark::State &s)
{
    filteredList(s, QString(), true, false);
}
// The history view when one loaded item has left the history: the list is built item by item.
void BM_FilteredEmptyColdOneOutOfHistory(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    const ItemId id = history.items().at(500).id;
    history.updateItem(id, [](ClipboardItem &item) { item.inHistory = false; });
    filteredList(state, QString(), false, false);
    history.updateItem(id, [](ClipboardItem &item) { item.inHistory = true; });
}
void BM_Filtered2CharCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("ze"), false, false);
}
void BM_Filtered2CharWarm(benchmark::State &s)
{
    filteredList(s, QStringLiteral("ze"), true, false);
}
// The first search after launch: the worker is still building the search texts, so the short
// term goes to the database's copy of them, read on another thread: the time the GUI thread
// spends on the query before the answer comes.
void BM_Filtered2CharFirstSearch(benchmark::State &state)
{
    SearchModel &search = *world().search;
    search.setSearchText(QStringLiteral("ze"));
    qsizetype count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search.clearSearchBlobCache();
        search.startBuildingSearchTexts();
        state.ResumeTiming();
        search.invalidateFiltered();
        count = search.filtered().size();
        state.PauseTiming();
        waitForSearchTexts(search);
        state.ResumeTiming();
    }
    state.counters["results"] = double(count);
}
// The same query from the moment it is made until its cards are there (wall time): the
// database is read on another thread while the worker still builds, and whichever answers
// first fills the list. `longestStretchMs` is the GUI thread's longest time away from its event
// loop meanwhile, `fromTheDatabase` the share of runs the database answered.
void BM_Filtered2CharFirstSearchAnswered(benchmark::State &state)
{
    SearchModel &search = *world().search;
    search.setSearchText(QStringLiteral("ze"));
    qsizetype count = 0;
    double longest = 0;
    int fromTheDatabase = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search.clearSearchBlobCache();
        search.startBuildingSearchTexts();
        state.ResumeTiming();
        {
            bench::StretchProbe probe;
            search.invalidateFiltered();
            waitForFiltered(search);
            longest = std::max(longest, probe.longestMs());
        }
        count = search.filtered().size();
        state.PauseTiming();
        fromTheDatabase += search.isBuildingSearchTexts() ? 1 : 0;
        ++runs;
        waitForSearchTexts(search);
        state.ResumeTiming();
    }
    state.counters["results"] = double(count);
    state.counters["longestStretchMs"] = longest;
    state.counters["fromTheDatabase"] = runs ? double(fromTheDatabase) / runs : 0.0;
}
// The first search once the worker has handed its texts over, as after a launch: nothing of
// the store has been read on this thread before.
void BM_Filtered2CharFirstSearchAfterTheBuild(benchmark::State &state)
{
    SearchModel &search = *world().search;
    search.setSearchText(QStringLiteral("ze"));
    qsizetype count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search.clearSearchBlobCache();
        search.startBuildingSearchTexts();
        waitForSearchTexts(search);
        state.ResumeTiming();
        search.invalidateFiltered();
        count = search.filtered().size();
    }
    state.counters["results"] = double(count);
}
// The first search right after launch, while the rest of the history is still being read: from
// the query to its cards (wall time), the rows it may find read ahead from the database.
// `beforeTheRest` is the share of runs answered before the rest was in, `longestStretchMs` the GUI
// thread's longest time away from its event loop meanwhile. Each run launches the models again;
// the world is left fully loaded.
void firstSearchDuringTheLoad(benchmark::State &state, const QString &query,
                              bool readAhead = true)
{
    World &w = world();
    qsizetype count = 0;
    double longest = 0;
    int beforeTheRest = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.launch(readAhead);
        state.ResumeTiming();
        {
            bench::StretchProbe probe;
            SearchModel &search = *w.search;
            search.setSearchText(query);
            waitForFiltered(search);
            longest = std::max(longest, probe.longestMs());
            count = search.filtered().size();
        }
        state.PauseTiming();
        beforeTheRest += w.history->isFullyLoaded() ? 0 : 1;
        ++runs;
        w.history->ensureFullyLoaded();
        w.search->setSearchText(QString());
        waitForSearchTexts(*w.search);
        state.ResumeTiming();
    }
    state.counters["results"] = double(count);
    state.counters["longestStretchMs"] = longest;
    state.counters["beforeTheRest"] = runs ? double(beforeTheRest) / runs : 0.0;
}
void BM_Filtered2CharDuringTheLoad(benchmark::State &s)
{
    firstSearchDuringTheLoad(s, QStringLiteral("ze"));
}
void BM_Filtered5CharRareDuringTheLoad(benchmark::State &s)
{
    firstSearchDuringTheLoad(s, QStringLiteral("/7777"));
}
void BM_FilteredCommonWordDuringTheLoad(benchmark::State &s)
{
    firstSearchDuringTheLoad(s, QStringLiteral("meeting"));
}
// The rare word when the list takes the whole history in first instead (as before the read
// ahead).
void BM_Filtered5CharRareWaitingForTheRest(benchmark::State &s)
{
    firstSearchDuringTheLoad(s, QStringLiteral("/7777"), false);
}

// The worker's build of every search text after launch (off the GUI thread; wall time), and
// the memory its texts take.
void BM_BuildSearchTexts(benchmark::State &state)
{
    SearchModel &search = *world().search;
    for (auto _ : state) {
        search.startBuildingSearchTexts();
        waitForSearchTexts(search);
    }
    state.counters["textMiB"] = double(search.searchTextByteSize()) / (1024.0 * 1024.0);
}
void BM_Filtered1CharWarm(benchmark::State &s)
{
    filteredList(s, QStringLiteral("q"), true, false);
}
void BM_Filtered1CharCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("q"), false, false);
}
void BM_Filtered1CharCJKCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("會"), false, false);
}
void BM_Filtered2CharCJKCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("剪贴"), false, false);
}
void BM_FilteredNoMatchCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("xq"), false, false);
}
// A word in about every other item: ordering and copying many hits.
void BM_FilteredCommonWordCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("meeting"), false, false);
}
void BM_Filtered5CharCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("quart"), false, false);
}
// A five-character term in a handful of items: the full-text index's own speed.
void BM_Filtered5CharRareCold(benchmark::State &s)
{
    filteredList(s, QStringLiteral("/7777"), false, false);
}
void BM_Filtered5CharWarm(benchmark::State &s)
{
    filteredList(s, QStringLiteral("quart"), true, false);
}

// The parts of a cold search over half the history: the full-text lookup of a five-character
// term alone, and copying the 54,000 matching items into the
// result list alone.
void BM_FtsLookup5Char(benchmark::State &state)
{
    Storage &storage = *world().storage;
    qsizetype count = 0;
    for (auto _ : state)
        count = storage.ftsMatchIDs({ QStringLiteral("quart") }).size();
    state.counters["results"] = double(count);
}
void BM_ResultListOfHalfTheHistory(benchmark::State &state)
{
    const QList<ClipboardItem> all = world().history->items();
    for (auto _ : state) {
        QList<ClipboardItem> list;
        list.reserve(all.size() / 2 + 1);
        for (qsizetype i = 0; i < all.size(); i += 2)
            list.append(all.at(i));
        benchmark::DoNotOptimize(list);
    }
}

// A copy of a loaded item's text, read from the database outside the timing: the list holds none
// of a plain text's words.
CapturedContent copyOf(benchmark::State &state, const ClipboardItem &item)
{
    state.PauseTiming();
    const QByteArray text = world().history->storage().fetchContent(item.id).value_or(QByteArray());
    CapturedContent capture = CapturedContent::text(QString::fromUtf8(text));
    state.ResumeTiming();
    return capture;
}

// The worst duplicate: the oldest loaded item, found at the end of the scan.
void BM_AddDuplicateOfOldest(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    world().search->setSearchText(QString());
    for (auto _ : state) {
        const CapturedContent capture = copyOf(state, history.items().last());
        benchmark::DoNotOptimize(history.add(capture));
    }
}

// The usual duplicate: something copied a moment ago.
void BM_AddDuplicateOfRecent(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    for (auto _ : state) {
        const CapturedContent capture = copyOf(state, history.items().at(1));
        benchmark::DoNotOptimize(history.add(capture));
    }
}

// A new item at the cap: one insert, and the oldest item pruned.
void BM_AddNew(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    for (auto _ : state) {
        const QString text = QStringLiteral("new capture %1").arg(world().nextNew++);
        benchmark::DoNotOptimize(history.add(CapturedContent::text(text)));
    }
    state.counters["items"] = double(history.items().size());
}

// A new capture recorded off the GUI thread, from the hand-over to the item on top (wall time,
// most of it on the worker).
void BM_AddInBackground(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    for (auto _ : state) {
        const QString text = QStringLiteral("background capture %1").arg(world().nextNew++);
        history.addInBackground(CapturedContent::text(text), {}, {});
        while (history.pendingCaptureCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

void BM_ApplyRetentionIdle(benchmark::State &state)
{
    HistoryModel &history = *world().history;
    history.applyRetention(true);
    for (auto _ : state)
        history.applyRetention(true);
}

BENCHMARK(BM_FilteredEmptyCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredEmptyWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredEmptyColdOneOutOfHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered2CharCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered2CharWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered2CharFirstSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Filtered2CharFirstSearchAnswered)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Filtered2CharFirstSearchAfterTheBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Filtered2CharDuringTheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Filtered5CharRareDuringTheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FilteredCommonWordDuringTheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Filtered5CharRareWaitingForTheRest)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildSearchTexts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Filtered1CharCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered1CharWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered1CharCJKCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered2CharCJKCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredNoMatchCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilteredCommonWordCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered5CharCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered5CharRareCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filtered5CharWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtsLookup5Char)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultListOfHalfTheHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDuplicateOfOldest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDuplicateOfRecent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddInBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyRetentionIdle)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
