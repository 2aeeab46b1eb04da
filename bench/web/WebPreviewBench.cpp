// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of a web page preview against a loopback page, measured from the creation of the view
// (which is what the preview window does once Space has prepared it) to the page's first
// frame: the first preview of a run, which loads the web preview module and starts the browser
// engine, and later ones. The views come from the module through WebPreviewLoader, as in the
// program, and this process does not link the engine: it starts with the first view. Also the
// memory of this process and of the engine's processes with one preview open and after it has
// closed (the renderer must be gone), and the GUI thread's longest stretch meanwhile.
//
// Run under an X server (Xvfb with a window manager is enough); as root the engine needs
// QTWEBENGINE_DISABLE_SANDBOX=1.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "UI/OverlayWindow/WebPreviewView/WebPreviewLoader.h"
#include "common/StretchProbe.h"
#include "support/LoopbackHttpServer.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// The page renames itself once its first frame has been produced: two animation frames after
// its script runs, the first one has been drawn.
constexpr const char *kPage
    = "<html><head><title>Loopback page</title></head><body><h1>Hello</h1>"
      "<p>A page served on 127.0.0.1 for the preview's benchmark.</p>"
      "<a href=\"/other.html\">other</a>"
      "<script>requestAnimationFrame(function(){requestAnimationFrame(function(){"
      "document.title='painted';});});</script></body></html>";

test::LoopbackHttpServer &server()
{
    static test::LoopbackHttpServer instance;
    static const bool served = [] {
        instance.serve(u"/page.html"_s, { .body = kPage, .contentType = "text/html" });
        return true;
    }();
    Q_UNUSED(served);
    return instance;
}

using bench::StretchProbe;

struct Process
{
    qint64 parent = 0;
    qint64 residentBytes = 0;
    bool zygote = false;
};

QMap<qint64, Process> processes()
{
    QMap<qint64, Process> all;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        QFile statm(u"/proc/%1/statm"_s.arg(pid));
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may hold spaces; the fields after its closing parenthesis do not.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        Process process;
        process.parent = fields.value(1).toLongLong();
        process.residentBytes = statm.readAll().split(' ').value(1).toLongLong() * page;
        if (cmdline.open(QIODevice::ReadOnly))
            process.zygote = cmdline.readAll().contains("--type=zygote");
        all.insert(pid, process);
    }
    return all;
}

struct Memory
{
    double programMB = 0;
    double engineMB = 0;
    int renderers = 0;
};

// This process, and every process descending from it (the engine's zygotes, GPU process and
// renderers).
Memory memory()
{
    const QMap<qint64, Process> all = processes();
    const qint64 self = ::getpid();
    Memory memory;
    memory.programMB = double(all.value(self).residentBytes) / 1e6;
    QList<qint64> ours { self };
    for (qsizetype i = 0; i < ours.size(); ++i) {
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it->parent != ours[i] || ours.contains(it.key()))
                continue;
            ours.append(it.key());
            memory.engineMB += double(it->residentBytes) / 1e6;
            // Renderers are forked by a zygote and keep its command line.
            memory.renderers += all.value(ours[i]).zygote ? 1 : 0;
        }
    }
    return memory;
}

WebPreviewLoader &loader()
{
    static WebPreviewLoader instance({ QString::fromUtf8(WEB_MODULE) });
    return instance;
}

std::unique_ptr<QWidget> openPreview(double *makeMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QWidget> view(
        loader().makeView(server().url(u"/page.html"_s).toString(), WebViewBindings {}, nullptr));
    if (makeMs)
        *makeMs = double(clock.nsecsElapsed()) / 1e6;
    view->resize(900, 640);
    view->show();
    return view;
}

// Waits as the program's event loop does, asleep until an event comes and then handling it at
// once. The engine runs its browser thread's tasks on this thread's event loop, and a navigation
// passes between that thread and the engine's others hundreds of times; QTest::qWaitFor sleeps
// 10 ms between its passes over the events, which alone stretched a loopback page to seconds.
bool waitForFirstFrame(QWidget &view)
{
    const auto painted = [&] { return view.property("title") == u"painted"_s; };
    if (painted())
        return true;
    QEventLoop loop;
    // The view's class is the engine's, which this process does not link: its signal by name.
    if (!QObject::connect(&view, SIGNAL(titleChanged(QString)), &loop, SLOT(quit())))
        return false;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    deadline.start(60000);
    while (!painted() && !timedOut)
        loop.exec();
    return painted();
}

// Times one preview from creation to first frame, then closes it; the GUI stretch covers both.
void openAndClose(benchmark::State &state)
{
    double longest = 0;
    double longestMake = 0;
    for (auto _ : state) {
        StretchProbe probe;
        QElapsedTimer clock;
        clock.start();
        double makeMs = 0;
        std::unique_ptr<QWidget> view = openPreview(&makeMs);
        if (!waitForFirstFrame(*view)) {
            state.SkipWithError(loader().isLoaded() ? "no first frame" : "no web preview module");
            break;
        }
        longestMake = std::max(longestMake, makeMs);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        view.reset();
        QTest::qWait(100);
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_gui_stretch_ms"] = longest;
    // The view's creation alone (for the first preview, the module's load and the engine's start).
    state.counters["make_view_ms"] = longestMake;
}

// Registered first, so it meets the engine not yet started.
void firstPreviewOfRun(benchmark::State &state)
{
    openAndClose(state);
}
BENCHMARK(firstPreviewOfRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void laterPreview(benchmark::State &state)
{
    openAndClose(state);
}
BENCHMARK(laterPreview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The memory with a preview open, and once it has closed (the engine's renderer is given a few
// seconds to exit).
void memoryOpenAndClosed(benchmark::State &state)
{
    Memory open;
    Memory closed;
    for (auto _ : state) {
        std::unique_ptr<QWidget> view = openPreview();
        if (!waitForFirstFrame(*view)) {
            state.SkipWithError("no first frame");
            break;
        }
        QTest::qWait(500);
        open = memory();
        view.reset();
        const bool rendererGone = QTest::qWaitFor([] { return memory().renderers == 0; }, 5000);
        Q_UNUSED(rendererGone); // the count below says it
        QTest::qWait(500);
        closed = memory();
    }
    state.counters["program_open_MB"] = open.programMB;
    state.counters["engine_open_MB"] = open.engineMB;
    state.counters["renderers_open"] = open.renderers;
    state.counters["program_closed_MB"] = closed.programMB;
    state.counters["engine_closed_MB"] = closed.engineMB;
    state.counters["renderers_closed"] = closed.renderers;
}
BENCHMARK(memoryOpenAndClosed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace mopsel

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
