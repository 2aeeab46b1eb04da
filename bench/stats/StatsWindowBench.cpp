// SPDX-License-Identifier: GPL-3.0-or-later
// StatsSummary::compute over 100,000 items, and the statistics window with 100,000 items and five
// top applications whose icons are already memoised: the GUI thread's time from show(items) to
// the end of the view's first paint, for the first show and for a show of the open window.
// Run on an X server (or QT_QPA_PLATFORM=offscreen).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include "Core/Stats/StatsSummary.h"
#include "Services/Icons/AppIconProvider.h"
#include "UI/InfoWindows/StatsWindow/StatsWindowController.h"

using namespace Qt::StringLiterals;

namespace {

using namespace mopsel;

constexpr int itemCount = 100'000;

QList<ClipboardItem> history()
{
    static const QList<ClipboardItem> items = [] {
        QList<ClipboardItem> list;
        list.reserve(itemCount);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        for (int i = 0; i < itemCount; ++i) {
            ClipboardItem item;
            item.type = allItemTypes[std::size_t(i % 5 == 0 ? i / 5 % 5 : 0)];
            item.createdAt = now - (i * 37) % (14 * 86'400);
            item.pinned = i % 50 == 0;
            item.categoryID = i % 30 == 0 ? std::optional(CategoryId { i % 4 }) : std::nullopt;
            // Twelve applications, five of them far ahead.
            const int app = i % 40 < 35 ? i % 5 : 5 + i % 7;
            item.setAppBundleID(u"org.example.App%1"_s.arg(app));
            item.setAppName(u"Application %1"_s.arg(app));
            list.append(item);
        }
        return list;
    }();
    return items;
}

void compute(benchmark::State &state)
{
    const QList<ClipboardItem> items = history();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale = QLocale::system();
    for (auto _ : state) {
        StatsSummary summary = StatsSummary::compute(items, zone, locale,
                                                     QDateTime::currentDateTime());
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(compute)->Unit(benchmark::kMillisecond);

// Waits for the end of the view's first paint after show() and answers the time since `clock`
// started.
class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    bool painted = false;
};

struct Icons
{
    QTemporaryDir dir;
    AppIconProvider provider;

    Icons()
        : provider([this](const QString &id) -> std::optional<QString> {
            const QString path = dir.filePath(id + u".png"_s);
            if (!QFile::exists(path)) {
                QImage image(64, 64, QImage::Format_ARGB32);
                image.fill(QColor::fromHsv(int(qHash(id) % 360), 160, 220));
                image.save(path);
            }
            return path;
        })
    {
        // Memoised before the window is timed, as after the first look-up in a run.
        for (int app = 0; app < 12; ++app)
            provider.icon(u"org.example.App%1"_s.arg(app));
    }
};

double showUntilPainted(StatsWindowController &controller, const QList<ClipboardItem> &items)
{
    QElapsedTimer clock;
    clock.start();
    controller.show(items);
    FirstPaint watch;
    controller.view()->installEventFilter(&watch);
    while (!watch.painted && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    controller.view()->removeEventFilter(&watch);
    return double(clock.nsecsElapsed()) / 1e9;
}

void firstShow(benchmark::State &state)
{
    Icons icons;
    const QList<ClipboardItem> items = history();
    for (auto _ : state) {
        StatsWindowController controller(
            { .icons = [&](const std::optional<QString> &id) { return icons.provider.icon(id); } });
        state.SetIterationTime(showUntilPainted(controller, items));
    }
}
BENCHMARK(firstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void reShow(benchmark::State &state)
{
    Icons icons;
    const QList<ClipboardItem> items = history();
    StatsWindowController controller(
        { .icons = [&](const std::optional<QString> &id) { return icons.provider.icon(id); } });
    showUntilPainted(controller, items);
    for (auto _ : state)
        state.SetIterationTime(showUntilPainted(controller, items));
}
BENCHMARK(reShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
