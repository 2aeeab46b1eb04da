// SPDX-License-Identifier: GPL-3.0-or-later
// The storage on a history of 100,000 items: loading it (alone and as the launch's history
// model does), full-text matches, one insert, and opening an existing database. Run by hand; the
// database is built once per run in a temporary folder.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "common/TextCorpus.h"

namespace {

using mopsel::ItemType;
using mopsel::Storage;

constexpr int itemCount = 100000;

// The data folder: a fresh temporary one, or MOPSEL_BENCH_DATA_DIR to keep the database between
// runs (it is filled only when it holds no items yet).
struct Fixture
{
    QTemporaryDir temp;
    QString dir;
    std::unique_ptr<Storage> storage;

    Fixture()
        : dir(qEnvironmentVariableIsSet("MOPSEL_BENCH_DATA_DIR")
                  ? qEnvironmentVariable("MOPSEL_BENCH_DATA_DIR")
                  : temp.path())
    {
        storage = std::make_unique<Storage>(dir);
        if (!storage->fetchAll(1).isEmpty())
            return;
        std::mt19937 random(42);
        storage->transaction([&] {
            for (int i = 0; i < itemCount; ++i) {
                const QString text = mopsel::bench::corpusText(random, i);
                const mopsel::ItemId id
                    = storage->insert({ .type = i % 7 == 0 ? ItemType::url : ItemType::text,
                                        .content = text,
                                        .preview = text.left(500),
                                        .hash = QString::number(i, 16).rightJustified(64, u'0'),
                                        .createdAt = 1.7e9 + i,
                                        .appBundleID = QStringLiteral("org.kde.kate"),
                                        .appName = QStringLiteral("Kate") });
                if (i % 500 == 0)
                    storage->updatePinned(id, true);
            }
        });
        storage->exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void BM_FetchAll(benchmark::State &state)
{
    Storage &storage = *fixture().storage;
    const int limit = int(state.range(0));
    for (auto _ : state) {
        const QList<mopsel::ClipboardItem> items = storage.fetchAll(limit);
        benchmark::DoNotOptimize(items.size());
        state.counters["items"] = double(items.size());
    }
}
BENCHMARK(BM_FetchAll)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The launch's load of the history: the model made over the database, with its limit at the
// largest the settings allow, as the clipboard store makes it.
void BM_LoadHistory(benchmark::State &state)
{
    Fixture &f = fixture();
    QTemporaryDir settingsDir;
    mopsel::AppSettings settings(std::make_unique<QSettings>(
        settingsDir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
    settings.setMaxHistoryItems(itemCount);
    settings.setRetentionDays(0);
    for (auto _ : state) {
        mopsel::HistoryModel history(*f.storage, settings);
        benchmark::DoNotOptimize(history.items().size());
        state.counters["items"] = double(history.items().size());
    }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FtsMatch(benchmark::State &state, const QString &term)
{
    Storage &storage = *fixture().storage;
    for (auto _ : state) {
        const QSet<mopsel::ItemId> ids = storage.ftsMatchIDs({ term });
        benchmark::DoNotOptimize(ids.size());
        state.counters["hits"] = double(ids.size());
    }
}
// A trigram inside common words, one that occurs in a single item ("9ix" is 12345 in base 36),
// Chinese, and ten characters in one item or in most of them.
BENCHMARK_CAPTURE(BM_FtsMatch, threeCharsCommon, QStringLiteral("ist"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FtsMatch, threeCharsRare, QStringLiteral("9ix"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FtsMatch, threeCharsChinese, QStringLiteral("剪贴簿"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FtsMatch, tenChars, QStringLiteral("page/12348"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FtsMatch, tenCharsCommon, QStringLiteral("clipboard "))
    ->Unit(benchmark::kMillisecond);

void BM_Insert(benchmark::State &state)
{
    Storage &storage = *fixture().storage;
    std::mt19937 random(7);
    int index = itemCount;
    for (auto _ : state) {
        const QString text = mopsel::bench::corpusText(random, index);
        benchmark::DoNotOptimize(storage.insert({ .type = ItemType::text,
                                                  .content = text,
                                                  .preview = text,
                                                  .hash = QString::number(index, 16),
                                                  .createdAt = 1.8e9 + index,
                                                  .appBundleID = std::nullopt,
                                                  .appName = std::nullopt }));
        ++index;
    }
}
BENCHMARK(BM_Insert)->Unit(benchmark::kMicrosecond);

void BM_OpenExisting(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        Storage storage(f.dir);
        benchmark::DoNotOptimize(storage.isOpen());
    }
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
