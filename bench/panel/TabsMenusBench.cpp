// SPDX-License-Identifier: GPL-3.0-or-later
// The tab rail's count pass over 100,000 loaded items (pinned, filed and in the history in
// several mixes), and building a card's menu for a store with twenty categories: the entries
// alone, and the entries made into a Qt menu. Run by hand.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Menus/CardContextMenu.h"
#include "UI/Panel/Tabs/TabRailView.h"
#include "UI/Shared/SharingServiceList.h"
#include "support/FakePasteboard.h"

namespace {

using namespace mopsel;

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

QList<ClipboardItem> loadedItems()
{
    QList<ClipboardItem> items;
    items.reserve(100000);
    // The divisors 5, 11 and 3 share no factor, so every mix of the three states turns up within
    // 165 items. Item 0 is pinned and filed under category 1 but not in the history; item 33 is
    // all three, under category 14.
    for (int i = 0; i < 100000; ++i) {
        ClipboardItem item;
        item.id = ItemId { i + 1 };
        item.inHistory = i % 5 != 0;
        item.pinned = i % 11 == 0;
        if (i % 3 == 0)
            item.categoryID = CategoryId { 1 + i % 20 };
        items.append(item);
    }
    return items;
}

void railCounts(benchmark::State &state)
{
    const QList<ClipboardItem> items = loadedItems();
    for (auto _ : state) {
        TabRailView::TabCounts counts = TabRailView::tabCounts(items);
        benchmark::DoNotOptimize(counts.history);
    }
    state.counters["items"] = double(items.size());
}
BENCHMARK(railCounts)->Unit(benchmark::kMillisecond);

// Members are destroyed in reverse order, so the store goes before the settings, storage,
// pasteboard and workspace it was built from, and the temporary folder goes last. Keep that order
// when adding a member.
struct World
{
    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    std::unique_ptr<ClipboardStore> store;
    // Every program name resolves to a path and every launch reports success, so the entries do
    // not depend on what is installed and nothing is started.
    SharingServiceList sharing { [](const QString &name) -> QString {
                                    return QStringLiteral("/usr/bin/") + name;
                                },
                                 [](const QString &, const QStringList &) { return true; } };
    ClipboardItem card;

    World()
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        store
            = std::make_unique<ClipboardStore>(*storage, *settings, pasteboard, workspace, pending);
        for (int i = 1; i <= 20; ++i)
            store->boards().createCategory(QStringLiteral("Category %1").arg(i));
        card = *store->add(CapturedContent::text(QStringLiteral("漢語 and some text")),
                           SourceApp {}, {});
    }
};

// Built on the first call, which has to come after main has made the QApplication, and kept for
// later runs.
World &world()
{
    static World w;
    return w;
}

// The result points into w, which must outlive it. containsChinese is set by hand to agree with
// the card's text.
CardContextMenu::Inputs inputs(World &w)
{
    return { .item = w.card,
             .containsChinese = true,
             .fileMissing = false,
             .onPaste = [](const QList<ClipboardItem> &, bool,
                           const std::function<QString(const QString &)> &) {},
             .sharing = &w.sharing };
}

void cardMenuEntries(benchmark::State &state)
{
    World &w = world();
    const CardContextMenu::Inputs in = inputs(w);
    for (auto _ : state) {
        QList<MenuEntry> entries = CardContextMenu::entries(*w.store, in);
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(cardMenuEntries)->Unit(benchmark::kMicrosecond);

void cardMenuWithQMenu(benchmark::State &state)
{
    World &w = world();
    const CardContextMenu::Inputs in = inputs(w);
    for (auto _ : state) {
        // With no parent the menu belongs to the pointer, so its destruction is timed in each pass
        // along with the entries and the build.
        std::unique_ptr<QMenu> menu(
            MenuModel::build(CardContextMenu::entries(*w.store, in), nullptr));
        benchmark::DoNotOptimize(menu->actions().size());
    }
}
BENCHMARK(cardMenuWithQMenu)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QApplication, which picks its platform as it is constructed; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
