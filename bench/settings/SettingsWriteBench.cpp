// SPDX-License-Identifier: GPL-3.0-or-later
// What a change of one setting costs the GUI thread: the setter's own time and the thread's
// longest stretch without its event loop in the 50 ms after it (in which the file is written),
// on a quiet disk and on a disk that another thread keeps busy with flushed writes. The settings
// file lies in a temporary folder on the disk of the system's temporary folder. Run by hand.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "Core/Settings/AppSettings.h"
#include "common/StretchProbe.h"

namespace {

using namespace mopsel;

// Writes and flushes 8 MiB over and over into one file of `folder` while it lives.
class BusyDisk
{
public:
    explicit BusyDisk(const QString &folder)
        : m_path(QString(folder + QStringLiteral("/busy.bin")).toStdString())
        , m_thread([this] { run(); })
    {
    }
    ~BusyDisk()
    {
        m_stop = true;
        m_thread.join();
        ::unlink(m_path.c_str());
    }
    BusyDisk(const BusyDisk &) = delete;
    BusyDisk &operator=(const BusyDisk &) = delete;

private:
    void run()
    {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;
        std::string chunk(1 << 20, 'x');
        while (!m_stop) {
            ::lseek(fd, 0, SEEK_SET);
            for (int i = 0; i < 8 && !m_stop; ++i) {
                if (::write(fd, chunk.data(), chunk.size()) < 0)
                    break;
            }
            ::fdatasync(fd);
        }
        ::close(fd);
    }

    std::string m_path;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

void timeSets(benchmark::State &state, bool busy)
{
    QTemporaryDir folder;
    std::unique_ptr<BusyDisk> disk;
    if (busy)
        disk = std::make_unique<BusyDisk>(folder.path());
    AppSettings settings(std::make_unique<QSettings>(folder.filePath(QStringLiteral("Mopsel.conf")),
                                                     QSettings::IniFormat));
    bool value = false;
    double setterMs = 0;
    double longestMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        value = !value;
        QElapsedTimer clock;
        clock.start();
        settings.setHoverEffects(value);
        const double setter = double(clock.nsecsElapsed()) / 1e6;
        bench::StretchProbe probe;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        setterMs += setter;
        longestMs += std::max(setter, probe.longestMs());
        worstMs = std::max({ worstMs, setter, probe.longestMs() });
    }
    const double n = double(state.iterations());
    state.counters["setter_ms"] = setterMs / n;
    state.counters["longest_ms"] = longestMs / n;
    state.counters["worst_ms"] = worstMs;
}

void BM_SetOneSetting(benchmark::State &state)
{
    timeSets(state, false);
}

void BM_SetOneSettingBusyDisk(benchmark::State &state)
{
    timeSets(state, true);
}

} // namespace

BENCHMARK(BM_SetOneSetting)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SetOneSettingBusyDisk)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
