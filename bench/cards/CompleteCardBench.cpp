// SPDX-License-Identifier: GPL-3.0-or-later
// A whole card painted by the card delegate on a 250-pixel cell: repainted with its face kept,
// and painted for the first time (a note never seen). And the GUI thread's part of the content
// loader for a 1,000-line text: starting the load, and applying its results once the CPU pool has
// classified and coloured the text. The main is the cards benchmark's (NoteLayoutBench.cpp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/Panel/CardLoading/CardContentLoader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/FakePasteboard.h"

namespace {

using namespace mopsel;

// Times one card's painting and content loading as seen from the calling thread. The two paint
// benchmarks put a single note into World's model, then World::paint hands row 0 to the delegate,
// so setItems has to come before any paint. The two loader benchmarks do without World: each pass
// starts a load, waits for its future with the benchmark's clock paused, then runs the returned
// steps on a fresh CardViewState. NoWorkspace lets a store be built without anything being opened
// on the desktop.
class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

// A store on a temporary database and a card list of one card.
struct World
{
    // Members are destroyed in reverse order, so the folder goes last, after the settings and
    // storage whose files lie in it. The store is built from the members above it and the view
    // shows the model, so keep this order.
    QTemporaryDir temp;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Storage> storage;
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<CardListModel> model;
    std::unique_ptr<QListView> view;
    ItemCardDelegate *delegate = nullptr;

    World()
    {
        // An INI file in the temporary folder keeps the user's own settings out of the
        // measurement.
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            temp.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
        storage = std::make_unique<Storage>(temp.filePath(QStringLiteral("data")));
        store = std::make_unique<ClipboardStore>(*storage, *settings, pasteboard, workspace,
                                                 pending);
        model = std::make_unique<CardListModel>(*store);
        view = std::make_unique<QListView>();
        view->setModel(model.get());
        delegate = new ItemCardDelegate(*view, *model, nullptr, settings.get(), 250);
        view->setItemDelegate(delegate);
    }

    // The id goes into both the text and the hash, so two ids never give the same note: 7 gives
    // "7: remember to call..." and "hash-7".
    static ClipboardItem note(qint64 id)
    {
        ClipboardItem item;
        item.id = ItemId { id };
        item.content = QStringLiteral("%1: remember to call the office about the quarterly "
                                      "figures before Thursday, and bring the signed forms")
                           .arg(id);
        item.preview = item.content;
        item.hash = QStringLiteral("hash-%1").arg(id);
        item.createdAt = 1.7e9;
        return item;
    }

    // Paints row 0 at the top left of the painter's target. The rectangle is 250 pixels square, so
    // the callers' 260-pixel images leave 10 pixels free at the right and bottom.
    void paint(QPainter &p)
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 250, 250);
        option.palette = view->palette();
        delegate->paint(&p, option, model->index(0));
    }
};

void cardFromKeptFace(benchmark::State &state)
{
    World world;
    world.model->setItems({ World::note(1) });
    // The footer is set by hand, under the same id as the note, because no loader is run here to
    // fill it in. It has to be there before the first paint, so that the face is made with it.
    world.model->states().ensure(ItemId { 1 }).footerText = QStringLiteral("120 characters");
    QImage target(260, 260, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    // This untimed paint makes the face; without it the first timed pass would include that work.
    world.paint(p);
    for (auto _ : state)
        world.paint(p);
}
BENCHMARK(cardFromKeptFace)->Unit(benchmark::kMicrosecond);

void cardFirstPaint(benchmark::State &state)
{
    World world;
    QImage target(260, 260, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    qint64 id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Raising the id on each pass (1, 2, 3...) gives the delegate an item and a text it has
        // not painted before. Replacing the list is kept out of the timing.
        world.model->setItems({ World::note(++id) });
        state.ResumeTiming();
        world.paint(p);
    }
}
BENCHMARK(cardFirstPaint)->Unit(benchmark::kMicrosecond);

void contentLoaderOf1000Lines(benchmark::State &state)
{
    ColorChipPreviewParser colours;
    CardContentLoader loader(nullptr, nullptr, colours, nullptr);
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("    let value%1 = compute(%1, \"text\") // step %1\n").arg(i);
    ClipboardItem item;
    item.id = ItemId { 1 };
    item.content = text;
    item.preview = text.left(2000);
    double longestGuiMs = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        QFuture<CardLoaderScheduler::Apply> future = loader.loadContent(item);
        double gui = double(start.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        // qWait keeps handling events while the load runs, so work posted to this thread can
        // proceed. What those events cost falls outside both gui and the benchmark's time.
        while (!future.isFinished())
            QTest::qWait(1);
        state.ResumeTiming();
        QElapsedTimer apply;
        apply.start();
        CardViewState card;
        // Fetching the results is inside the timed part, as is running each step. A result may be
        // an empty step, which is skipped.
        for (const auto &step : future.results()) {
            if (step)
                step(card);
        }
        gui += double(apply.nsecsElapsed()) / 1e6;
        // Keeps the worst pass: with 0.5 so far, a pass of 0.4 ms to start and 0.3 ms to apply
        // raises it to 0.7.
        longestGuiMs = std::max(longestGuiMs, gui);
        benchmark::DoNotOptimize(card.footerText);
    }
    state.counters["longestGuiMs"] = longestGuiMs;
}
// A fixed number of passes, since a maximum tends to grow with the number of samples; runs stay
// comparable.
BENCHMARK(contentLoaderOf1000Lines)->Unit(benchmark::kMillisecond)->Iterations(30);

// A 50 MB text card (the Chinese of its first line included): what its load asks of the GUI
// thread, the start of the load and the results applied, in `longestGuiMs`; the classification
// runs on the loader's threads.
void contentLoaderOf50MegabyteText(benchmark::State &state)
{
    ColorChipPreviewParser colours;
    CardContentLoader loader(nullptr, nullptr, colours, nullptr);
    const QString line
        = QStringLiteral("A long line of notes, 中文 among them, repeated to fill fifty "
                         "megabytes of text for the card.\n");
    QString text;
    text.reserve(50 * 1024 * 1024);
    // size() counts UTF-16 units, not bytes. A line is 92 units but 96 bytes in UTF-8, as each of
    // the two Chinese characters takes three bytes, so the megabytes counter shows about 52.2
    // rather than 50.
    while (text.size() < 50 * 1024 * 1024)
        text += line;
    ClipboardItem item;
    item.id = ItemId { 1 };
    item.content = text;
    item.preview = text.left(2000);
    // Gives up this variable's hold on about 100 MB of UTF-16 before the passes begin. It must
    // stay below the preview, which is cut from the same text.
    text.clear();
    text.squeeze();
    double longestGuiMs = 0;
    for (auto _ : state) {
        QElapsedTimer start;
        start.start();
        QFuture<CardLoaderScheduler::Apply> future = loader.loadContent(item);
        double gui = double(start.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        while (!future.isFinished())
            QTest::qWait(1);
        state.ResumeTiming();
        QElapsedTimer apply;
        apply.start();
        // A new state for each pass, so the steps never find values left by the pass before.
        CardViewState card;
        for (const auto &step : future.results()) {
            if (step)
                step(card);
        }
        gui += double(apply.nsecsElapsed()) / 1e6;
        longestGuiMs = std::max(longestGuiMs, gui);
        benchmark::DoNotOptimize(card.containsChinese);
    }
    state.counters["longestGuiMs"] = longestGuiMs;
    state.counters["megabytes"] = double(item.content.utf8Bytes().size()) / (1024 * 1024);
}
BENCHMARK(contentLoaderOf50MegabyteText)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
