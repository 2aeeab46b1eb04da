// SPDX-License-Identifier: GPL-3.0-or-later
// The card grid over a 5,000-item history, once the history's load after launch is over: one
// painted frame while the grid scrolls through its 150 warm cards (motion on, so the edge fade
// is painted too), one of twelve cards never painted before, and the item model's update when the
// filtered list changes (a new card at the top, and a different list). loadHandOver: a launch over
// 100,000 items with the grid shown, from the rest's hand-over (held until the grid's first showing
// is over) until it is merged and its search texts are built; counter longest_gui_stall_ms is the
// longest gap of a 5 ms timer on the GUI thread meanwhile, longest_gui_work_ms the most processor
// time the thread spent between two of its turns. Run by hand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "support/FakePasteboard.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 5000;
constexpr int largeItemCount = 100000;

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

struct World
{
    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    NoLinkMetadata links;
    NoMusicArtwork artwork;
    NoTextRecognizer recognizer;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<PanelSession> session;
    Motion motion { [] { return std::optional<bool>(false); } };
    DropGeometry registry;
    std::unique_ptr<CardGrid> grid;

    explicit World(int count)
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        settings->setMaxHistoryItems(count);
        settings->setInterfaceAnimations(true);
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        storage->transaction([&] {
            for (int i = 0; i < count; ++i) {
                const QString text = QStringLiteral("card %1: a line of text to show on a card, "
                                                    "long enough to wrap over a few lines")
                                         .arg(i);
                storage->insert({ .type = ItemType::text,
                                  .content = text,
                                  .preview = text,
                                  .hash = ContentHasher::hash(CapturedContent::text(text)),
                                  .createdAt = 1.7e9 + i,
                                  .appBundleID = QStringLiteral("org.kde.kate"),
                                  .appName = QStringLiteral("Kate") });
            }
        });
    }

    // The store and the grid as a launch makes them: the first stage read, the rest on its way.
    void launch()
    {
        grid.reset();
        session.reset();
        store.reset();
        store = std::make_unique<ClipboardStore>(
            *storage, *settings, pasteboard, workspace, pending,
            ContentServices { .linkMetadata = &links, .musicArtwork = &artwork,
                              .thumbnails = nullptr, .textRecognizer = &recognizer,
                              .memos = nullptr });
        session = std::make_unique<PanelSession>(*store, *settings);
        grid = std::make_unique<CardGrid>(*session,
                                          CardListView::Services { .settings = settings.get(),
                                                                   .motion = &motion,
                                                                   .dropGeometry = &registry,
                                                                   .loaders = {},
                                                                   .linkGeneration = {} });
        grid->resize(798, CardGrid::gridHeight);
        grid->show();
    }

    bool loadOver() const
    {
        return store->history().isFullyLoaded() && !store->search().isBuildingSearchTexts();
    }

    // Until the history's rest is in and its search texts are built.
    void waitForLoad()
    {
        while (!loadOver())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
    }
};

// The longest gap of a 5 ms timer on the GUI thread, less its interval, on the wall clock and in
// the thread's own processor time: on a loaded machine the first also holds the time the thread
// waited for a processor, the second only the work done between two turns of the event loop.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed());
            m_clock.restart();
            const qint64 cpu = threadCpuNs();
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    double longestMs() const
    {
        return std::max(0.0, double(std::max(m_longest, m_clock.nsecsElapsed())) / 1e6 - 5.0);
    }
    double longestCpuMs() const
    {
        return double(std::max(m_longestCpu, threadCpuNs() - m_lastCpu)) / 1e6;
    }

private:
    static qint64 threadCpuNs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestCpu = 0;
};

// Made on first use, gone before the application.
std::unique_ptr<World> smallWorld;
std::unique_ptr<World> largeWorld;

World &world()
{
    if (!smallWorld) {
        smallWorld = std::make_unique<World>(itemCount);
        smallWorld->launch();
        // The figures are of the whole history, as once the load after launch is over: until
        // then the list holds only the first stage's items.
        smallWorld->waitForLoad();
    }
    return *smallWorld;
}

void scrollFrame(benchmark::State &state)
{
    World &w = world();
    CardGrid &grid = *w.grid;
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Warm: every card painted once.
    for (int offset = 0; offset <= grid.maxScrollOffset(); offset += 262) {
        grid.verticalScrollBar()->setValue(offset);
        grid.viewport()->render(&frame);
    }
    const int largest = int(grid.maxScrollOffset());
    int offset = 0;
    for (auto _ : state) {
        offset = (offset + 17) % (largest + 1);
        grid.verticalScrollBar()->setValue(offset);
        frame.fill(Qt::transparent);
        grid.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["cards"] = grid.cardModel().rowCount();
}
BENCHMARK(scrollFrame)->Unit(benchmark::kMillisecond);

// A frame of cards never painted before, as a search brings in: the grid's model set to the
// next twelve items of the history, then the frame painted.
void newCardsFrame(benchmark::State &state)
{
    World &w = world();
    CardGrid &grid = *w.grid;
    const QList<ClipboardItem> &items = w.store->history().items();
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (next + 12 > items.size())
            next = 0;
        grid.cardModel().setItems(items.mid(next, 12));
        grid.doItemsLayout();
        next += 12;
        frame.fill(Qt::transparent);
        state.ResumeTiming();
        grid.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(newCardsFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

// Alternates the model between the filtered list and `other` of it.
template<typename Other>
void modelUpdate(benchmark::State &state, Other other)
{
    World &w = world();
    const QList<ClipboardItem> items = w.store->search().filtered();
    const QList<ClipboardItem> changed = other(items);
    bool flip = false;
    for (auto _ : state) {
        w.grid->cardModel().setItems(flip ? items : changed);
        flip = !flip;
    }
    state.counters["items"] = double(items.size());
    state.counters["history"] = double(w.store->history().items().size());
}

void newCardOnTop(benchmark::State &state)
{
    modelUpdate(state, [](QList<ClipboardItem> items) {
        items.move(int(items.size()) - 1, 0);
        return items;
    });
}
BENCHMARK(newCardOnTop)->Unit(benchmark::kMicrosecond);

void anotherList(benchmark::State &state)
{
    modelUpdate(state, [](const QList<ClipboardItem> &items) { return items.mid(2500); });
}
BENCHMARK(anotherList)->Unit(benchmark::kMicrosecond);

// What the grid does after the history changed: the filtered list read again and applied.
void refreshAfterChange(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        w.store->search().invalidateFiltered();
        w.grid->refresh();
    }
}
BENCHMARK(refreshAfterChange)->Unit(benchmark::kMicrosecond);

void loadHandOver(benchmark::State &state)
{
    if (!largeWorld)
        largeWorld = std::make_unique<World>(largeItemCount);
    World &w = *largeWorld;
    double longest = 0;
    double longestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.grid.reset();
        w.store.reset();
        QApplication::processEvents();
        state.ResumeTiming();
        w.launch();
        // The grid's first showing (its layout, its first frames) belongs to the launch, not to
        // the load: the rest waits until it is over.
        w.store->history().setMergeHeld(true);
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const StallWatch stalls;
        w.store->history().setMergeHeld(false);
        w.waitForLoad();
        longest = std::max(longest, stalls.longestMs());
        longestCpu = std::max(longestCpu, stalls.longestCpuMs());
    }
    state.counters["longest_gui_stall_ms"] = longest;
    state.counters["longest_gui_work_ms"] = longestCpu;
    state.counters["history"] = double(w.store->history().items().size());
}
BENCHMARK(loadHandOver)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    smallWorld.reset();
    largeWorld.reset();
    return 0;
}
