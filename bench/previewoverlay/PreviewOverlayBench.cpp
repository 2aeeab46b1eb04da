// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window's content: the light test on a memo hit and a miss for a 12-megapixel
// JPEG, the window size of a 200-page PDF and of an mp4, the markdown verdict of a 1 MB RTF
// attachment, and from building the preview to its first paint for a 5 MB plain text, a 4.9 MB
// JSON text and a 100,000-character markdown text, with the longest GUI-thread stretch while each
// opens, loads and scrolls; the light popover's size of 8000 characters cold and on a memo hit,
// and from building the popover to its window's first paint for a 3000-character text and for a
// 440 x 360 PNG decoded cold.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Core/Settings/AppSettings.h"
#include "Core/Store/Workspace.h"
#include "Platform/Null/NullPlatform.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/LightPreviewPopover.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/Panel/Lists/LightPreviewWindow.h"

namespace {

using namespace mopsel;

// Does nothing on request, so no benchmark can open a browser or a file manager on the machine it
// runs on.
class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

// Shared by the fixtures and the settings file, and removed when the program ends.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A short write counts as a failure too, and qFatal ends the whole run: a truncated fixture would
// give believable but wrong times.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = folder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

// Everything the previews use, with a fixed 1920 x 1080 frame.
struct World
{
    AppSettings settings { std::make_unique<QSettings>(
        folder().filePath(QStringLiteral("b.conf")), QSettings::IniFormat) };
    PreviewMemos memos;
    ImageInfoMemo imageInfo;
    QRCodeService barcodes;
    FileThumbnailService thumbnails;
    PreviewWorkers workers;
    NoWorkspace workspace;
    NullPasteboard pasteboard;
    // Takes the pasteboard above, so it must stay below it: members are made in the order of their
    // declaration.
    PreviewClipboard clipboard { pasteboard };

    // Callable as often as needed, since it only gathers the members. The benchmarks force a miss
    // by clearing world().memos, so the memos handed over must be the World's own and not a copy.
    // The fields have to stay in the order in which PreviewServices declares them, as designated
    // initialisers require. The fixed frame keeps window sizes independent of the platform's
    // screen.
    PreviewServices services()
    {
        return PreviewServices { .memos = memos,
                                 .imageInfo = imageInfo,
                                 .barcodes = barcodes,
                                 .fileThumbnails = thumbnails,
                                 .settings = settings,
                                 .workers = workers,
                                 .clipboard = clipboard,
                                 .workspace = workspace,
                                 .openItem = {},
                                 .ownsAttachment = [](const ClipboardItem &) { return true; },
                                 .compositing = nullptr,
                                 .visibleFrame = [] { return QRectF(0, 0, 1920, 1080); },
                                 .beforeTextAnalysis = {},
                                 .makeWebView = {},
                                 .motion = nullptr,
                                 .beforeImageDecode = {},
                                 .storedCharacters = {} };
    }
};

// Made at the first call, which comes from inside a benchmark and so after the QApplication
// exists. One instance serves them all, and its memos carry over from one benchmark to the next:
// whoever needs a miss must clear them. Its constructor calls folder(), so the directory is
// finished first and destroyed last, and the settings still have a place to write at exit.
World &world()
{
    static World instance;
    return instance;
}

// The other fields keep their defaults. Callers pick ids that do not collide: 1 to 3 for the
// files, 100 to 196 for the long texts, 300 and 301 for the popover.
ClipboardItem item(ItemType type, const QString &content, qint64 id)
{
    ClipboardItem value;
    value.id = ItemId { id };
    value.type = type;
    value.content = content;
    return value;
}

void lightweightMemoHit(benchmark::State &state)
{
    // 4000 x 3000 is 12,000,000 pixels. The picture is one flat colour, so the file stays small
    // for its dimensions.
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = folder().filePath(QStringLiteral("12mp.jpg"));
    image.save(path, "JPEG", 80);
    const ClipboardItem photo = item(ItemType::image, path, 1);
    const PreviewServices services = world().services();
    // Fills the memo before the loop, so that every timed call is a hit.
    PreviewOverlay::isLightweight(photo, services);
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewOverlay::isLightweight(photo, services));
}
BENCHMARK(lightweightMemoHit)->Unit(benchmark::kNanosecond);

// Reads the photo that lightweightMemoHit writes, so that benchmark has to run first; being
// registered earlier, it does in a full run.
void lightweightMiss(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("12mp.jpg"));
    const ClipboardItem photo = item(ItemType::image, path, 1);
    const PreviewServices services = world().services();
    for (auto _ : state) {
        // Both are emptied in every pass: the memos hold the verdict, imageInfo the facts read
        // from the file, and either could spare the work being measured. The clearing is itself
        // inside the timed part.
        world().memos.clear();
        world().imageInfo.invalidate(path);
        benchmark::DoNotOptimize(PreviewOverlay::isLightweight(photo, services));
    }
}
BENCHMARK(lightweightMiss)->Unit(benchmark::kMicrosecond);

void windowSizeOfPdf(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("long.pdf"));
    {
        // Painter and writer end with this scope, in that order, and only then is the document
        // complete for windowSize() to read.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int page = 0; page < 200; ++page) {
            // The first page is open from the start; only the other 199 are asked for.
            if (page > 0)
                writer.newPage();
            painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page + 1));
        }
    }
    const ClipboardItem document = item(ItemType::file, path, 2);
    const PreviewServices services = world().services();
    for (auto _ : state)
        benchmark::DoNotOptimize(PreviewOverlay::windowSize(document, services));
}
BENCHMARK(windowSizeOfPdf)->Unit(benchmark::kMillisecond);

void videoWindowSize(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("clip.mp4"));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=s=1920x1080:d=2"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), path });
    const PreviewServices services = world().services();
    for (auto _ : state) {
        auto future = PreviewOverlay::videoWindowSize(path, services);
        // qWaitFor keeps the event loop turning while the size is worked out. result() is reached
        // only once the future has finished, because on an unfinished one it would block past the
        // 5 s limit. An empty result counts as a failure as well.
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 5000) || !future.result())
            state.SkipWithError("no size");
    }
}
BENCHMARK(videoWindowSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void markdownVerdictOfRtf(benchmark::State &state)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}{\\colortbl;\\red200\\green10\\blue10;}";
    // Each paragraph switches bold and colour off again, so no state builds up over the megabyte.
    // The brace added after the loop closes the group opened by the header.
    while (rtf.size() < 1'000'000)
        rtf += "\\f0\\b Bold words\\b0  and \\cf1 red words\\cf0  in a long letter.\\par\n";
    rtf += "}";
    const ClipboardItem letter
        = item(ItemType::rtf, writeFile(QStringLiteral("letter.rtf"), rtf), 3);
    const PreviewServices services = world().services();
    for (auto _ : state) {
        // Without this, passes after the first could be answered from the memo instead of reading
        // the letter.
        world().memos.clear();
        benchmark::DoNotOptimize(PreviewOverlay::isMarkdownContent(letter, services));
    }
}
BENCHMARK(markdownVerdictOfRtf)->Unit(benchmark::kMillisecond);

// Builds, shows and paints the preview, then lets its load finish and scrolls it through; the
// time is the first paint, the counter the longest stretch between two turns of the event loop.
void openAndScroll(benchmark::State &state, const QString &text)
{
    // The remainder keeps the id between 100 and 196, apart from the fixed ids in this file. For
    // the markdown text of 100,000 characters it is 90, which gives 190.
    const ClipboardItem clip = item(ItemType::text, text, 100 + qint64(text.size() % 97));
    const PreviewServices services = world().services();
    double longest = 0;
    for (auto _ : state) {
        world().memos.clear();
        QElapsedTimer clock;
        clock.start();
        PreviewOverlay overlay(clip, std::nullopt, [] { }, services);
        overlay.resize(1000, 900);
        overlay.show();
        overlay.repaint();
        // Taken before the waits below, so the load and the scrolling affect only the counter.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The stretches: the time between two ticks of a zero timer while the load finishes and
        // the view scrolls.
        QElapsedTimer tick;
        // Started after the first paint, so building the preview is not counted as a stretch.
        tick.start();
        QTimer probe;
        // A zero timer fires on each turn of the event loop. If something holds the thread for
        // 12,000,000 ns, the next tick comes that late and is recorded as 12 ms.
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            longest = std::max(longest, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        probe.start();
        if (!QTest::qWaitFor([&] { return !overlay.isLoading(); }, 30000))
            state.SkipWithError("the load did not end");
        // Rendered markdown is built in pieces and its texts laid out in steps; the stretches
        // count until the last piece is in and the steps have had their time.
        const auto complete = [&] {
            // Looked up afresh on every poll, because the views may appear only after the load.
            // With none at all, all_of on the empty list is true, so a preview without markdown
            // blocks passes at once.
            const QList<MDBlocksView *> views = overlay.findChildren<MDBlocksView *>();
            return std::all_of(views.begin(), views.end(),
                               [](const MDBlocksView *view) { return view->isComplete(); });
        };
        if (!QTest::qWaitFor(complete, 60000))
            state.SkipWithError("the markdown was not completed");
        QTest::qWait(300);
        for (auto *scroll : overlay.findChildren<QAbstractScrollArea *>()) {
            // Twenty steps of one page each, not necessarily to the end of a long text. A shorter
            // view stops at its maximum, since setValue() clamps.
            for (int step = 0; step < 20; ++step) {
                QScrollBar *bar = scroll->verticalScrollBar();
                bar->setValue(bar->value() + bar->pageStep());
                // Returns to the event loop after each step, so that the scrolled view is painted
                // and the probe can tick; without it, all twenty steps would count as one stretch.
                QTest::qWait(1);
            }
        }
        probe.stop();
    }
    state.counters["longest_gui_stretch_ms"] = longest;
}

// Each line carries the length of the text before it, so no two are alike: the first ends in
// "number 0.", the second in "number 61.". The last line may run a little past the 5,000,000
// characters.
QString plainText5MB()
{
    QString text;
    while (text.size() < 5'000'000)
        text += QStringLiteral("A line of ordinary prose that goes on for a while, number %1.\n")
                    .arg(text.size());
    return text;
}

// Some 5,900 objects of about 825 characters, all on one line without a break. Each is followed by
// a comma, so the empty object at the end is what keeps the array valid JSON.
QString json49MB()
{
    QString text = QStringLiteral("[");
    int n = 0;
    while (text.size() < 4'900'000)
        text += QStringLiteral("{\"id\": %1, \"name\": \"%2\"},").arg(n++).arg(QString(800, u'x'));
    text += QStringLiteral("{}]");
    return text;
}

// One arg() call fills both places marked %1, so section 7 also links to an address ending in 7.
// The cut at the end gives exactly 100,000 characters and may fall in the middle of a section.
QString markdown100k()
{
    QString text;
    int n = 0;
    while (text.size() < 100'000)
        text += QStringLiteral("## Section %1\n\n- **point** with `code`\n- another point\n\n"
                               "A paragraph with a [link](https://example.org/%1).\n\n")
                    .arg(++n);
    return text.left(100'000);
}

void firstPaintPlain(benchmark::State &state)
{
    // Static, so it is built on the first call only and never inside the timed loop.
    static const QString text = plainText5MB();
    openAndScroll(state, text);
}
BENCHMARK(firstPaintPlain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void firstPaintJSON(benchmark::State &state)
{
    static const QString text = json49MB();
    openAndScroll(state, text);
}
BENCHMARK(firstPaintJSON)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void firstPaintMarkdown(benchmark::State &state)
{
    static const QString text = markdown100k();
    openAndScroll(state, text);
}
BENCHMARK(firstPaintMarkdown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Numbered by offset like the plain text, then cut to the exact length. Shorter results are
// beginnings of longer ones: prose(3000) is the start of prose(8000).
QString prose(qsizetype characters)
{
    QString text;
    while (text.size() < characters)
        text += QStringLiteral("Words of an ordinary note, written on and on, line %1. ")
                    .arg(text.size());
    return text.left(characters);
}

void lightSizeCold(benchmark::State &state)
{
    const QString text = prose(8000);
    for (auto _ : state) {
        // Dropped in every pass, so that each call has to measure the text again.
        world().memos.lightSizeCache.reset();
        benchmark::DoNotOptimize(LightPreviewPopover::contentSize(text, world().memos));
    }
}
BENCHMARK(lightSizeCold)->Unit(benchmark::kMillisecond);

void lightSizeMemoHit(benchmark::State &state)
{
    const QString text = prose(8000);
    // Fills the cache. The loop then asks with the very same string object, unlike
    // lightSizeKeyHit.
    LightPreviewPopover::contentSize(text, world().memos);
    for (auto _ : state)
        benchmark::DoNotOptimize(LightPreviewPopover::contentSize(text, world().memos));
}
BENCHMARK(lightSizeMemoHit)->Unit(benchmark::kMicrosecond);

// Two equal texts in separate strings, asked in turn: every ask forms the key.
void lightSizeKeyHit(benchmark::State &state)
{
    const QString one = prose(8000);
    // This constructor copies the characters. A plain copy of the QString would share the buffer
    // of the first, and the two could be told equal by their address alone.
    const QString other(one.constData(), one.size());
    LightPreviewPopover::contentSize(one, world().memos);
    bool flip = false;
    for (auto _ : state) {
        // Flipped before the call, so the first timed ask is for the other string, not the one
        // that filled the cache.
        flip = !flip;
        benchmark::DoNotOptimize(
            LightPreviewPopover::contentSize(flip ? other : one, world().memos));
    }
}
BENCHMARK(lightSizeKeyHit)->Unit(benchmark::kMicrosecond);

// Builds the popover beside a card in the middle of the screen and shows it; the time ends with
// the window's first paint of what the item shows (for an image, the decoded picture).
void lightPopoverFirstPaint(benchmark::State &state, const ClipboardItem &clip, bool image)
{
    const PreviewServices services = world().services();
    const QRect card(800, 600, 250, 250);
    const QRect screen(0, 0, 1920, 1080);
    for (auto _ : state) {
        world().memos.clear();
        // The size cache is reset by name besides clear(), so that a size measured in an earlier
        // pass cannot shorten this one.
        world().memos.lightSizeCache.reset();
        // Only an image's content is a path with file facts to forget; for text it is the text
        // itself.
        if (image)
            world().imageInfo.invalidate(clip.content);
        QElapsedTimer clock;
        clock.start();
        LightPreviewWindow window;
        auto *content = new LightPreviewPopover(clip, services);
        // Woken by the decode's answer, not by a polling interval.
        const QDeadlineTimer deadline(10000);
        // Inside the timed stretch, so an image's decode counts. Content that is not loading skips
        // the loop; a decode that hangs is given up after 10 s, and the check of the body below
        // then reports it.
        while (content->isLoading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        window.open(content, card, screen, false);
        window.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Checked after the time is taken: it makes sure that the paint just timed showed the
        // picture and not something put in its place.
        if (image && content->body() != LightPreviewPopover::Body::image)
            state.SkipWithError("no picture");
        window.close();
    }
}

void lightFirstPaintText(benchmark::State &state)
{
    // Built once; the popover's own work starts from a finished item in every pass.
    static const ClipboardItem clip = item(ItemType::text, prose(3000), 300);
    lightPopoverFirstPaint(state, clip, false);
}
BENCHMARK(lightFirstPaintText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void lightFirstPaintPng(benchmark::State &state)
{
    static const ClipboardItem clip = [] {
        QImage picture(440, 360, QImage::Format_ARGB32);
        picture.fill(QColor(70, 130, 180));
        QPainter painter(&picture);
        // Forty overlapping strips running to the lower right corner. The last starts at 429, 351
        // and is clipped by the 440 x 360 picture; its hue of 351 is still within the 0 to 359
        // that fromHsv() accepts.
        for (int i = 0; i < 40; ++i)
            painter.fillRect(QRect(i * 11, i * 9, 60, 40), QColor::fromHsv(i * 9, 200, 230));
        painter.end();
        const QString path = folder().filePath(QStringLiteral("light.png"));
        picture.save(path, "PNG");
        return item(ItemType::image, path, 301);
    }();
    lightPopoverFirstPaint(state, clip, true);
}
BENCHMARK(lightFirstPaintPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    // Only a default for runs without a chosen platform, and of use only here: the QApplication
    // below reads it while being constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Runs the benchmarks while the application object is alive, which the widgets, and the World
    // made on first use, depend on.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
