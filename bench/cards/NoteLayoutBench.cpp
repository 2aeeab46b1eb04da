// SPDX-License-Identifier: GPL-3.0-or-later
// The note measurement of a card: a 512-byte note laid out, and the same note from the memo.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>

#include "UI/Shared/CardMetrics.h"

namespace {

// 512 bytes of UTF-8 in words, as a note is: the number makes each text a new memo key.
QString note(qint64 number)
{
    QString text = QStringLiteral("%1 ").arg(number, 8, 10, QLatin1Char('0'));
    const QString words = QStringLiteral("remember to call the office about the quarterly figures ");
    while (text.size() < 512)
        text += words;
    text.truncate(512);
    return text;
}

void laidOut(benchmark::State &state)
{
    qint64 number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = note(++number);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mopsel::CardMetrics::noteLayout(text, 16, 250));
    }
}
BENCHMARK(laidOut)->Unit(benchmark::kMicrosecond);

void fromMemo(benchmark::State &state)
{
    const QString text = note(-1);
    mopsel::CardMetrics::noteLayout(text, 16, 250);
    for (auto _ : state)
        benchmark::DoNotOptimize(mopsel::CardMetrics::noteLayout(text, 16, 250));
}
BENCHMARK(fromMemo)->Unit(benchmark::kNanosecond);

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
