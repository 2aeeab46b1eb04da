// SPDX-License-Identifier: GPL-3.0-or-later
// The wheel smoother's frame (its own arithmetic, and over the strip's real scroll bar), and the
// card strip's paint of one frame while it scrolls through 150 cards whose faces are warm. The
// counter `timerWhenIdle` is 1 when the smoother's frame timer still ran after a run ended.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/WheelSmoothScroller.h"
#include "UI/Panel/Session/PanelSession.h"
#include "support/FakePasteboard.h"

using namespace mopsel;

namespace {

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

class NumbersTarget final : public WheelScrollTarget
{
public:
    bool isScrollable() const override { return true; }
    qreal origin() const override { return x; }
    qreal scrollableWidth() const override { return 40000; }
    void setOrigin(qreal to) override { x = to; }

    qreal x = 0;
};

// A store of 150 text cards and a 1200-pixel strip showing them, painted once so that every
// card's parts are cached.
struct StripFixture
{
    QTemporaryDir dir;
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    PanelSession session { store, settings };
    Motion motion { [] { return std::optional<bool>(false); } };
    std::unique_ptr<CardStrip> strip;
    QImage frame;

    StripFixture()
    {
        for (int i = 0; i < 150; ++i) {
            store.add(CapturedContent::text(
                          QStringLiteral("Card %1: a line of text that fills the card's title").arg(i)),
                      SourceApp(), { .userInitiated = true });
        }
        strip = std::make_unique<CardStrip>(session,
                                            CardListView::Services { .settings = &settings,
                                                                     .motion = &motion,
                                                                     .dropGeometry = nullptr,
                                                                     .loaders = std::nullopt,
                                                                     .linkGeneration = {} });
        strip->setGaps(14, 14);
        strip->resize(1200, strip->height());
        strip->show();
        QApplication::processEvents();
        frame = QImage(strip->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar &bar = *strip->horizontalScrollBar();
        for (int x = 0; x <= bar.maximum(); x += 600) {
            bar.setValue(x);
            strip->viewport()->render(&frame);
        }
        bar.setValue(0);
    }
};

StripFixture &fixture()
{
    static StripFixture f;
    return f;
}

void scrollerTick(benchmark::State &state)
{
    WheelSmoothScroller scroller;
    NumbersTarget target;
    for (auto _ : state) {
        if (!scroller.isAnimating()) {
            target.x = 0;
            scroller.scroll(target, -1000);
        }
        scroller.tick();
    }
    scroller.cancel();
}
BENCHMARK(scrollerTick);

// Frames over the strip's scroll bar (the viewport scrolls; painting waits for the next frame).
void scrollerTickOnStrip(benchmark::State &state)
{
    CardStrip &strip = *fixture().strip;
    WheelSmoothScroller scroller;
    WheelScrollTarget &target = WheelScrollTarget::of(strip);
    int runs = 0;
    for (auto _ : state) {
        if (!scroller.isAnimating()) {
            scroller.scroll(target, ++runs % 2 ? -200 : 200);
        }
        scroller.tick();
    }
    scroller.cancel();
    // Let a last run end by itself, then look for a running timer.
    scroller.scroll(target, -1);
    for (int frame = 0; frame < 200 && scroller.isAnimating(); ++frame)
        scroller.tick();
    state.counters["timerWhenIdle"] = scroller.isAnimating() ? 1 : 0;
}
BENCHMARK(scrollerTickOnStrip);

// One frame of a scroll: the offset moves by 9 pixels and the whole strip is painted.
void stripFramePaint(benchmark::State &state)
{
    StripFixture &f = fixture();
    QScrollBar &bar = *f.strip->horizontalScrollBar();
    int x = 0;
    for (auto _ : state) {
        x = (x + 9) % (bar.maximum() + 1);
        bar.setValue(x);
        f.strip->viewport()->render(&f.frame);
    }
    state.counters["cards"] = f.strip->model()->rowCount();
}
BENCHMARK(stripFramePaint)->Unit(benchmark::kMillisecond);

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
