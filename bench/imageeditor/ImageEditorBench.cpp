// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor on a 12-megapixel JPEG over a real store (offscreen):
//   openToFirstPaint      from show() to the canvas's first paint of the fitted image;
//                         counter longest_gui_stall_ms: the longest gap of a 5 ms timer on the
//                         GUI thread meanwhile (the timer's own 5 ms taken off).
//   penStrokeFrame        one frame of a pen stroke being dragged with 200 annotations present:
//                         a pointer move and the canvas's repaint.
//   saveWith20Annotations from save() until the store ended the edit (the file is written);
//                         counter longest_gui_stall_ms as above.
//   rotateWith50Annotations from a click on the toolbar's rotate button until the canvas painted
//                         the turned image; counter longest_gui_stall_ms as above.
//   enterCropModeWith50Annotations  the Crop button's click, which bakes the 50 annotations on
//                         the GUI thread: the time of that one stall.
//   applyCrop             the Apply Crop button's click on the whole image but a 10-pixel border,
//                         on the GUI thread: the time of that one stall.
//   cutOut                from a click on Cut Out until the canvas painted the result; counter
//                         longest_gui_stall_ms as above.
//   filtersToFullGrid     from a click on Filters until the popover shows its nine cells; counter
//                         longest_gui_stall_ms as above.
//   filterTapToPreview    from a tap on the Noir cell until the canvas painted the whole image in
//                         Noir; counter longest_gui_stall_ms as above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/FilterPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditCanvas.h"
#include "UI/OverlayWindow/Editor/ImageEditOverlay.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"

namespace mopsel {
namespace {

// With `subject`, a red disc in the middle of grey noise stands out for the cut-out.
QString writePhoto(const QString &path, bool subject = false)
{
    // Format_RGB32 holds four bytes a pixel, so each scan line can be filled as an array of 4000
    // QRgb values.
    QImage image(4000, 3000, QImage::Format_RGB32);
    // The fixed seed gives the same noise, and so the same photo, on every run; otherwise the work
    // of decoding and encoding would differ between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Noise is 0 to 23. The subject's colours stay below 256 with it (120 + 23 = 143), but
            // the gradient can pass 255 and is masked: at x = 3999, 249 + 23 = 272 wraps to 16.
            const int noise = int(random.bounded(24));
            const bool inDisc
                = subject && (x - 2000) * (x - 2000) + (y - 1500) * (y - 1500) < 900 * 900;
            if (subject)
                line[x] = inDisc ? qRgb(220, 30 + noise, 40)
                                 : qRgb(110 + noise, 120 + noise, 110 + noise);
            else
                line[x]
                    = qRgb((x / 16 + noise) & 0xff, (y / 12 + noise) & 0xff, ((x + y) / 28) & 0xff);
        }
    }
    // The file is lossy at quality 88. A failed write ends the program, since no benchmark here
    // can run without its photo.
    if (!image.save(path, "JPEG", 88))
        qFatal("cannot write the photo");
    return path;
}

// The longest gap between ticks of a 5 ms timer while it lives.
class StallWatch
{
public:
    // Ticks arrive only while the GUI thread processes events, so a blocked thread shows up as a
    // long gap. The watch must therefore be made on that thread, right before the work it
    // observes.
    StallWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed());
            m_clock.restart();
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const
    {
        // The gap still open since the last tick counts too, or a block lasting up to this call
        // would be missed. With a longest finished gap of 12 ms and 40 ms since the last tick, the
        // answer is 40 - 5 = 35. Gaps under 5 ms give 0, not a negative stall.
        return std::max(0.0, double(std::max(m_longest, m_clock.nsecsElapsed())) / 1e6 - 5.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Counts paint events instead of keeping a flag, so that a caller can compare the number before
// and after a repaint. The filter answers false, which lets the event go on to the canvas so that
// it really paints.
class PaintWatch final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Members are built in this order and destroyed in reverse: the store takes the storage, settings
// and the others in its constructor, so it comes after them, and the folder comes first so that it
// outlives everything that keeps files in it.
struct Fixture
{
    QTemporaryDir dir;
    AppSettings settings { std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                       QSettings::IniFormat) };
    Storage storage { dir.filePath(QStringLiteral("data")) };
    test::FakePasteboard pasteboard;
    test::NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store { storage, settings, pasteboard, workspace, pending };
    ClipboardItem item;

    // Puts one image item in place without a capture: the file first, because the row needs its
    // content name, then the row, which gives the id, then the history.
    explicit Fixture(bool subject = false)
    {
        QFile photo(writePhoto(dir.filePath(QStringLiteral("photo.jpg")), subject));
        photo.open(QIODevice::ReadOnly);
        ClipboardItem stored;
        stored.type = ItemType::image;
        stored.content = storage.writeFile(photo.readAll(), u"jpg");
        stored.preview = QStringLiteral("4000 × 3000");
        stored.hash = QStringLiteral("photo");
        stored.id = storage.insert({ .type = stored.type,
                                     .content = stored.content,
                                     .preview = stored.preview,
                                     .hash = stored.hash,
                                     .createdAt = 1,
                                     .appBundleID = {},
                                     .appName = {} });
        // The row went straight to the storage, so the history is handed the item separately,
        // complete with its new id.
        store.history().insertItem(stored, 0);
        item = stored;
    }
};

// The window owns the overlay as its parent and must be declared first, since the overlay's
// initializer takes its address. The overlay works on the fixture's store, so an Editor must be
// declared after its Fixture. The window is not shown here: that step belongs to the callers, one
// of which times it.
struct Editor
{
    QWidget window;
    ImageEditOverlay *overlay;

    Editor(Fixture &f)
        : overlay(new ImageEditOverlay(f.item, f.store, {}, &window))
    {
        (new QVBoxLayout(&window))->addWidget(overlay);
        // This is the overlay's own layout; the window's layout, made just above, keeps its
        // margins.
        overlay->layout()->setContentsMargins(0, 0, 0, 0);
        window.resize(1280, 1000);
    }
};

void openToFirstPaint(benchmark::State &state)
{
    Fixture f;
    // Keeps the worst stall of all iterations, not an average.
    double stall = 0;
    for (auto _ : state) {
        Editor editor(f);
        PaintWatch watch;
        ImageEditCanvas *canvas = editor.overlay->canvas();
        // Installed before show(), so that the first paint cannot slip by uncounted.
        canvas->installEventFilter(&watch);
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        editor.window.show();
        while (clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The canvas may have painted before its image arrived, so an earlier paint proves
            // nothing. Once the image is there, a repaint is forced, and the loop ends only if the
            // count rose, say from 1 to 2, which shows that a paint event was delivered.
            if (editor.overlay->state().workingImage() && watch.paints > 0) {
                const int before = watch.paints;
                canvas->repaint();
                if (watch.paints > before)
                    break;
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stall = std::max(stall, stalls.longestMs());
        canvas->removeEventFilter(&watch);
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
// With manual time the reported time is the one passed to SetIterationTime, in seconds, so
// building and destroying the editor stays out of it.
BENCHMARK(openToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Brings the editor to a steady state before a measurement: the image is awaited for at most 10 s,
// then painted once, so the first paint's cost does not fall into the caller's time.
void loaded(Editor &editor)
{
    editor.window.show();
    QElapsedTimer clock;
    clock.start();
    while (!editor.overlay->state().workingImage() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    editor.overlay->canvas()->repaint();
}

// Draws through the same gesture calls for each shape. The seed is fixed, so every call places its
// shapes at the same points, and 50 annotations mean ten of each of the five tools.
void addAnnotations(ImageEditState &state, int count)
{
    const QRectF area(0, 0, 1000, 1000);
    QRandomGenerator random(3);
    const MarkupTool tools[] = { MarkupTool::pen, MarkupTool::rect, MarkupTool::arrow,
                                 MarkupTool::ellipse, MarkupTool::line };
    for (int i = 0; i < count; ++i) {
        state.markup().chooseTool(tools[i % 5]);
        const QPointF start(random.bounded(900), random.bounded(900));
        // The offset is 5 to 104 in each direction, so no shape is empty.
        const QPointF end = start + QPointF(random.bounded(100) + 5, random.bounded(100) + 5);
        // A gesture grows in three steps, from the start to halfway to the end, so a pen stroke
        // gets a point between its two ends.
        state.markup().gestureChanged(start, start, area);
        state.markup().gestureChanged(start, (start + end) / 2, area);
        state.markup().gestureChanged(start, end, area);
        state.markup().gestureEnded(start, end, area);
        state.markup().chooseTool(tools[i % 5]);
    }
}

// One stroke is pressed before the loop and released after it, so it grows over the 300 frames and
// later frames carry a longer one. This benchmark uses the library's own clock, not manual time.
void penStrokeFrame(benchmark::State &state)
{
    Fixture f;
    Editor editor(f);
    loaded(editor);
    addAnnotations(editor.overlay->state(), 200);
    editor.overlay->state().markup().chooseTool(MarkupTool::pen);
    ImageEditCanvas *canvas = editor.overlay->canvas();
    const QRectF fitted = canvas->fitted();
    const QPointF start = fitted.center();
    QMouseEvent press(QEvent::MouseButtonPress, start, canvas->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(canvas, &press);
    canvas->repaint();
    int step = 0;
    for (auto _ : state) {
        // Sways up to 300 pixels sideways while y climbs from -100 to 99 and then jumps back. Step
        // 0 gives (0, -100), step 100 about (-288, 0), so successive moves never repeat a point.
        const QPointF at = start + QPointF(std::sin(step * 0.05) * 300, (step % 200) - 100);
        ++step;
        // A move has no button of its own; the held left button is given in the button state,
        // which marks it as a drag.
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(canvas, &move);
        // repaint() paints before it returns, so the frame's cost falls inside this iteration;
        // update() would only post it for later.
        canvas->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, canvas->mapToGlobal(start),
                        Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(canvas, &release);
}
BENCHMARK(penStrokeFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

void saveWith20Annotations(benchmark::State &state)
{
    double stall = 0;
    for (auto _ : state) {
        // The result comes from SetIterationTime; pausing only keeps the setup out of the CPU time
        // reported beside it.
        state.PauseTiming();
        // A save ends the edit, so each iteration starts with a new store and editor.
        Fixture f;
        Editor editor(f);
        // The wait below ends when the store no longer has an item being edited. Without this line
        // it would be over at once and time only the call to save().
        f.store.edit().setImageEditingItem(f.item);
        loaded(editor);
        addAnnotations(editor.overlay->state(), 20);
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        state.ResumeTiming();
        editor.overlay->state().save();
        while (f.store.edit().imageEditingItem() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stall = std::max(stall, stalls.longestMs());
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
BENCHMARK(saveWith20Annotations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Processes events until `done` or 60 s.
template<typename Predicate> void spinUntil(Predicate done)
{
    // The condition is tested before any event is processed, so one that already holds returns
    // without a turn of the event loop.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Clicks a toolbar control and runs until its operation ended and the canvas painted its result;
// answers the time taken, the longest stall meanwhile and whether the image changed.
struct Clicked
{
    double seconds = 0;
    double longestStallMs = 0;
    bool changed = false;
};
// Needs an editor whose image is loaded, since the image's key is read before the click.
Clicked clickUntilPainted(Editor &editor, ImageEditToolbar::Control control)
{
    ImageEditCanvas *canvas = editor.overlay->canvas();
    ImageEditState &edit = editor.overlay->state();
    // The key identifies the image's data and is shared by plain copies, so a new key means a new
    // image without comparing 12 million pixels.
    const qint64 before = edit.workingImage()->cacheKey();
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    editor.overlay->toolbar()->control(control)->click();
    // click() runs its handlers before it returns, so the operation's flag must be set by then or
    // this wait would end early. Testing both flags lets rotation and cut-out share the function.
    spinUntil([&] { return !edit.transforming() && !edit.removingBackground(); });
    canvas->repaint();
    Clicked result;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.longestStallMs = stalls.longestMs();
    result.changed = edit.workingImage() && edit.workingImage()->cacheKey() != before;
    return result;
}

// One editor serves all iterations, so each turn starts from the image the previous one left.
void rotateWith50Annotations(benchmark::State &state)
{
    Fixture f;
    Editor editor(f);
    loaded(editor);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        addAnnotations(editor.overlay->state(), 50);
        editor.overlay->state().markup().chooseTool(MarkupTool::pen);
        state.ResumeTiming();
        const Clicked clicked = clickUntilPainted(editor, ImageEditToolbar::Control::rotateRight);
        state.SetIterationTime(clicked.seconds);
        stall = std::max(stall, clicked.longestStallMs);
        // Reported as an error, so that a click without effect cannot pass for a very fast
        // rotation.
        if (!clicked.changed)
            state.SkipWithError("the image did not turn");
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
BENCHMARK(rotateWith50Annotations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void enterCropModeWith50Annotations(benchmark::State &state)
{
    Fixture f;
    Editor editor(f);
    loaded(editor);
    QAbstractButton *crop = editor.overlay->toolbar()->control(ImageEditToolbar::Control::crop);
    for (auto _ : state) {
        state.PauseTiming();
        addAnnotations(editor.overlay->state(), 50);
        editor.overlay->state().markup().chooseTool(MarkupTool::pen);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // No events are processed between the two clock readings, so the time is that of the
        // click's handlers alone. That is the stall itself, and no StallWatch is needed.
        crop->click();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        // The second click leaves crop mode again, untimed, so that the next iteration's click
        // enters it.
        crop->click();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(enterCropModeWith50Annotations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void applyCrop(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        Editor editor(f);
        loaded(editor);
        ImageEditState &edit = editor.overlay->state();
        edit.toggleCropMode();
        // The rectangle is in fractions of the image: 10 / 4000 = 0.0025 from the left and 3980 /
        // 4000 = 0.995 wide, which comes to 3980 × 2980 pixels.
        edit.setCropRect({ 10.0 / 4000, 10.0 / 3000, 3980.0 / 4000, 2980.0 / 3000 });
        // Events left over from entering crop mode run here, before the clock starts.
        QCoreApplication::processEvents();
        QAbstractButton *apply
            = editor.overlay->toolbar()->control(ImageEditToolbar::Control::applyCrop);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        apply->click();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The size must match exactly; a crop rounded one pixel off counts as an error too.
        if (edit.workingImage()->size() != QSize(3980, 2980))
            state.SkipWithError("the crop was not applied");
    }
}
BENCHMARK(applyCrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void cutOut(benchmark::State &state)
{
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Asks for the photo with the red disc, as the plain gradient has nothing that stands out.
        Fixture f(true);
        Editor editor(f);
        loaded(editor);
        state.ResumeTiming();
        const Clicked clicked = clickUntilPainted(editor, ImageEditToolbar::Control::cutOut);
        state.SetIterationTime(clicked.seconds);
        stall = std::max(stall, clicked.longestStallMs);
        if (!clicked.changed)
            state.SkipWithError("no subject was cut out");
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
BENCHMARK(cutOut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The cast is unchecked and relies on the popover's content being a FilterPopover. Both callers
// click the Filters button before they call this.
FilterPopover &filterContent(Editor &editor)
{
    return *static_cast<FilterPopover *>(editor.overlay->toolbar()->filterPopover()->content());
}

void filtersToFullGrid(benchmark::State &state)
{
    Fixture f;
    Editor editor(f);
    loaded(editor);
    QAbstractButton *filters
        = editor.overlay->toolbar()->control(ImageEditToolbar::Control::filters);
    double stall = 0;
    for (auto _ : state) {
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        filters->click();
        spinUntil([&] { return filterContent(editor).cells().size() == 9; });
        // One more turn of the event loop, so that work already queued for the new cells is still
        // counted.
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stall = std::max(stall, stalls.longestMs());
        state.PauseTiming();
        // Clicking again closes the popover, so that the next iteration's click opens it.
        filters->click();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
BENCHMARK(filtersToFullGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void filterTapToPreview(benchmark::State &state)
{
    Fixture f;
    Editor editor(f);
    loaded(editor);
    // The popover is opened and filled once, outside the measurement, and then stays open for all
    // the taps.
    editor.overlay->toolbar()->control(ImageEditToolbar::Control::filters)->click();
    spinUntil([&] { return filterContent(editor).cells().size() == 9; });
    ImageEditState &edit = editor.overlay->state();
    ImageEditCanvas *canvas = editor.overlay->canvas();
    double stall = 0;
    // Even rounds tap cell 2 and odd ones cell 1, so the five iterations go 2, 1, 2, 1, 2.
    int round = 0;
    for (auto _ : state) {
        // Noir and Mono in turn, so every tap changes the picture.
        const int index = round++ % 2 == 0 ? 2 : 1;
        const qint64 before = edit.workingImage()->cacheKey();
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        filterContent(editor).cells().at(index)->click();
        // Only a new image ends this wait before its 60 s limit, which is why the same filter is
        // not tapped twice running.
        spinUntil([&] { return edit.workingImage()->cacheKey() != before; });
        canvas->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stall = std::max(stall, stalls.longestMs());
        // Runs what the tap left queued after the time is taken, so that it does not fall into the
        // next round.
        QCoreApplication::processEvents();
    }
    state.counters["longest_gui_stall_ms"] = stall;
}
BENCHMARK(filterTapToPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace mopsel

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment is overridden.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of the arguments; this takes out the
    // benchmark library's. The benchmarks then run on this thread, the GUI thread, while the
    // application object exists.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
