// SPDX-License-Identifier: GPL-3.0-or-later
// The panel bar with twenty categories: building its "…" menu (the entries alone, and the entries
// made into a Qt menu with its checkmark groups), and laying the shown bar out again when the
// panel's layout switches between the window and the classic form. Run by hand.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Session/PanelSession.h"
#include "support/FakePasteboard.h"

namespace {

using namespace mopsel;

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

// Settings kept in memory: every assignment is saved at once, and the bench times the bar, not
// the disk.
QSettings::Format memoryFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("mem"), [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return true; });
    return format;
}

struct World
{
    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<PanelSession> session;
    Motion motion { [] { return std::optional(false); } };

    World()
    {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.mem")), memoryFormat()));
        settings->setInterfaceAnimations(false);
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        store
            = std::make_unique<ClipboardStore>(*storage, *settings, pasteboard, workspace, pending);
        for (int i = 1; i <= 20; ++i)
            store->boards().createCategory(QStringLiteral("Category %1").arg(i));
        for (int i = 0; i < 200; ++i)
            store->add(CapturedContent::text(QStringLiteral("card %1").arg(i)), SourceApp {}, {});
        session = std::make_unique<PanelSession>(*store, *settings);
    }
};

World &world()
{
    static World w;
    return w;
}

void moreMenuEntries(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        QList<MenuEntry> entries = BarMoreMenu::entries(*w.session, *w.settings, {});
        benchmark::DoNotOptimize(entries.size());
    }
}
BENCHMARK(moreMenuEntries)->Unit(benchmark::kMicrosecond);

void moreMenuAsQMenu(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu(BarMoreMenu::buildMenu(*w.session, *w.settings, {}, nullptr));
        benchmark::DoNotOptimize(menu->actions().size());
    }
}
BENCHMARK(moreMenuAsQMenu)->Unit(benchmark::kMicrosecond);

// One switch of the layout setting and the bar laid out for it, as the panel shows it.
void relayOnLayoutChange(benchmark::State &state)
{
    World &w = world();
    UnifiedBar bar(*w.session, { .settings = w.settings.get(), .motion = &w.motion });
    bar.resize(1880, UnifiedBar::barHeight);
    bar.show();
    QApplication::processEvents();
    bool classic = false;
    for (auto _ : state) {
        // The setting's own save is not the bar's work: it is written untimed and silently,
        // and its change is announced inside the timed part.
        state.PauseTiming();
        classic = !classic;
        {
            const QSignalBlocker quiet(w.settings.get());
            w.settings->setPanelLayoutMode(classic ? PanelLayoutMode::classic
                                                   : PanelLayoutMode::mopselWindow);
        }
        state.ResumeTiming();
        Q_EMIT w.settings->panelLayoutModeChanged();
        bar.layout()->activate();
        benchmark::DoNotOptimize(bar.control(UnifiedBar::Control::moreMenu)->geometry());
    }
}
BENCHMARK(relayOnLayoutChange)->Unit(benchmark::kMicrosecond);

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
