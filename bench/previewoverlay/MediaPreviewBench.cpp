// SPDX-License-Identifier: GPL-3.0-or-later
// The file and media previews: from making the table view to the table shown for a 1.9 MB CSV of
// 50,000 rows and its parser alone, the first picture of an 8000 x 6000 JPEG with a cold and a
// warm thumbnail cache (decoded for a 1920 x 1080 screen), the first paint of a 100-page PDF,
// and opening and closing the player on an mp4 twenty times (the memory it leaves behind); each
// with the longest GUI-thread stretch.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "Core/Content/CSVReader.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/MediaPreviews/ImagePreview.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"
#include "common/StretchProbe.h"

namespace {

using namespace mopsel;

// One temporary directory holds the fixtures, settings and thumbnail folders of all the benchmarks
// here. It is made at the first call, lives until the program ends and is then removed with its
// contents.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

using bench::StretchProbe;

// Written on the first call and reused afterwards, so both CSV benchmarks read the same bytes. The
// quoted fields and doubled quotes make the parser do more than split at commas: row 3 is 3,"Row
// 3","said ""hi""",21.
QString csvFile()
{
    const QString path = folder().filePath(QStringLiteral("rows.csv"));
    if (QFile::exists(path))
        return path;
    QByteArray text = "id,name,\"note, quoted\",amount\n";
    // Bounded by bytes, not by rows: it stops with the first row that reaches 1,900,000.
    for (int i = 0; text.size() < 1'900'000; ++i)
        text += QByteArray::number(i) + ",\"Row " + QByteArray::number(i) + "\",\"said \"\"hi\"\"\","
            + QByteArray::number(i * 7) + "\n";
    // The file is closed, and so flushed, when this object goes out of scope, before the caller
    // opens the path.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

void csvTableShown(benchmark::State &state)
{
    const QString path = csvFile();
    QThreadPool pool;
    double longest = 0;
    for (auto _ : state) {
        StretchProbe probe;
        QElapsedTimer clock;
        clock.start();
        CSVTableView view(path, pool);
        view.resize(900, 700);
        view.show();
        // The load may already be over when the spy is attached, and a signal sent before that
        // would be missed. isLoaded() is therefore asked first, and the wait of up to 30 s runs
        // only when it says no.
        QSignalSpy finished(&view, &CSVTableView::loadFinished);
        if (!view.isLoaded() && !finished.wait(30000))
            state.SkipWithError("no table");
        // repaint() paints at once, while update() would only queue the paint and leave it out of
        // the measured time.
        view.repaint();
        // With UseManualTime only this value counts, in seconds: 25,000,000 ns becomes 0.025 and
        // is shown as 25 ms. Tearing down the view is not in it.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_gui_stretch_ms"] = longest;
}
BENCHMARK(csvTableShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void csvParseAlone(benchmark::State &state)
{
    // Read before the loop, so that only the parse is timed.
    const QString text = FileTextLoader::load(csvFile()).value_or(QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(CSVReader::parse(text, u','));
}
BENCHMARK(csvParseAlone)->Unit(benchmark::kMillisecond);

// Made once and shared by the cold and the warm benchmark, since painting and encoding 48 million
// pixels is slow; at three bytes a pixel the image takes 144 MB while it is being made.
QString photo()
{
    const QString path = folder().filePath(QStringLiteral("photo.jpg"));
    if (QFile::exists(path))
        return path;
    QImage image(8000, 6000, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 6000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::darkYellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    image.save(path, "JPEG", 85);
    return path;
}

// The picture is decoded for a 1920 x 1080 screen at scale 1, whatever screen the platform
// reports: the offscreen platform's small one would make the decode look cheaper.
constexpr int kScreenSide = 1920;

// Warm passes use one service that was asked for the preview thumbnail before the loop; cold
// passes each make their own. The two kinds use separate folders, so a cold pass cannot find what
// the warm service stored.
void imageFirstPicture(benchmark::State &state, bool warm)
{
    const QString path = photo();
    AppSettings settings(std::make_unique<QSettings>(folder().filePath(QStringLiteral("b.conf")),
                                                     QSettings::IniFormat));
    ImageInfoMemo info;
    // The preview is given the address of this flag, so it is declared outside the loop and
    // outlives every preview.
    bool showEXIF = false;
    double longest = 0;
    ThumbnailService kept(folder().filePath(QStringLiteral("warm")));
    kept.setScreenPixelSide([] { return kScreenSide; });
    if (warm)
        kept.thumbnail(path, ThumbnailService::previewDimension);
    for (auto _ : state) {
        // Cold: a new service with an empty memory cache, and the file's facts read again.
        std::unique_ptr<ThumbnailService> fresh;
        if (!warm) {
            info.invalidate(path);
            fresh = std::make_unique<ThumbnailService>(folder().filePath(QStringLiteral("cold")));
            fresh->setScreenPixelSide([] { return kScreenSide; });
        }
        StretchProbe probe;
        QElapsedTimer clock;
        clock.start();
        ImagePreview preview(path,
                             ImagePreview::Context { warm ? &kept : fresh.get(), info, settings,
                                                     nullptr },
                             &showEXIF);
        preview.resize(1200, 900);
        preview.show();
        // As with the table, the picture may be settled before a spy could hear of it, so the
        // state is asked before the signal is waited for.
        if (!preview.isPictureSettled()) {
            QSignalSpy settled(&preview, &ImagePreview::pictureSettled);
            if (!settled.wait(30000))
                state.SkipWithError("no picture");
        }
        preview.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, probe.longestMs());
        // Done after the time is taken. Work left over from this pass would otherwise compete with
        // the next one and blur its figures.
        if (fresh)
            fresh->waitForBackgroundWork();
    }
    state.counters["longest_gui_stretch_ms"] = longest;
}

void imageFirstPictureCold(benchmark::State &state)
{
    imageFirstPicture(state, false);
}
BENCHMARK(imageFirstPictureCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void imageFirstPictureWarm(benchmark::State &state)
{
    imageFirstPicture(state, true);
}
BENCHMARK(imageFirstPictureWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void pdfFirstPage(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("hundred.pdf"));
    {
        // The scope matters: the painter is destroyed first, then the writer, which completes the
        // PDF before the view opens it.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int page = 0; page < 100; ++page) {
            // The writer starts with a page already open, so 99 calls make 100 pages; a call for
            // page 0 would put a blank one in front.
            if (page > 0)
                writer.newPage();
            painter.drawText(QPointF(200, 300), QStringLiteral("Page %1").arg(page + 1));
            painter.fillRect(QRectF(200, 600, 3000, 2000), Qt::darkCyan);
        }
    }
    double longest = 0;
    for (auto _ : state) {
        StretchProbe probe;
        QElapsedTimer clock;
        clock.start();
        PDFPreviewView view(path);
        view.resize(800, 1000);
        view.show();
        view.repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // The time is already set. This wait lets the event loop run work queued by the view, so
        // that it counts towards the longest stretch but not towards the first paint.
        QTest::qWait(50);
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_gui_stretch_ms"] = longest;
}
BENCHMARK(pdfFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The second field of statm is the number of resident pages. At 4096 bytes each, 25,000 pages give
// 102,400,000; on a system with another page size the factor has to change. An unreadable file or
// a missing field gives 0.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

void playerOpenClose(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("clip.mp4"));
    // execute() blocks until ffmpeg has ended, so the clip is not opened while it is still being
    // written. -y overwrites an older clip instead of asking.
    QProcess::execute(QStringLiteral("ffmpeg"),
                      { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=s=1280x720:d=3"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:d=3"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                        path });
    // One round first, so the backend's one-time set-up is not counted as growth.
    {
        VideoPlayerView view(path);
        view.show();
        if (!QTest::qWaitFor(
                [&] { return view.player()->mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000))
            qWarning("the warm-up clip did not load");
    }
    // Gives the closed player's pending events time to run before the baseline is read; the same
    // pause comes before the final reading, so the two are comparable.
    QTest::qWait(200);
    const qint64 before = residentBytes();
    double longest = 0;
    for (auto _ : state) {
        StretchProbe probe;
        // Each view is destroyed at the end of its round, before the next is made, so at most one
        // player of this loop is open at a time.
        for (int round = 0; round < 20; ++round) {
            VideoPlayerView view(path);
            view.resize(640, 400);
            view.show();
            if (!QTest::qWaitFor(
                    [&] { return view.player()->mediaStatus() == QMediaPlayer::LoadedMedia; },
                    10000))
                state.SkipWithError("not loaded");
        }
        QTest::qWait(200);
        longest = std::max(longest, probe.longestMs());
    }
    // Growth over all twenty rounds, in units of a million bytes: from 150,000,000 to 162,000,000
    // gives 12. It is negative if memory was given back.
    state.counters["rss_growth_MB"] = double(residentBytes() - before) / 1e6;
    state.counters["longest_gui_stretch_ms"] = longest;
}
// One iteration, so the growth stands for exactly twenty openings. Wall time is used because most
// of a round is spent waiting.
BENCHMARK(playerOpenClose)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform while it is constructed. A
    // platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the benchmark library reads the arguments: Qt takes out the ones it knows and
    // lowers argc, and Initialize() sees the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
