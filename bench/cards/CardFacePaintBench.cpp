// SPDX-License-Identifier: GPL-3.0-or-later
// Painting a classic note's face on a 250-pixel card: the first paint of a note never seen
// (measured, laid out, faded and kept), and a repaint of a kept face. The main is the cards
// benchmark's (NoteLayoutBench.cpp).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "UI/Panel/Cards/CardFaceCache.h"

namespace {

using namespace mopsel;

const QRectF kArea(10, 10, 230, 178);

// A note of a few lines whose number makes it new to the layout memo and to the face cache.
ItemCardView::NoteBody note(qint64 number)
{
    const QString text = QStringLiteral("%1: remember to call the office about the quarterly "
                                        "figures before Thursday, and bring the signed forms")
                             .arg(number);
    return { text, QStringLiteral("hash-%1").arg(number), 250,
             ItemCardView::noteColor(number, ItemCardView::NoteVariant::soft) };
}

void firstPaint(benchmark::State &state)
{
    QImage target(250, 250, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    CardFaceCache cache;
    qint64 number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ItemCardView::NoteBody body = note(++number);
        state.ResumeTiming();
        cache.draw(p, kArea, body, Appearance::light);
    }
}
BENCHMARK(firstPaint)->Unit(benchmark::kMicrosecond);

void fromFaceCache(benchmark::State &state)
{
    QImage target(250, 250, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    CardFaceCache cache;
    const ItemCardView::NoteBody body = note(-1);
    cache.draw(p, kArea, body, Appearance::light);
    for (auto _ : state)
        cache.draw(p, kArea, body, Appearance::light);
}
BENCHMARK(fromFaceCache)->Unit(benchmark::kMicrosecond);

} // namespace
