// SPDX-License-Identifier: GPL-3.0-or-later
// File cards: the GUI thread's own CPU time for one card (its loader's GUI steps, applying the
// result and painting the face, with all file work on the loader's pool), and the thumbnail of
// page 1 of a 100-page PDF.
#include <benchmark/benchmark.h>

#include <ctime>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "Services/Icons/AppIconProvider.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/Cards/FileCardBody.h"

using namespace mopsel;

namespace {

// Measures what a file card costs the GUI thread by reading that thread's CPU clock before the
// load and after the paint. Each card benchmark prepares files in the shared fixture's folder and
// passes their paths to oneCard, which loads, waits, applies and paints. oneCard reports its own
// times, so its benchmarks must be registered with UseManualTime. The PDF benchmark calls the
// thumbnail generator directly and uses the ordinary clock.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds plus nanoseconds: 2 s and 500,000,000 ns give 2.5.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The order of the members matters: the thumbnail options ask dir for a path, and the loader is
// built from thumbnails and icons.
struct Fixture
{
    QTemporaryDir dir;
    AppIconProvider icons { {} };
    FileThumbnailService thumbnails { FileThumbnailService::Options {
        .sharedCacheDir = dir.filePath(QStringLiteral("shared")) } };
    FileCardLoader loader { thumbnails, icons, &FileTextLoader::load };

    // Returns the full path. Opening for writing empties an existing file, so a benchmark function
    // that is called again leaves the same content.
    QString write(const QString &name, const QByteArray &data)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return file.fileName();
    }
};

Fixture &fixture()
{
    // Built at the first call, which comes from a running benchmark and so after main has made the
    // QApplication. All card benchmarks share this one loader and folder.
    static Fixture f;
    return f;
}

// One card: the loader started, its result awaited in the event loop, applied and painted. Only
// the GUI thread's CPU time counts; the pool's work does not.
void oneCard(benchmark::State &state, const QString &content)
{
    ClipboardItem item;
    item.id = ItemId { 1 };
    item.type = ItemType::file;
    item.content = content;
    QImage canvas(240, 178, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Waiting in the event loop costs the thread no CPU time; the continuations it runs do.
        const double start = threadSeconds();
        QFutureWatcher<FileCardLoader::Apply> watcher;
        QEventLoop loop;
        // Connected before setFuture, so that the finished signal cannot be missed.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(fixture().loader.load(item));
        // A load that is already done needs no loop. One that finishes just after this check still
        // ends it, because the signal is delivered through the event loop.
        if (!watcher.isFinished())
            loop.exec();
        FileCardBody::State body;
        // The count is checked first, since a cancelled future may hold no result to read. With no
        // result, or an empty one, the card is painted from the default state.
        if (watcher.future().resultCount() > 0 && watcher.future().result())
            watcher.future().result()(body);
        canvas.fill(Qt::transparent);
        {
            // The inner block ends the painter before the clock is read, so finishing the painting
            // is counted.
            QPainter p(&canvas);
            FileCardBody::paint(p, QRectF(0, 0, 240, 178), item, body, Appearance::light);
        }
        const double gui = threadSeconds() - start;
        // Takes seconds: a difference of 0.0003 is reported as 300 microseconds.
        state.SetIterationTime(gui);
    }
}

void infoPanelCard(benchmark::State &state)
{
    oneCard(state, fixture().write(QStringLiteral("data.bin"), QByteArray(4096, 'x')));
}
BENCHMARK(infoPanelCard)->UseManualTime()->Unit(benchmark::kMicrosecond);

void thumbnailCard(benchmark::State &state)
{
    const QString path = fixture().dir.filePath(QStringLiteral("photo.png"));
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(path);
    oneCard(state, path);
}
BENCHMARK(thumbnailCard)->UseManualTime()->Unit(benchmark::kMicrosecond);

void tenFileListCard(benchmark::State &state)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths.append(fixture().write(QStringLiteral("file%1.txt").arg(i), "x"));
    // This path is never written, so the list has eleven entries: ten files that exist and one
    // that does not.
    paths.append(fixture().dir.filePath(QStringLiteral("missing.txt")));
    oneCard(state, paths.join(u'\n'));
}
BENCHMARK(tenFileListCard)->UseManualTime()->Unit(benchmark::kMicrosecond);

void pdfFirstPageOf100(benchmark::State &state)
{
    const QString path = fixture().dir.filePath(QStringLiteral("book.pdf"));
    {
        // The painter and then the writer are destroyed at the end of this block, which completes
        // the PDF before it is read below.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        for (int page = 0; page < 100; ++page) {
            // The writer starts on its first page, so a new one is asked for only from the second
            // on; otherwise the book would have 101 pages.
            if (page > 0)
                writer.newPage();
            p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 12));
            for (int line = 0; line < 50; ++line)
                p.drawText(200, 300 + line * 250, QStringLiteral("Page %1, line %2: the quick "
                                                                  "brown fox jumps over the dog")
                                                      .arg(page + 1)
                                                      .arg(line + 1));
        }
    }
    const FileThumbnailService::Options options { .sharedCacheDir = QString() };
    for (auto _ : state)
        benchmark::DoNotOptimize(FileThumbnailService::generate(path, options));
}
BENCHMARK(pdfFirstPageOf100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is made, as that is when the platform plugin is chosen. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Comes after the QApplication, which takes Qt's own options out of argc and argv first.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
