// SPDX-License-Identifier: GPL-3.0-or-later
// What the clipboard monitor costs: an idle tick (the whole cost of an idle hour is 12000 of
// them at 0.3 s), and a capture from the tick that sees a change to the hand-over to the store.
// The capture runs against the real X11 clipboard when DISPLAY is set (the data owned by xclip,
// so it crosses the X server as a paste would), and against the in-memory fake in any case.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Settings/AppSettings.h"
#include "Platform/X11/Input/X11SecureInput.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecureInput.h"
#include "support/FakeWindowSystem.h"

namespace mopsel {
namespace {

constexpr double TicksPerHour = 3600.0 / 0.3;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

AppSettings &settings()
{
    static AppSettings s(std::make_unique<QSettings>(
        scratch().filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
    return s;
}

// A PNG of about 5 MB: noise does not compress, so the pixel count sets the size.
const QByteArray &largePng()
{
    static const QByteArray png = [] {
        QImage image(1150, 1150, QImage::Format_ARGB32);
        auto *random = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random->generate();
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// One megabyte of prose-like text in lines.
const QByteArray &largeText()
{
    static const QByteArray text = [] {
        QByteArray bytes;
        const QByteArray line
            = "The quick brown fox jumps over the lazy dog while the clipboard watches. ";
        int n = 0;
        while (bytes.size() < 1024 * 1024) {
            bytes += line;
            if (++n % 2 == 0)
                bytes += '\n';
        }
        return bytes.left(1024 * 1024);
    }();
    return text;
}

struct FakeRig
{
    test::FakePasteboard pasteboard;
    test::FakeWindowSystem windows;
    test::FakeSecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    ClipboardMonitor monitor { pasteboard, windows, secureInput, settings(), pending };
    int captures = 0;

    FakeRig()
    {
        windows.setActiveApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        monitor.setOnCapture([this](const CapturedContent &, const std::optional<AppIdentity> &) {
            ++captures;
            return true;
        });
    }
};

void BM_IdleTick(benchmark::State &state)
{
    FakeRig rig;
    rig.pasteboard.copyText(QStringLiteral("seen"));
    rig.monitor.tick();
    for (auto _ : state)
        rig.monitor.tick();
    // CPU seconds of an idle hour: the time of one tick times the ticks of an hour.
    state.counters["idle_hour_cpu_s"]
        = benchmark::Counter(static_cast<double>(state.iterations()) / TicksPerHour,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleTick);

// The tick as the program runs it: fired by the timer through the event loop, on the real
// platform (X11 when there is a display), with nothing new on the clipboard.
void BM_IdleTickThroughEventLoop(benchmark::State &state)
{
    std::unique_ptr<Pasteboard> pasteboard;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        pasteboard = std::make_unique<X11Pasteboard>();
    else
        pasteboard = std::make_unique<test::FakePasteboard>();
    test::FakeWindowSystem windows;
    test::FakeSecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    ClipboardMonitor monitor(*pasteboard, windows, secureInput, settings(), pending);
    monitor.start(std::chrono::milliseconds(0)); // fires on every pass of the event loop
    for (auto _ : state)
        QCoreApplication::processEvents();
    monitor.stop();
    state.counters["idle_hour_cpu_s"]
        = benchmark::Counter(static_cast<double>(state.iterations()) / TicksPerHour,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_IdleTickThroughEventLoop);

void captureFromFake(benchmark::State &state, const QLatin1String &type, const QByteArray &data)
{
    FakeRig rig;
    PasteboardPayload payload;
    payload.set(type, data);
    for (auto _ : state) {
        rig.pasteboard.copy(payload);
        rig.monitor.tick();
    }
    if (rig.captures != state.iterations())
        state.SkipWithError("not every change was captured");
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_CaptureFake_Png5MB(benchmark::State &state)
{
    captureFromFake(state, PasteboardType::Png, largePng());
}
BENCHMARK(BM_CaptureFake_Png5MB)->Unit(benchmark::kMillisecond);

void BM_CaptureFake_Text1MB(benchmark::State &state)
{
    captureFromFake(state, PasteboardType::PlainTextUtf8, largeText());
}
BENCHMARK(BM_CaptureFake_Text1MB)->Unit(benchmark::kMillisecond);

// Another program (xclip) owns the data; timed from the tick that sees the change to the
// hand-over, which includes the transfer through the X server and the active-window lookup.
void captureFromX11(benchmark::State &state, const QString &type, const QByteArray &data)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs DISPLAY");
        return;
    }
    const QString path = scratch().filePath(QStringLiteral("payload"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    file.close();

    X11Pasteboard pasteboard;
    X11WindowSystem windows;
    X11SecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    ClipboardMonitor monitor(pasteboard, windows, secureInput, settings(), pending);
    qsizetype captured = 0;
    monitor.setOnCapture([&](const CapturedContent &content, const std::optional<AppIdentity> &) {
        if (const auto *image = content.asImage())
            captured = image->pngData.size();
        else if (const auto *text = content.asText())
            captured = text->text.toUtf8().size();
        return true;
    });
    for (auto _ : state) {
        state.PauseTiming();
        QProcess xclip;
        const qint64 before = pasteboard.changeCount();
        xclip.start(QStringLiteral("xclip"),
                    { QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"),
                      QStringLiteral("clipboard"), QStringLiteral("-t"), type, path });
        if (!QTest::qWaitFor([&] { return pasteboard.changeCount() != before; }, 10000)) {
            state.SkipWithError("xclip did not take the clipboard");
            break;
        }
        captured = 0;
        state.ResumeTiming();
        monitor.tick();
        state.PauseTiming();
        if (captured != data.size()) {
            state.SkipWithError("capture did not hand over the whole content");
            break;
        }
        xclip.kill();
        xclip.waitForFinished();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_CaptureX11_Png5MB(benchmark::State &state)
{
    captureFromX11(state, QStringLiteral("image/png"), largePng());
}
BENCHMARK(BM_CaptureX11_Png5MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_CaptureX11_Text1MB(benchmark::State &state)
{
    captureFromX11(state, QStringLiteral("UTF8_STRING"), largeText());
}
BENCHMARK(BM_CaptureX11_Text1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
} // namespace mopsel

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
