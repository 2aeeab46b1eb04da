// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the onboarding window's moving background: the mesh gradient computed into the
// small image, and that image laid over the window colour and scaled to 640 × 750, as the widget
// prepares it for painting. The process's CPU use while the window rests is measured on the real program by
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
    double t = 0;
    for (auto _ : state) {
        const QImage frame = OnboardingBackground::meshImage(t, size);
        QImage composed = OnboardingBackground::composed(frame, windowSize, QColor(0xec, 0xec, 0xec),
                                                         OnboardingBackground::opacity);
        benchmark::DoNotOptimize(composed);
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
