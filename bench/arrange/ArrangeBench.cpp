// SPDX-License-Identifier: GPL-3.0-or-later
// The drop host's answer to one drag move of the panel's own card over 150 cards (the insertion
// index from every card's frame, the indicator written when it changes), in arrange mode and over
// the window layout's grid; and the arrange grid taking up 150 cards: the same list again (a
// repaint of the shown cards, also with the frame painted) and a list with one card moved (one
// animated move, motion off).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDragMoveEvent>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/DragDrop/DropHostView.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Lists/ViewIdentityKey.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "support/FakePasteboard.h"

using namespace mopsel;

namespace {

// Lets the store be built without a desktop behind it: a request to open or reveal something does
// nothing.
class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

// 150 text cards, a 1500 × 900 drop host and the list `List` filling it, a drag of the first
// card under way.
template<typename List> struct HostFixture
{
    // The order of the members matters: the settings and storage need the folder, the store needs
    // both of them, and the session needs the store. Destruction runs the other way, so the host
    // goes before the session, store and registry it was given.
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
    DropGeometry registry;
    std::unique_ptr<DropHostView> host;
    // Not owned through this pointer: the list is created with the host as its parent.
    List *list = nullptr;
    QMimeData mime;

    explicit HostFixture(bool arrange)
    {
        // Set before the host and the list exist, so no animation from building them runs into the
        // timed steps.
        settings.setInterfaceAnimations(false);
        for (int i = 0; i < 150; ++i)
            store.add(CapturedContent::text(QStringLiteral("Card %1").arg(i)), SourceApp(),
                      { .userInitiated = true });
        // The mode is in place before the views are made, so they are built for it and do not have
        // to switch.
        store.ui().setArrangeMode(arrange);
        host = std::make_unique<DropHostView>(session,
                                              DropHostView::Services { .settings = &settings,
                                                                       .motion = &motion,
                                                                       .dropGeometry = &registry });
        host->resize(1500, 900);
        const CardListView::Services services { .settings = &settings,
                                                .motion = &motion,
                                                .dropGeometry = &registry,
                                                .loaders = std::nullopt,
                                                .linkGeneration = {} };
        // The arrange view takes one more argument before the parent. Since this is decided at
        // compile time, the constructor call that does not fit the list type is dropped and need
        // not compile.
        if constexpr (std::is_same_v<List, ArrangeCollectionView>)
            list = new List(session, services, nullptr, host.get());
        else
            list = new List(session, services, host.get());
        // The list's origin is the host's origin, which is why the drag steps can use card
        // rectangles as host positions without mapping them.
        list->setGeometry(0, 0, 1500, 900);
        host->show();
        // Handles the events that showing the host has queued, so they do not fall into the first
        // timed step and the card rectangles are read after them.
        QApplication::processEvents();
        // Marks the drag as one of the panel's own cards before the host hears of it. Taking the
        // front needs a list that is not empty, which the cards added above provide.
        session.setDraggingItemID(store.search().filtered().front().id);
        QDragEnterEvent enter(QPoint(600, 400), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        // A drag enters a widget before it moves over it, so the host gets this event once, ahead
        // of the timed moves. The event only points to the mime data, which is a member so that it
        // outlives the moves too.
        QCoreApplication::sendEvent(host.get(), &enter);
    }
};

template<typename List> void dragMoveStep(benchmark::State &state, bool arrange)
{
    // Built outside the loop, so neither filling the store nor laying out the cards is timed.
    HostFixture<List> f(arrange);
    // Back and forth between two cards, so the indicator changes at every step.
    const QRect a = f.list->cardRect(2);
    const QRect b = f.list->cardRect(5);
    int step = 0;
    for (auto _ : state) {
        // Odd steps aim at the first card, even ones at the second. The point is a quarter of a
        // card right of the centre, so 50 pixels for a card 200 wide: well inside the right half
        // and not on the middle line.
        const QPoint p = (++step % 2 ? a : b).center() + QPoint(a.width() / 4, 0);
        QDragMoveEvent move(p, Qt::MoveAction, &f.mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.host.get(), &move);
    }
    state.counters["cards"] = f.list->cardModel().rowCount();
    // A check on the run: -1 says that no indicator was set after the last move, so the steps did
    // not do the work meant to be timed.
    state.counters["indicator"] = f.store.ui().dropIndicatorIndex().value_or(-1);
}

void dragMoveStepArrange(benchmark::State &state)
{
    dragMoveStep<ArrangeCollectionView>(state, true);
}
BENCHMARK(dragMoveStepArrange)->Unit(benchmark::kMicrosecond);

void dragMoveStepWindowGrid(benchmark::State &state)
{
    dragMoveStep<CardGrid>(state, false);
}
BENCHMARK(dragMoveStepWindowGrid)->Unit(benchmark::kMicrosecond);

void syncUnchanged(benchmark::State &state)
{
    HostFixture<ArrangeCollectionView> f(true);
    // The list and its key are taken once, which leaves only the sync itself in the loop.
    const QList<ClipboardItem> items = f.store.search().filtered();
    const QString key = ViewIdentityKey::of(f.store.search());
    for (auto _ : state)
        f.list->sync(items, f.list->available(), key);
    // 1 when the last sync ended as a refresh, 0 when it took another path and the time stands for
    // something else.
    state.counters["refresh"]
        = f.list->lastOutcome() == ArrangeCollectionView::SyncOutcome::refresh;
}
BENCHMARK(syncUnchanged)->Unit(benchmark::kMicrosecond);

// The same, with the shown cards painted again as the next frame does.
void syncUnchangedAndPaint(benchmark::State &state)
{
    HostFixture<ArrangeCollectionView> f(true);
    const QList<ClipboardItem> items = f.store.search().filtered();
    const QString key = ViewIdentityKey::of(f.store.search());
    QImage frame(f.list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // One paint ahead of the loop keeps the cost of the cards' first painting out of the figures.
    f.list->viewport()->render(&frame);
    for (auto _ : state) {
        f.list->sync(items, f.list->available(), key);
        f.list->viewport()->render(&frame);
    }
}
BENCHMARK(syncUnchangedAndPaint)->Unit(benchmark::kMillisecond);

void syncOneMoved(benchmark::State &state)
{
    HostFixture<ArrangeCollectionView> f(true);
    QList<ClipboardItem> items = f.store.search().filtered();
    QList<ClipboardItem> moved = items;
    // Only the copy changes. The card at 10 goes to 120 and those from 11 to 120 each step back by
    // one, to 10 to 119.
    moved.move(10, 120);
    const QString key = ViewIdentityKey::of(f.store.search());
    // The two orders take turns, starting with the changed one. Passing the same order twice would
    // leave nothing to move from the second step on; this way step 2 takes the card from 120 back
    // to 10.
    int step = 0;
    for (auto _ : state)
        f.list->sync(++step % 2 ? moved : items, f.list->available(), key);
    // Covers the last sync only: 1 when it was handled as a move, 0 otherwise.
    state.counters["move"] = f.list->lastOutcome() == ArrangeCollectionView::SyncOutcome::move;
}
BENCHMARK(syncOneMoved)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform when it is constructed.
    // A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The fixtures are locals of the benchmark functions, so their widgets are gone before the
    // application object is.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
