// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the drag of 150 selected cards (20 large images of 4000 × 3000 pixels, 30 rich-text
// cards, 100 texts) on the GUI thread: the choice of items, their drag content, the six
// pictures and the drag object, up to the moment the drag would run. The drag itself is played by
// a runner that ends it at once. `thumbnailsWarm` runs with the pictures' thumbnails in memory,
// as for cards on screen; `thumbnailsCold` forgets them before every run (the first six items'
// images are then decoded on the spot). The counter `bytesCopied` is the size of the drag folder
// after the runs: nothing is copied before a receiver asks for files.
#include <benchmark/benchmark.h>

#include <array>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Store/Workspace.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/Panel/Lists/DragSourceView.h"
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

QByteArray largePng(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + seed) & 0xff, (y * 3 + seed) & 0xff, ((x ^ y) + seed) & 0xff);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct DragFixture
{
    QTemporaryDir dir;
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    PanelSession session { store, settings };
    ThumbnailService thumbnails { dir.filePath(QStringLiteral("thumbnails")) };
    QWidget source;
    std::unique_ptr<DragSourceView> drag;
    QList<ClipboardItem> items;

    DragFixture()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        const QByteArray rtf = "{\\rtf1\\ansi {\\b Quarterly} budget\\par with a second line ";
        for (int i = 0; i < 150; ++i) {
            CapturedContent content = i % 7 == 0 && i / 7 < 20 ? CapturedContent::image(largePng(i))
                : i % 5 == 1
                ? CapturedContent::rtf(rtf + QByteArray::number(i) + '}',
                                       QStringLiteral("Quarterly budget %1").arg(i))
                : CapturedContent::text(QStringLiteral("Card %1 with some words").arg(i));
            store.add(content, SourceApp(), { .userInitiated = true });
        }
        items = store.search().filtered();
        QList<ItemId> ids;
        // Images first, so the six pictures are the large ones.
        std::stable_partition(items.begin(), items.end(), [](const ClipboardItem &item) {
            return item.type == ItemType::image;
        });
        for (const ClipboardItem &item : std::as_const(items))
            ids.append(item.id);
        store.selection().setSelectedIDs(ids);
        drag = std::make_unique<DragSourceView>(
            source, session, DragSourceView::Services { .thumbnails = &thumbnails });
        drag->setDragRunner([](QDrag &) { return Qt::IgnoreAction; });
    }
    ~DragFixture()
    {
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
    }

    qint64 dragFolderBytes() const
    {
        qint64 total = 0;
        QDirIterator files(PrivateTemp::rootPath().value() + QStringLiteral("/Mopsel-Drag"),
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            total += files.fileInfo().size();
        }
        return total;
    }
};

DragFixture &fixture()
{
    static DragFixture f;
    return f;
}

void startDrag(benchmark::State &state, bool warm)
{
    DragFixture &f = fixture();
    for (const ClipboardItem &item : std::as_const(f.items)) {
        if (item.type == ItemType::image)
            f.thumbnails.thumbnail(item.content, DragSourceView::thumbnailDimension);
    }
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            f.thumbnails.forgetMemory();
            state.ResumeTiming();
        }
        f.drag->beginDrag(f.items.front(), QPointF(10, 10));
    }
    state.counters["items"] = double(f.items.size());
    state.counters["bytesCopied"] = double(f.dragFolderBytes());
}

void thumbnailsWarm(benchmark::State &state)
{
    startDrag(state, true);
}
BENCHMARK(thumbnailsWarm)->Unit(benchmark::kMillisecond);

void thumbnailsCold(benchmark::State &state)
{
    startDrag(state, false);
}
BENCHMARK(thumbnailsCold)->Unit(benchmark::kMillisecond)->Iterations(5);
// One text card of 50 MB dragged to a program that takes files: the drag's start, the
// receiver's questions (the types, asked again at every move), its text and its files, each on the
// GUI thread as the receiver's requests arrive there, the files asked for at once after the
// start. `longestGuiMs` is the longest time over the runs in which the GUI thread did not turn
// its event loop (could not paint): a whole call for the start, the types and the text; for the
// files request, which may wait for the file with the event loop running, the longest gap between
// two turns of a 1 ms heartbeat timer (`filesStallMs`). `filesMs` is how long the receiver waited
// for its files; `idleStallMs` the longest gap of the same heartbeat while the GUI thread idles
// for 300 ms just before, which is the machine's own noise. The text file is planned and written
// on the file-promise threads.
struct HugeTextFixture
{
    QTemporaryDir dir;
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    PanelSession session { store, settings };
    QWidget source;
    std::unique_ptr<DragSourceView> drag;
    ClipboardItem item;
    double longestGuiMs = 0;
    // The longest of each kind of call: the start, the types, the text and the files.
    std::array<double, 4> longest {};
    double filesMs = 0;
    double idleStallMs = 0;
    qint64 fileBytes = 0;
    QElapsedTimer dragStart;

    HugeTextFixture()
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        const QString line = QStringLiteral("# Notes\nA long line of notes repeated to fill fifty "
                                            "megabytes of text for the card.\n");
        QString text;
        text.reserve(50 * 1024 * 1024);
        while (text.size() < 50 * 1024 * 1024)
            text += line;
        store.add(CapturedContent::text(text), SourceApp(), { .userInitiated = true });
        item = store.search().filtered().front();
        drag = std::make_unique<DragSourceView>(source, session, DragSourceView::Services {});
        drag->setDragRunner([this](QDrag &running) {
            // From the press's move to the drag running.
            const double startMs = double(dragStart.nsecsElapsed()) / 1e6;
            longestGuiMs = std::max(longestGuiMs, startMs);
            longest[0] = std::max(longest[0], startMs);
            QMimeData *mime = running.mimeData();
            const auto timed = [this](size_t kind, auto &&call) {
                QElapsedTimer clock;
                clock.start();
                call();
                const double ms = double(clock.nsecsElapsed()) / 1e6;
                longestGuiMs = std::max(longestGuiMs, ms);
                longest.at(kind) = std::max(longest.at(kind), ms);
            };
            for (int move = 0; move < 20; ++move) {
                timed(1, [&] {
                    benchmark::DoNotOptimize(mime->formats());
                    benchmark::DoNotOptimize(mime->hasFormat(QStringLiteral("text/uri-list")));
                });
            }
            timed(2, [&] { benchmark::DoNotOptimize(mime->data(QStringLiteral("text/plain"))); });
            QList<QUrl> urls;
            QElapsedTimer clock;
            clock.start();
            qint64 lastTurn = 0;
            qint64 longestGap = 0;
            QTimer heartbeat;
            heartbeat.setInterval(1);
            QObject::connect(&heartbeat, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                longestGap = std::max(longestGap, now - lastTurn);
                lastTurn = now;
            });
            heartbeat.start();
            // The machine's own noise: the longest gap of the same heartbeat over an idle 300 ms.
            {
                QEventLoop idle;
                QTimer::singleShot(300, &idle, &QEventLoop::quit);
                idle.exec();
                idleStallMs = std::max(idleStallMs, double(longestGap) / 1e6);
                longestGap = 0;
                clock.restart();
                lastTurn = 0;
            }
            urls = mime->urls();
            const qint64 end = clock.nsecsElapsed();
            longestGap = std::max(longestGap, end - lastTurn);
            const double stallMs = double(longestGap) / 1e6;
            longestGuiMs = std::max(longestGuiMs, stallMs);
            longest[3] = std::max(longest[3], stallMs);
            filesMs = std::max(filesMs, double(end) / 1e6);
            if (!urls.isEmpty())
                fileBytes = QFileInfo(urls.front().toLocalFile()).size();
            return Qt::CopyAction;
        });
    }
    ~HugeTextFixture()
    {
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

void hugeTextDraggedToFiles(benchmark::State &state)
{
    HugeTextFixture f;
    for (auto _ : state) {
        f.dragStart.start();
        f.drag->beginDrag(f.item, QPointF(10, 10));
        state.PauseTiming();
        // The drag object goes with the next turn of the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["longestGuiMs"] = f.longestGuiMs;
    state.counters["startMs"] = f.longest[0];
    state.counters["typesMs"] = f.longest[1];
    state.counters["textMs"] = f.longest[2];
    state.counters["filesStallMs"] = f.longest[3];
    state.counters["filesMs"] = f.filesMs;
    state.counters["idleStallMs"] = f.idleStallMs;
    state.counters["fileMegabytes"] = double(f.fileBytes) / (1024 * 1024);
}
BENCHMARK(hugeTextDraggedToFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// The start of a drag of one rich-text card of about 10 MB of RTF, up to the moment the drag would
// run: its file's plan (the attachment read, its plain text parsed) is made on the file-promise
// threads, not here.
void hugeRichTextDragStart(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    {
        AppSettings settings { std::make_unique<QSettings>(
            dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat) };
        Storage storage { dir.filePath(QStringLiteral("data")) };
        test::FakePasteboard pasteboard;
        NoWorkspace workspace;
        MusicMetadataService::PendingTracks pending;
        ClipboardStore store { storage, settings, pasteboard, workspace, pending };
        PanelSession session { store, settings };
        QByteArray rtf = "{\\rtf1\\ansi ";
        while (rtf.size() < 10 * 1024 * 1024)
            rtf += "{\\b Quarterly} budget with {\\i a few} words of notes\\par ";
        rtf += '}';
        store.add(CapturedContent::rtf(rtf, QStringLiteral("Quarterly budget")), SourceApp(),
                  { .userInitiated = true });
        const ClipboardItem item = store.search().filtered().front();
        QWidget source;
        DragSourceView drag(source, session, DragSourceView::Services {});
        drag.setDragRunner([](QDrag &) { return Qt::IgnoreAction; });
        for (auto _ : state) {
            drag.beginDrag(item, QPointF(10, 10));
            state.PauseTiming();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
}
BENCHMARK(hugeRichTextDragStart)->Unit(benchmark::kMillisecond)->Iterations(5);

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
