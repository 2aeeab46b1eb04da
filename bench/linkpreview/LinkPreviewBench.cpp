// SPDX-License-Identifier: GPL-3.0-or-later
// Link previews: extracting the head of a 1 MiB page, fetching 100 links with pictures from a
// loopback server four at a time (with the longest stretch the GUI thread was busy), and the
// memory that 300 cached previews take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "Services/LinkPreview/LinkMetadataService.h"
#include "Services/LinkPreview/PageHeadParser.h"
#include "support/LoopbackHttpServer.h"

using namespace mopsel;
using namespace Qt::StringLiterals;

namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage photoLike(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(12));
            line[x] = qRgb((x / 4 + n) & 255, (y / 3 + n) & 255, (x + y) / 8 & 255);
        }
    }
    return image;
}

// CPU time the calling thread has used: unlike wall time, it does not grow while the thread waits
// for a core on a loaded machine.
qint64 threadCpuUs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A real-looking head followed by body text up to 1 MiB, with no "</head>" to stop at.
QByteArray megabytePage()
{
    QByteArray page = "<!doctype html><html><head><meta charset=\"utf-8\">"
                      "<title>A long article</title>"
                      "<meta property=\"og:title\" content=\"A long article\">"
                      "<meta property=\"og:image\" content=\"/og.png\">"
                      "<link rel=\"icon\" sizes=\"32x32\" href=\"/32.png\">";
    for (int i = 0; page.size() < 1024 * 1024; ++i)
        page += "<p class=\"text\">Paragraph " + QByteArray::number(i)
            + " with <a href=\"/x\">a link</a> and some words to fill the line.</p>\n";
    page.truncate(1024 * 1024);
    return page;
}

void BM_HeadExtractorOneMebibyte(benchmark::State &state)
{
    const QByteArray page = megabytePage();
    for (auto _ : state)
        benchmark::DoNotOptimize(PageHeadParser::parse(page, "utf-8"));
}
BENCHMARK(BM_HeadExtractorOneMebibyte)->Unit(benchmark::kMillisecond);

void BM_FetchHundredLinksWithImages(benchmark::State &state)
{
    test::LoopbackHttpServer server;
    for (int i = 0; i < 100; ++i) {
        server.serve(u"/page%1"_s.arg(i),
                     { .status = 200,
                       .body = "<html><head><title>Page " + QByteArray::number(i)
                           + "</title><meta property=\"og:image\" content=\"/og"
                           + QByteArray::number(i)
                           + ".png\"><link rel=\"icon\" href=\"/icon.png\"></head></html>",
                       .contentType = "text/html" });
        server.serve(u"/og%1.png"_s.arg(i),
                     { .status = 200,
                       .body = pngOf(photoLike(QSize(1200, 630), i)),
                       .contentType = "image/png" });
    }
    server.serve(u"/icon.png"_s,
                 { .status = 200,
                   .body = pngOf(photoLike(QSize(128, 128), 1)),
                   .contentType = "image/png" });

    // The server answers from its own thread, so that its work is not counted as the GUI
    // thread's.
    QThread serverThread;
    serverThread.start();
    server.moveToThread(&serverThread);

    qint64 longestStretchUs = 0;
    qint64 longestBusyUs = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        LinkMetadataService::Options options;
        options.cacheDir = dir.path();
        LinkMetadataService service(options);
        int updates = 0;
        service.setOnUpdate([&updates] { ++updates; });
        // A zero timer runs once per event-loop pass; the gaps between its runs are the
        // stretches the GUI thread spent on other work (wall time), or was busy with (its CPU
        // time).
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 lastCpu = threadCpuUs();
        QTimer pulse;
        pulse.setInterval(0);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            longestStretchUs = std::max(longestStretchUs, now - last);
            const qint64 cpu = threadCpuUs();
            longestBusyUs = std::max(longestBusyUs, cpu - lastCpu);
            lastCpu = cpu;
            last = now;
        });
        clock.start();
        pulse.start();
        for (int i = 0; i < 100; ++i) {
            const QString url = server.url(u"/page%1"_s.arg(i)).toString();
            service.fetch(url, LinkMetadataProvider::cacheKey(url));
        }
        // Every page image and every favicon stored.
        if (!QTest::qWaitFor([&] { return updates >= 200; }, 120000))
            state.SkipWithError("not every picture arrived");
        pulse.stop();
    }
    QMetaObject::invokeMethod(
        &server, [&server] { server.moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    state.counters["longest_gui_stretch_ms"] = double(longestStretchUs) / 1000.0;
    state.counters["longest_gui_busy_ms"] = double(longestBusyUs) / 1000.0;
}
BENCHMARK(BM_FetchHundredLinksWithImages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemoryOfThreeHundredPreviews(benchmark::State &state)
{
    const QImage preview = photoLike(QSize(640, 336), 3).convertToFormat(QImage::Format_RGB32);
    ImageMemoryCache cache(300, qint64(64) * 1024 * 1024);
    for (auto _ : state) {
        cache.clear();
        for (int i = 0; i < 300; ++i)
            {
            const QImage copy = preview.copy();
            cache.insert(QString::number(i), copy, copy.sizeInBytes());
        }
    }
    state.counters["entries"] = cache.count();
    state.counters["bytes_MiB"] = double(cache.totalCost()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemoryOfThreeHundredPreviews)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
