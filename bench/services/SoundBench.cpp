// SPDX-License-Identifier: GPL-3.0-or-later
// The first copy sound of a run as the GUI thread feels it: the time the play call takes and the
// GUI thread's longest stretch without its event loop until the sound is over (each with the time
// the thread itself ran in it), then the same for the next play and for no sound at all. The first
// play of a process sets up the audio output, so each run of this program measures it once: run it
// several times (with a sound server, e.g. PulseAudio with a null sink). Run by hand.
#include <benchmark/benchmark.h>

#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <ctime>

#include "Services/Sound/SoundPlayer.h"

namespace {

using namespace mopsel;

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The GUI thread's longest stretch without its event loop, and the time the thread itself ran
// in that stretch: on a busy machine a stretch is also the scheduler's doing, the thread's own
// time is what the program spent.
class StretchProbe
{
public:
    StretchProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const double wall = double(m_tick.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs();
            if (wall > m_longest) {
                m_longest = wall;
                m_longestCpu = cpu - m_cpu;
            }
            m_cpu = cpu;
            m_tick.restart();
        });
        m_cpu = threadCpuMs();
        m_tick.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest; }
    double longestCpuMs() const { return m_longestCpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    double m_cpu = 0;
    double m_longest = 0;
    double m_longestCpu = 0;
};

// Plays "mopsel-copy" and lets the event loop run for `settle` ms afterwards.
void timePlay(benchmark::State &state, SoundPlayer &player, int settle)
{
    double callMs = 0;
    double callCpuMs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    for (auto _ : state) {
        StretchProbe probe;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        player.play(QStringLiteral("mopsel-copy"));
        callMs = double(clock.nsecsElapsed()) / 1e6;
        callCpuMs = threadCpuMs() - cpuBefore;
        QEventLoop loop;
        QTimer::singleShot(settle, &loop, &QEventLoop::quit);
        loop.exec();
        longestMs = probe.longestMs();
        longestCpuMs = probe.longestCpuMs();
    }
    state.counters["call_ms"] = callMs;
    state.counters["call_cpu_ms"] = callCpuMs;
    state.counters["longest_ms"] = longestMs;
    state.counters["longest_cpu_ms"] = longestCpuMs;
}

// Made by the first benchmark and let go before the application object.
std::unique_ptr<SoundPlayer> g_player;

SoundPlayer &player()
{
    if (!g_player)
        g_player = std::make_unique<SoundPlayer>();
    return *g_player;
}

void BM_FirstCopySound(benchmark::State &state)
{
    // What the launch has done a while before the first copy.
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    player();
    loop.exec();
    timePlay(state, player(), 800);
}

// The same wait without a sound: what the machine itself costs the event loop.
void BM_NoSound(benchmark::State &state)
{
    double longestMs = 0;
    double longestCpuMs = 0;
    for (auto _ : state) {
        StretchProbe probe;
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
        longestMs = probe.longestMs();
        longestCpuMs = probe.longestCpuMs();
    }
    state.counters["longest_ms"] = longestMs;
    state.counters["longest_cpu_ms"] = longestCpuMs;
}

void BM_NextCopySound(benchmark::State &state)
{
    timePlay(state, player(), 400);
}

} // namespace

BENCHMARK(BM_FirstCopySound)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NoSound)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NextCopySound)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_player.reset();
    return 0;
}
