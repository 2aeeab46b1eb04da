// SPDX-License-Identifier: GPL-3.0-or-later
// Text file previews: loading 2 MB files that end in each of the decoders, rendering a
// 100,000-character markdown document on a worker, and building its view on the GUI thread.
// Peak resident memory is reported with each row.
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <sys/resource.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"

namespace {

class NoWorkspace final : public mopsel::Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

void reportPeak(benchmark::State &state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = folder().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return path;
}

QByteArray toBig5(const QByteArray &utf8)
{
    iconv_t cd = iconv_open("BIG5", "UTF-8");
    QByteArray out(utf8.size() * 2, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

void loadFile(benchmark::State &state, const QString &path)
{
    for (auto _ : state) {
        auto text = mopsel::FileTextLoader::load(path);
        if (!text)
            state.SkipWithError("the file did not load");
        benchmark::DoNotOptimize(text);
    }
    reportPeak(state);
}

void loadUtf8Log(benchmark::State &state)
{
    static const QString path = [] {
        QByteArray log;
        for (int i = 0; log.size() < 2'000'000; ++i)
            log += "2026-01-01 12:00:00 INFO request " + QByteArray::number(i) + " served in 12 ms\n";
        log.truncate(2'000'000);
        return writeFile(QStringLiteral("utf8.log"), log);
    }();
    loadFile(state, path);
}
BENCHMARK(loadUtf8Log)->Unit(benchmark::kMillisecond);

void loadBig5(benchmark::State &state)
{
    static const QString path = [] {
        const QByteArray line = toBig5(QStringLiteral("剪貼簿的歷史紀錄與中文測試，第一行文字。\n").toUtf8());
        QByteArray big5 = line.repeated(2'000'000 / line.size());
        return writeFile(QStringLiteral("big5.txt"), big5);
    }();
    loadFile(state, path);
}
BENCHMARK(loadBig5)->Unit(benchmark::kMillisecond);

void loadRandomBytes(benchmark::State &state)
{
    static const QString path = [] {
        QByteArray bytes(2'000'000, '\0');
        QRandomGenerator generator(7);
        for (char &b : bytes)
            b = char(generator.bounded(256));
        return writeFile(QStringLiteral("random.bin"), bytes);
    }();
    loadFile(state, path);
}
BENCHMARK(loadRandomBytes)->Unit(benchmark::kMillisecond);

// 100,000 characters of sections, each with a heading, prose with inline markup, a bullet, a
// quote, a four-row table and a code block. `proseLines` sets how much prose a section holds,
// and so how many tables and blocks the document has.
QString markdownDocument(int proseLines)
{
    QString md;
    for (int section = 0; md.size() < 100'000; ++section) {
        md += QStringLiteral("## Section %1\n\n").arg(section);
        for (int line = 0; line < proseLines; ++line)
            md += QStringLiteral("Some **bold** and *italic* text with `code` and a "
                                 "[link](https://example.com/%1), line %2.\n")
                      .arg(section)
                      .arg(line);
        md += QStringLiteral("- a bullet\n> a quote\n\n| Key | Value | Note |\n|---|---|---|\n"
                             "| a | 1 | x |\n| b | 2 | y |\n| c | 3 | z |\n\n```sh\n"
                             "echo \"section %1\" --flag 42\n# done\n```\n")
                  .arg(section);
    }
    return md.left(100'000);
}

// A table and a code block every ~370 characters (about 270 tables), or every ~2,600
// (about 40 tables).
constexpr int kDense = 1;
constexpr int kTypical = 25;

void renderMarkdown(benchmark::State &state)
{
    const QString md = markdownDocument(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::MarkdownRenderer::renderBlocks(md));
    reportPeak(state);
}
BENCHMARK(renderMarkdown)->Arg(kDense)->Arg(kTypical)->Unit(benchmark::kMillisecond)->UseRealTime();

void buildMarkdownView(benchmark::State &state)
{
    const QList<mopsel::MDBlock> blocks
        = mopsel::MarkdownRenderer::renderBlocks(markdownDocument(int(state.range(0))));
    NoWorkspace workspace;
    double longest = 0;
    for (auto _ : state) {
        // The longest time between two ticks of a zero timer: the GUI thread's longest stretch
        // without returning to its event loop while the view is built in its pieces.
        QElapsedTimer tick;
        tick.start();
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            longest = std::max(longest, double(tick.nsecsElapsed()) / 1e6);
            tick.restart();
        });
        probe.start();
        // Built inside a scrolling area of the preview window's size and shown, so every text is
        // laid out and the first screen painted; the clock runs until the last piece is in.
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(760, 600);
        auto *view = new mopsel::MDBlocksView(blocks, workspace);
        area.setWidget(view);
        area.show();
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor([view] { return view->isComplete(); }, 60000))
            state.SkipWithError("the view was not completed");
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(view->height());
        // The texts' layout steps that follow count for the stretches, not for the time.
        state.PauseTiming();
        QTest::qWait(300);
        probe.stop();
        state.ResumeTiming();
    }
    state.counters["blocks"] = double(blocks.size());
    state.counters["longest_gui_stretch_ms"] = longest;
    reportPeak(state);
}
BENCHMARK(buildMarkdownView)->Arg(kDense)->Arg(kTypical)->Unit(benchmark::kMillisecond);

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
