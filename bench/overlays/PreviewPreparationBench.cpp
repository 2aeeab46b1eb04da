// SPDX-License-Identifier: GPL-3.0-or-later
// The preview preparation of a 12-megapixel JPEG with cold caches: the card is assigned as the
// preview item of the shown panel, the routing scans it for barcodes and decodes its
// preview-sized thumbnail on the real services, and the clock stops when the preview content is
// asked for. Each iteration starts with new services and an empty thumbnail folder. The screen is
// a 1920 x 1080 one at scale 1, whatever platform the benchmark runs on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Paste/PasteService.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Window/PanelController.h"
#include "paste/PasteFakes.h"
#include "support/FakePasteboard.h"
#include "support/FakeWindowSystem.h"
#include "support/NoWorkspace.h"

namespace mopsel {
namespace {

// Presents a label and notes the moment.
class TimedPresenter final : public PreviewPresenter
{
public:
    bool isLightweight(const ClipboardItem &) override { return false; }
    QSize windowSize(const ClipboardItem &, const QRResult &) override { return { 800, 600 }; }
    QFuture<std::optional<QSize>> videoWindowSize(const QString &) override { return none(); }
    QFuture<std::optional<QSize>> qlWindowSize(const ClipboardItem &) override { return none(); }
    QWidget *makeContent(const ClipboardItem &item, const QRResult &, std::function<void()>,
                         QWidget *parent) override
    {
        presented = true;
        return new QLabel(item.preview, parent);
    }
    bool presented = false;

private:
    static QFuture<std::optional<QSize>> none()
    {
        QPromise<std::optional<QSize>> promise;
        promise.start();
        promise.addResult(std::optional<QSize>());
        promise.finish();
        return promise.future();
    }
};

QString writePhoto(const QString &path)
{
    // A photo-like 4000 x 3000 picture: gradients and noise, so the JPEG is of realistic size.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 16 + noise) & 0xff, (y / 12 + noise) & 0xff, ((x + y) / 28) & 0xff);
        }
    }
    if (!image.save(path, "JPEG", 88))
        qFatal("cannot write the photo");
    return path;
}

constexpr int kScreenSide = 1920;

void previewPreparationOfAPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
    AppSettings settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                                     QSettings::IniFormat));
    settings.setInterfaceAnimations(false);
    Storage storage(dir.filePath(QStringLiteral("data")));
    test::FakePasteboard pasteboard;
    test::NoWorkspace workspace;
    MusicMetadataService::PendingTracks pending;
    ClipboardStore store(storage, settings, pasteboard, workspace, pending);
    test::ManualClock clock;
    test::FakeKeystrokePoster poster(clock);
    test::FakeWindowSystem windows;
    PasteService paste(settings, poster, windows, pasteboard, &clock);
    TimedPresenter presenter;

    ClipboardItem item;
    item.id = ItemId { 1 };
    item.type = ItemType::image;
    item.content = photo;
    item.preview = QStringLiteral("4000 × 3000");

    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QRCodeService barcodes;
        ThumbnailService thumbnails(dir.filePath(QStringLiteral("thumbs-%1").arg(++round)));
        thumbnails.setScreenPixelSide([] { return kScreenSide; });
        PanelController::Options options;
        options.overlays = OverlayServices::fromContentServices(barcodes, thumbnails);
        options.overlays.previews = &presenter;
        PanelController panel(store, paste, settings, std::move(options));
        panel.show();
        // The panel is on screen and drawn before Space is pressed: its first layout and paint
        // are not the preview's.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        presenter.presented = false;
        state.ResumeTiming();

        store.ui().setPreviewItem(item);
        while (!presenter.presented)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        state.PauseTiming();
        panel.hide();
        thumbnails.waitForBackgroundWork();
        state.ResumeTiming();
    }
}
BENCHMARK(previewPreparationOfAPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The two waits of the preparation on their own, for where the time goes.
void barcodeScanOfAPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
    for (auto _ : state)
        benchmark::DoNotOptimize(QRCodeService::scan(photo));
}
BENCHMARK(barcodeScanOfAPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void previewThumbnailOfAPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ThumbnailService::downsample(photo, ThumbnailService::previewDimension));
}
BENCHMARK(previewThumbnailOfAPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The scan of the picture the preview decoded, as the preparation runs it.
void barcodeScanOfADecodedPhoto(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
    const std::optional<QImage> decoded = QRCodeService::downsampledImage(photo);
    for (auto _ : state)
        benchmark::DoNotOptimize(QRCodeService::payloads(*decoded));
}
BENCHMARK(barcodeScanOfADecodedPhoto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The decode the preview uses: fitted to the screen.
void previewThumbnailOfAPhotoForTheScreen(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir.filePath(QStringLiteral("photo.jpg")));
    for (auto _ : state)
        benchmark::DoNotOptimize(ThumbnailService::loadOrCreate(
            photo, ThumbnailService::previewDimension, dir.path(), kScreenSide));
}
BENCHMARK(previewThumbnailOfAPhotoForTheScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

} // namespace
} // namespace mopsel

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
