// SPDX-License-Identifier: GPL-3.0-or-later
// Costs of markup: baking 50 annotations into a 12-megapixel photo on one worker, and one frame of
// the canvas painting 200 annotations over a 1440 x 900 view. A 5,000-point pen stroke is among
// them in both, since the canvas draws a stroke through every point it holds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/MarkupLayer.h"

using namespace mopsel;

namespace {

QImage photo()
{
    QImage image(4000, 3000, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient light(0, 0, 4000, 3000);
    light.setColorAt(0, QColor(240, 220, 190));
    light.setColorAt(1, QColor(60, 90, 130));
    painter.fillRect(image.rect(), light);
    return image;
}

// A long stroke first, then shapes, arrows and texts cycling through tools, widths and colours.
QList<MarkupAnnotation> annotations(int count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<qreal> unit(0.05, 0.95);
    QList<MarkupAnnotation> list;
    MarkupAnnotation stroke;
    stroke.tool = MarkupTool::pen;
    stroke.width = MarkupWidth::medium;
    for (int i = 0; i < 5000; ++i) {
        const qreal t = i / 5000.0;
        stroke.points.append(QPointF(0.1 + 0.8 * t, 0.5 + 0.3 * std::sin(t * 60)));
    }
    list.append(stroke);
    for (int i = 1; i < count; ++i) {
        MarkupAnnotation annotation;
        annotation.tool = allMarkupTools[size_t(i % 6)];
        annotation.width = allMarkupWidths[size_t(i % 3)];
        annotation.colorIndex = i % 7;
        if (annotation.tool == MarkupTool::pen) {
            // A hand's scribble: small steps from where the last one ended.
            std::uniform_real_distribution<qreal> step(-0.012, 0.012);
            QPointF point(unit(random), unit(random));
            for (int p = 0; p < 40; ++p) {
                point += QPointF(step(random), step(random));
                annotation.points.append(point);
            }
        } else {
            annotation.points
                = { QPointF(unit(random), unit(random)), QPointF(unit(random), unit(random)) };
        }
        if (annotation.tool == MarkupTool::text)
            annotation.text = QStringLiteral("Note %1 標註").arg(i);
        list.append(annotation);
    }
    return list;
}

void flattenTwelveMegapixels(benchmark::State &state)
{
    const QImage base = photo();
    const QList<MarkupAnnotation> list = annotations(50);
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkupRender::flatten(base, list));
}
BENCHMARK(flattenTwelveMegapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void paintCanvasFrame(benchmark::State &state)
{
    QImage canvas(1440, 900, QImage::Format_ARGB32_Premultiplied);
    const QList<MarkupAnnotation> list = annotations(200);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        MarkupLayer::paint(painter, QSizeF(1440, 900), list, std::nullopt, list[3].id,
                           QColor(0, 120, 215));
    }
}
BENCHMARK(paintCanvasFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame and the bake by tool (the first argument is the tool's position in the bar; a second
// argument of 1 keeps only the 5,000-point stroke), to see where the time goes.
void paintOneTool(benchmark::State &state)
{
    QImage canvas(1440, 900, QImage::Format_ARGB32_Premultiplied);
    QList<MarkupAnnotation> list;
    for (const MarkupAnnotation &a : annotations(200)) {
        if (int(a.tool) == state.range(0) && (state.range(1) == 0 || a.points.size() == 5000))
            list.append(a);
    }
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        MarkupLayer::paint(painter, QSizeF(1440, 900), list, std::nullopt, std::nullopt,
                           QColor(0, 120, 215));
    }
    state.SetLabel(std::to_string(list.size()) + " annotations");
}
BENCHMARK(paintOneTool)
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5 }, { 0 } })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void flattenOneTool(benchmark::State &state)
{
    const QImage base = photo();
    QList<MarkupAnnotation> list;
    for (const MarkupAnnotation &a : annotations(50)) {
        if (int(a.tool) == state.range(0))
            list.append(a);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkupRender::flatten(base, list));
    state.SetLabel(std::to_string(list.size()) + " annotations");
}
BENCHMARK(flattenOneTool)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of every bake: a new 12-megapixel image holding the base.
void copyTwelveMegapixels(benchmark::State &state)
{
    const QImage base = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(base.copy());
}
BENCHMARK(copyTwelveMegapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font = QApplication::font();
    font.setFamilies({ QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji") });
    QApplication::setFont(font);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
