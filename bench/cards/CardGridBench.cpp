// SPDX-License-Identifier: GPL-3.0-or-later
// The card grid over a 5,000-item history: one painted frame while the grid scrolls through its
// 150 warm cards (motion on, so the edge fade is painted too), and the item model's update when
// the filtered list changes (a new card at the top, and a different list). Run by hand.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/CardGrid.h"
#include "UI/Panel/CardListModel.h"
#include "UI/Panel/DropGeometry.h"
#include "support/FakePasteboard.h"

namespace {

using namespace mopsel;

constexpr int itemCount = 5000;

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
    Motion motion { [] { return std::optional<bool>(false); } };
    DropGeometry registry;
    std::unique_ptr<CardGrid> grid;

    World()
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        settings->setMaxHistoryItems(itemCount);
        settings->setInterfaceAnimations(true);
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        storage->transaction([&] {
            for (int i = 0; i < itemCount; ++i) {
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
        store = std::make_unique<ClipboardStore>(
            *storage, *settings, pasteboard, workspace, pending,
            ContentServices { .linkMetadata = &links, .musicArtwork = &artwork,
                              .thumbnails = nullptr, .textRecognizer = &recognizer,
                              .memos = nullptr });
        grid = std::make_unique<CardGrid>(
            *store, CardListView::Services { .settings = settings.get(), .motion = &motion,
                                             .dropGeometry = &registry, .loaders = {},
                                             .linkGeneration = {} });
        grid->resize(798, CardGrid::gridHeight);
        grid->show();
        QApplication::processEvents();
    }
};

World &world()
{
    static World w;
    return w;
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
