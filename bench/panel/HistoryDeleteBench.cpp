// SPDX-License-Identifier: GPL-3.0-or-later
// Select All + Delete over a loaded history of 100,000 text items (one in a hundred pinned, so
// the pinned ones leave the history and stay), and the undo of it: all 100,000 items, and the
// newest 10,000. The models are wired as the clipboard store wires them, and a view that counts
// the history at every change of the list stands for the tab rail. Run by hand; the database is
// built once per run in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Model/ContentHasher.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/SearchLookups.h"
#include "common/TextCorpus.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 100000;

struct DeleteWorld
{
    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<HistoryModel> history;
    std::unique_ptr<SearchLookups> lookups;
    std::unique_ptr<SearchModel> search;
    qsizetype counted = 0;
    qsizetype changes = 0;

    DeleteWorld()
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        settings->setMaxHistoryItems(itemCount);
        settings->setRetentionDays(0);
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        std::mt19937 random(11);
        storage->transaction([&] {
            for (int i = 0; i < itemCount; ++i) {
                const QString text = bench::corpusText(random, i);
                const ItemId id = storage->insert(
                    { .type = ItemType::text,
                      .content = text,
                      .preview = text.left(500),
                      .hash = ContentHasher::hash(CapturedContent::text(text)),
                      .createdAt = 1.7e9 + i,
                      .appBundleID = QStringLiteral("org.kde.kate"),
                      .appName = QStringLiteral("Kate") });
                if (i % 100 == 0)
                    storage->updatePinned(id, true);
            }
        });
        history = std::make_unique<HistoryModel>(*storage, *settings);
        search = std::make_unique<SearchModel>();
        HistoryModel *h = history.get();
        SearchModel *s = search.get();
        lookups = std::make_unique<SearchLookups>(*h, *storage, s);
        search->setBackend(lookups.get());
        QObject::connect(h, &HistoryModel::itemsAboutToChange, s,
                         &SearchModel::releaseFilteredCache);
        QObject::connect(h, &HistoryModel::invalidateFiltered, s,
                         &SearchModel::invalidateFiltered);
        QObject::connect(h, &HistoryModel::evictSearchBlob, s, &SearchModel::evictBlob);
        QObject::connect(h, &HistoryModel::itemsChanged, s, [this] {
            ++changes;
            counted = std::count_if(history->items().cbegin(), history->items().cend(),
                                    [](const ClipboardItem &item) { return item.inHistory; });
        });
        history->startLoadingRest();
        history->ensureFullyLoaded();
    }

    // The history view's list as Select All hands it to the delete: the newest `count` items.
    QList<ClipboardItem> newest(qsizetype count) const
    {
        return history->items().mid(0, std::min(count, history->items().size()));
    }
};

DeleteWorld &deleteWorld()
{
    static DeleteWorld w;
    return w;
}

void deleteNewest(benchmark::State &state)
{
    DeleteWorld &w = deleteWorld();
    const qsizetype count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        const QList<ClipboardItem> selected = w.newest(count);
        w.changes = 0;
        state.ResumeTiming();
        w.history->deleteItems(selected, HistoryModel::DeleteScope::history);
        state.PauseTiming();
        state.counters["changes"] = double(w.changes);
        state.counters["left"] = double(w.history->items().size());
        w.history->undoDelete();
        state.ResumeTiming();
    }
}

void undoNewest(benchmark::State &state)
{
    DeleteWorld &w = deleteWorld();
    const qsizetype count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        w.history->deleteItems(w.newest(count), HistoryModel::DeleteScope::history);
        w.changes = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.history->undoDelete());
        state.PauseTiming();
        state.counters["changes"] = double(w.changes);
        state.counters["items"] = double(w.history->items().size());
        state.ResumeTiming();
    }
}

BENCHMARK(deleteNewest)->Name("BM_DeleteNewest")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(undoNewest)->Name("BM_UndoDeleteNewest")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
