// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the onboarding window's moving background: the mesh gradient computed into the
// small image, and that image scaled over the window colour at 640 × 750, as the widget paints
// it. The process's CPU use while the window rests is measured on the real program by
// onboarding-idle-cpu.sh beside this file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "UI/Onboarding/OnboardingBackground.h"

namespace {

using namespace mopsel;

constexpr QSize windowSize(640, 750);

void meshImage(benchmark::State &state)
{
    const QSize size = OnboardingBackground::imageSize(windowSize);
    double t = 0;
    for (auto _ : state) {
        QImage image = OnboardingBackground::meshImage(t, size);
        benchmark::DoNotOptimize(image);
        t += 0.05;
    }
}
BENCHMARK(meshImage)->Unit(benchmark::kMicrosecond);

void wholeFrame(benchmark::State &state)
{
    const QSize size = OnboardingBackground::imageSize(windowSize);
    QImage target(windowSize, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        const QImage frame = OnboardingBackground::meshImage(t, size);
        QPainter painter(&target);
        painter.fillRect(target.rect(), QColor(0xec, 0xec, 0xec));
        painter.setOpacity(OnboardingBackground::opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(target.rect()), frame);
        painter.end();
        benchmark::DoNotOptimize(target);
        t += 0.05;
    }
}
BENCHMARK(wholeFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
