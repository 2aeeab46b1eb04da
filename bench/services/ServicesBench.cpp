// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of the image editing and recognition services on the sizes users meet: a 12-megapixel
// photo for edits and barcodes, a 1920x1080 screenshot for text recognition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "Services/Barcodes/QRCodeService.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Recognition/OCRService.h"
#include "Services/Thumbnails/ThumbnailService.h"

using namespace mopsel;

namespace {

// A photo-like 4000x3000 picture: smooth light, sensor noise and a round subject.
const QImage &photo()
{
    // The picture is made once, and the fixed seed repeats the same random sequence in each run.
    // Callers share it by reference, so one that wants to draw must take its own copy.
    static const QImage image = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 6);
        for (int y = 0; y < img.height(); ++y) {
            // Format_RGB32 holds a pixel in 32 bits, which is what allows a line to be written as
            // QRgb values.
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int dx = x - 2000;
                const int dy = y - 1500;
                // A disc of radius 900 around the centre. The largest sum, 2000² + 1500² =
                // 6,250,000, fits an int.
                const bool subject = dx * dx + dy * dy < 900 * 900;
                const int n = int(noise(random));
                // Outside the disc red climbs with x from 60 to 159 and green with y from 110 to
                // 184, before noise. One noise value serves the three channels, so it changes
                // brightness rather than hue.
                const int r = subject ? 210 + n : 60 + x / 40 + n;
                const int g = subject ? 90 + n : 110 + y / 40 + n;
                const int b = subject ? 40 + n : 150 + n;
                // qRgb keeps only the low eight bits of a channel, so without the clamp 256 would
                // wrap to 0.
                line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
            }
        }
        return img;
    }();
    return image;
}

QTemporaryDir &scratch()
{
    // The folder is removed when the static is destroyed at exit. Until then the benchmarks share
    // it, and a fixture written by one is found by the next.
    static QTemporaryDir dir;
    return dir;
}

QString savedPhoto(const char *format)
{
    const QString path
        = scratch().filePath(QStringLiteral("photo.") + QLatin1String(format).toString().toLower());
    // Encoding 12 megapixels is slow, so the file is written on the first request for a format and
    // reused after that.
    if (!QFile::exists(path))
        photo().save(path, format, 90);
    return path;
}

// A 12-megapixel photo with a QR code printed on a card in one corner region, as a JPEG.
QString photoWithQRCode()
{
    const QString path = scratch().filePath(QStringLiteral("photo-qr.jpg"));
    if (QFile::exists(path))
        return path;
    const QString qrPath = scratch().filePath(QStringLiteral("qr.png"));
    // Needs the qrencode tool on the PATH and waits for it to finish; -s 24 makes a module 24
    // pixels wide. Without the tool there is no code to draw, and the scan benchmark reports an
    // error.
    QProcess::execute(QStringLiteral("qrencode"),
                      { QStringLiteral("-s"), QStringLiteral("24"), QStringLiteral("-o"), qrPath,
                        QStringLiteral("https://example.org/mopsel/benchmark") });
    // The copy shares its pixels until it is painted on, then detaches, so photo() stays
    // unchanged.
    QImage img = photo();
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&img);
        painter.drawImage(QPoint(2600, 400), QImage(qrPath));
    }
    img.save(path, "JPEG", 90);
    return path;
}

// A 1920x1080 screenshot-like image: a title bar, a side bar and paragraphs of small text,
// with a few lines of Traditional Chinese.
QImage screenshot()
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    // A new QImage has undefined contents, so the background must be filled.
    img.fill(QColor(250, 250, 250));
    QPainter painter(&img);
    painter.fillRect(0, 0, 1920, 36, QColor(220, 220, 225));
    painter.fillRect(0, 36, 280, 1044, QColor(236, 238, 242));
    QFont font(QStringLiteral("Noto Sans CJK TC"));
    // A size in pixels keeps the text equally small whatever the screen's resolution setting.
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(16, 24,
                     QStringLiteral("File   Edit   View   History   Bookmarks   Tools   Help"));
    for (int i = 0; i < 24; ++i)
        painter.drawText(20, 70 + i * 36, QStringLiteral("Folder %1").arg(i + 1));
    const QStringList paragraphs = {
        QStringLiteral(
            "The clipboard manager keeps every copied item as a card in a local history."),
        QStringLiteral(
            "Search across text, rich text, images, links and files, then paste with one key."),
        QStringLiteral("剪貼簿管理員會把每一次複製的內容保存為卡片。"),
        QStringLiteral(
            "Error: cannot open \"config.json\" at line 42; see the documentation for details."),
    };
    // The four paragraphs take turns, so the Chinese one appears six times (i = 2, 6, ... 22). The
    // last baseline, 70 + 25 × 38 = 1020, is still inside the image.
    for (int i = 0; i < 26; ++i)
        painter.drawText(320, 70 + i * 38, paragraphs[i % paragraphs.size()]);
    return img;
}

void BM_LoadFullImage(benchmark::State &state, const char *format)
{
    const QString path = savedPhoto(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageEditService::loadFullImage(path));
}
// Wall time is used here and below, because the default CPU time covers the main thread alone and
// would miss work done on others.
BENCHMARK_CAPTURE(BM_LoadFullImage, jpeg, "JPEG")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadFullImage, png, "PNG")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate(benchmark::State &state)
{
    const QImage &source = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageEditService::rotated(source, true));
}
BENCHMARK(BM_Rotate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Flip(benchmark::State &state)
{
    const QImage &source = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageEditService::flippedHorizontally(source));
}
BENCHMARK(BM_Flip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resize(benchmark::State &state)
{
    const QImage &source = photo();
    // Half of each side, so the result has a quarter of the pixels.
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageEditService::resized(source, { 2000, 1500 }));
}
BENCHMARK(BM_Resize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Filter(benchmark::State &state)
{
    // The argument is an index into allFilters, which must hold at least eight entries for the
    // range 0 to 7, both ends included. A filter added after those is measured only once the range
    // is extended.
    const auto filter = ImageEditService::allFilters[size_t(state.range(0))];
    state.SetLabel(ImageEditService::rawValue(filter).toString().toStdString());
    const QImage &source = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageEditService::filtered(source, filter));
}
BENCHMARK(BM_Filter)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CutOut(benchmark::State &state)
{
    const QImage &source = photo();
    for (auto _ : state) {
        const auto result = ImageEditService::backgroundRemoved(source);
        if (!result)
            state.SkipWithError("no subject found");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CutOut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecognizeScreenshot(benchmark::State &state)
{
    const QImage image = screenshot();
    OCRService::recognizeImage(image); // the engine is loaded once per worker, not per image
    for (auto _ : state) {
        const auto text = OCRService::recognizeImage(image);
        if (!text)
            state.SkipWithError("no text recognised");
        benchmark::DoNotOptimize(text);
    }
}
// The count is fixed at three instead of being chosen by the library from the running time.
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first recognition on a fresh worker: loading the three language models.
void BM_RecognizeOnFreshWorker(benchmark::State &state)
{
    QImage small(200, 60, QImage::Format_RGB32);
    small.fill(Qt::white);
    for (auto _ : state) {
        // A new thread has no per-thread state yet, so each iteration pays for loading again. The
        // image is small and blank to keep recognition itself a minor part, and the join puts the
        // worker's whole run inside the measured time.
        std::thread worker([&] { benchmark::DoNotOptimize(OCRService::recognizeImage(small)); });
        worker.join();
    }
}
BENCHMARK(BM_RecognizeOnFreshWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ScanBarcodes12MP(benchmark::State &state)
{
    const QString path = photoWithQRCode();
    for (auto _ : state) {
        const QStringList found = QRCodeService::scan(path);
        if (found.isEmpty())
            state.SkipWithError("no barcode found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ScanBarcodes12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The card thumbnail of a source that has none on disk yet: decode, reduce, encode and write, as
// a decode job does it on a worker.
void BM_CardThumbnail(benchmark::State &state, const char *format)
{
    const QString path = savedPhoto(format);
    const QString dir = scratch().filePath(QStringLiteral("thumbnails"));
    QDir().mkpath(dir);
    for (auto _ : state) {
        // A thumbnail left by the previous pass would turn this into a disk hit. Both possible
        // extensions are removed, whichever the service wrote; the removal is inside the timed
        // loop.
        for (const char *ext : { "jpg", "png" })
            QFile::remove(QDir(dir).filePath(
                ThumbnailService::diskThumbName(path, 640, QLatin1String(ext).toString())));
        if (!ThumbnailService::loadOrCreate(path, 640, dir))
            state.SkipWithError("no thumbnail");
    }
}
BENCHMARK_CAPTURE(BM_CardThumbnail, jpeg_4000x3000, "JPEG")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CardThumbnail, png_12MP, "PNG")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same request on a later launch: the fresh disk file is read, the source is not decoded.
void BM_CardThumbnailDiskHit(benchmark::State &state)
{
    const QString path = savedPhoto("JPEG");
    const QString dir = scratch().filePath(QStringLiteral("thumbnails"));
    QDir().mkpath(dir);
    // This untimed call makes sure the file is on disk, even when this benchmark is run alone.
    ThumbnailService::loadOrCreate(path, 640, dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(ThumbnailService::loadOrCreate(path, 640, dir));
}
BENCHMARK(BM_CardThumbnailDiskHit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The facts of a 50-megapixel photo with EXIF, read without the memo.
void BM_ImageInfo50MP(benchmark::State &state)
{
    const QString path = scratch().filePath(QStringLiteral("photo-50mp.jpg"));
    if (!QFile::exists(path)) {
        // 8660 × 5774 is 50,002,840 pixels. scaled() ignores the aspect ratio by default, so the
        // picture is slightly stretched.
        photo().scaled(8660, 5774).save(path, "JPEG", 90);
        // The exiv2 tool adds the tags to the file in place. The check in the loop looks at the
        // width, not at these tags.
        QProcess::execute(QStringLiteral("exiv2"),
                          { QStringLiteral("-Mset Exif.Image.Model X100"),
                            QStringLiteral("-Mset Exif.Photo.ExposureTime Rational 1/250"), path });
    }
    for (auto _ : state) {
        const auto info = ImageInfo::readFromDisk(path);
        if (!info || info->pixelWidth != 8660)
            state.SkipWithError("no image information");
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_ImageInfo50MP)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The launch trim over 5,000 thumbnail files of 30 KB, 50 MB over a 100 MiB budget: listing,
// dating, sorting and removing the oldest. The removed files are put back between runs.
void BM_LaunchTrim5000(benchmark::State &state)
{
    const QString dir = scratch().filePath(QStringLiteral("trim"));
    QDir().mkpath(dir);
    // 5,000 files of 30,000 bytes are 150,000,000 bytes. Against 100 MiB, or 104,857,600 bytes, at
    // least 1,505 files have to go in a run.
    const qint64 size = 30 * 1000;
    const auto refill = [&] {
        for (int i = 0; i < 5000; ++i) {
            // The number is padded to 32 hexadecimal digits: 255 becomes thirty zeros and ff,
            // followed by -640.jpg.
            QFile file(
                QDir(dir).filePath(QStringLiteral("%1-640.jpg").arg(i, 32, 16, QLatin1Char('0'))));
            // Files that survived the trim are left as they are, so they keep their dates and the
            // ones put back are newer.
            if (file.exists())
                continue;
            file.open(QIODevice::WriteOnly);
            // Sets the length without writing data, since only the size matters here.
            file.resize(size);
        }
    };
    for (auto _ : state) {
        // Putting the files back is kept out of the measured time.
        state.PauseTiming();
        refill();
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            ThumbnailService::pruneDiskCacheFiles(dir, ThumbnailService::diskCacheBudget));
    }
}
BENCHMARK(BM_LaunchTrim5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application takes Qt's own options out of argv first, and Initialize then takes the
    // benchmark's. What is left is unknown to both, and the program ends with 1 before running
    // anything.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
