// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window on the display it is run on (Xvfb under openbox for the figures): a tab
// switch (building the page, measuring it, resizing the window, the events that follow) and the
// first show() of a new window until it is exposed. Run by hand with --benchmark_repetitions=20
// for medians.
#include <benchmark/benchmark.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Settings/AppSettings.h"
#include "Platform/WindowSystem.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/SettingsWindowController.h"

namespace {

using namespace mopsel;
using Tab = SettingsWindowController::Tab;

class NoWindows final : public WindowSystem
{
public:
    std::optional<ActiveWindow> activeWindow() override { return std::nullopt; }
    bool activate(const ActiveWindow &) override { return false; }
};

struct World
{
    QTemporaryDir dir;
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.conf")),
                                                       QSettings::IniFormat) };
    UpdateService updates { UpdateConfiguration {} };
    NoWindows windows;

    SettingsServices services()
    {
        return { .settings = settings, .updates = updates, .windowSystem = windows };
    }
};

void tabSwitch(benchmark::State &state)
{
    World world;
    SettingsWindowController controller(world.services());
    controller.show();
    if (!QTest::qWaitForWindowExposed(controller.window()))
        state.SkipWithError("the window was not exposed");
    bool toPrivacy = true;
    for (auto _ : state) {
        controller.action(toPrivacy ? Tab::privacy : Tab::general)->trigger();
        QCoreApplication::processEvents();
        toPrivacy = !toPrivacy;
    }
}
BENCHMARK(tabSwitch)->Unit(benchmark::kMillisecond)->Iterations(1);

void firstShow(benchmark::State &state)
{
    World world;
    for (auto _ : state) {
        SettingsWindowController controller(world.services());
        controller.show();
        if (!QTest::qWaitForWindowExposed(controller.window()))
            state.SkipWithError("the window was not exposed");
        state.PauseTiming();
        controller.window()->hide();
        state.ResumeTiming();
    }
}
BENCHMARK(firstShow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
