// SPDX-License-Identifier: GPL-3.0-or-later
// Select All + Delete over a loaded history of 100,000 text items (one in a hundred pinned, so
// the pinned ones leave the history and stay), and the undo of it: all 100,000 items, and the
// newest 10,000. The texts are short, or (`long`) longer than the search model holds whole. The
// list holds none of either, so the delete reads their texts for the undo. The models are wired as
// the clipboard store wires them, and a view that counts the history at every change of the list
// stands for the tab rail. Each is timed until the database has it (the bulk writer's work
// included); `guiMs` is the part the GUI thread spends in the call. Run by hand; each database is
// built once per run in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include "Core/Model/SearchText.h"
#include "common/SeededHistory.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 100000;

struct DeleteWorld : bench::SeededHistory
{
    qsizetype counted = 0;
    qsizetype changes = 0;

    explicit DeleteWorld(bool longTexts)
        : SeededHistory({ .itemCount = itemCount,
                          .seed = 11,
                          .extraWords = {},
                          .pinEvery = 100,
                          .text = longTexts ? longText : nullptr })
    {
        launch();
        QObject::connect(history.get(), &HistoryModel::itemsChanged, search.get(), [this] {
            ++changes;
            counted = std::count_if(history->items().cbegin(), history->items().cend(),
                                    [](const ClipboardItem &item) { return item.inHistory; });
        });
        history->ensureFullyLoaded();
        while (search->isBuildingSearchTexts())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // Longer than the search model holds whole (SearchText::heldBytes): the delete's undo and the
    // search texts both go to the database's copy.
    static QString longText(const QString &corpus, int)
    {
        QString text = corpus;
        while (text.toUtf8().size() <= SearchText::heldBytes)
            text += u' ' + corpus;
        return text;
    }

    // Until the bulk writer has written everything asked of it.
    void waitForTheWriter() const
    {
        while (!history->bulkWork().isIdle())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // The history view's list as Select All hands it to the delete: the newest `count` items.
    QList<ClipboardItem> newest(qsizetype count) const
    {
        return history->items().mid(0, std::min(count, history->items().size()));
    }
};

DeleteWorld &deleteWorld(const benchmark::State &state)
{
    if (state.range(1) != 0) {
        static DeleteWorld longTexts(true);
        return longTexts;
    }
    static DeleteWorld shortTexts(false);
    return shortTexts;
}

void deleteNewest(benchmark::State &state)
{
    DeleteWorld &w = deleteWorld(state);
    const qsizetype count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        const QList<ClipboardItem> selected = w.newest(count);
        w.changes = 0;
        state.ResumeTiming();
        QElapsedTimer gui;
        gui.start();
        w.history->deleteItems(selected, HistoryModel::DeleteScope::history);
        const qint64 guiMs = gui.elapsed();
        w.waitForTheWriter();
        state.PauseTiming();
        state.counters["guiMs"] = double(guiMs);
        state.counters["changes"] = double(w.changes);
        state.counters["left"] = double(w.history->items().size());
        w.history->undoDelete();
        w.waitForTheWriter();
        state.ResumeTiming();
    }
}

void undoNewest(benchmark::State &state)
{
    DeleteWorld &w = deleteWorld(state);
    const qsizetype count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        w.history->deleteItems(w.newest(count), HistoryModel::DeleteScope::history);
        w.waitForTheWriter();
        w.changes = 0;
        state.ResumeTiming();
        QElapsedTimer gui;
        gui.start();
        benchmark::DoNotOptimize(w.history->undoDelete());
        const qint64 guiMs = gui.elapsed();
        w.waitForTheWriter();
        state.PauseTiming();
        state.counters["guiMs"] = double(guiMs);
        state.counters["changes"] = double(w.changes);
        state.counters["items"] = double(w.history->items().size());
        state.ResumeTiming();
    }
}

BENCHMARK(deleteNewest)
    ->Name("BM_DeleteNewest")
    ->ArgNames({ "items", "long" })
    ->ArgsProduct({ { 10000, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(undoNewest)
    ->Name("BM_UndoDeleteNewest")
    ->ArgNames({ "items", "long" })
    ->ArgsProduct({ { 10000, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
