// SPDX-License-Identifier: GPL-3.0-or-later
// Times the real program from its start to the end of its launch ("launch finished" in its log,
// after which only the event loop runs), and reads its peak resident memory at that point.
// Each iteration is one start and one SIGTERM. Runs on $DISPLAY when set (the X11 platform),
// else offscreen (the degraded platform).
#include <benchmark/benchmark.h>

#include <chrono>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Storage/Storage.h"

using namespace Qt::StringLiterals;

namespace {

// Serves both as the history limit in the settings and as the larger seeded count, so the limit is
// never below the number of items put in the database.
constexpr int bigHistory = 100'000;

struct Home
{
    QTemporaryDir dir;
    QString path(const QString &relative) const { return dir.filePath(relative); }
};

// A home with settings for `items` kept items and, when asked, a database holding them.
Home &homeFor(int items)
{
    // Kept by item count, so a later call with the same count gets the folder as earlier starts
    // left it, without seeding again. The folders are removed when the map is destroyed at exit.
    static std::map<int, std::unique_ptr<Home>> homes;
    auto &slot = homes[items];
    if (slot)
        return *slot;
    slot = std::make_unique<Home>();
    Home &home = *slot;
    for (const char *folder : { "data", "config", "runtime" })
        QDir(home.dir.path()).mkdir(QString::fromLatin1(folder));
    // The XDG base directory rules ask for a runtime folder that its owner alone can access (mode
    // 0700).
    QFile::setPermissions(home.path(u"runtime"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSettings settings(home.path(u"config/Mopsel/Mopsel.conf"_s), QSettings::IniFormat);
    settings.setValue(u"hasCompletedOnboarding"_s, true);
    settings.setValue(u"maxHistoryItems"_s, bigHistory);
    settings.sync();
    if (items > 0) {
        // Lives only inside this block, so the storage is closed before the program opens the same
        // folder. With 0 items no database is made here.
        mopsel::Storage storage(home.path(u"data/Mopsel"_s));
        const double now = double(QDateTime::currentSecsSinceEpoch());
        storage.transaction([&] {
            for (int i = 0; i < items; ++i) {
                mopsel::Storage::NewItem item;
                item.content = u"Clipboard text number %1 with a few words to search"_s.arg(i);
                item.preview = item.content;
                item.hash = QString::number(i, 16).rightJustified(64, u'0');
                // One second apart, the last inserted being the newest: for 3 items the times are
                // now-3, now-2 and now-1, none in the future.
                item.createdAt = now - double(items - i);
                item.appBundleID = u"org.example.Editor"_s;
                item.appName = u"Editor"_s;
                storage.insert(item);
            }
        });
    }
    return home;
}

// Takes the kernel's high-water mark from a line such as "VmHWM:   204800 kB", giving 204800. The
// process must still be there; 0 means the figure could not be read.
qint64 peakResidentKiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void startToIdle(benchmark::State &state)
{
    const int items = int(state.range(0));
    Home &home = homeFor(items);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, home.path(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.path(u"config"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, home.path(u"runtime"_s));
    // The loop below looks for the launch message in standard error, so the log has to go there.
    env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
    if (!env.contains(u"DISPLAY"_s))
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

    qint64 peakTotal = 0;
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer timer;
        // Started before the process is, so creating the process counts towards the time.
        timer.start();
        program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        QByteArray log;
        // Ends on the message, on the program's end or failure to start, or after 60 seconds. The
        // output is gathered in one buffer because the message may arrive split over two reads.
        while (!log.contains("launch finished") && program.state() != QProcess::NotRunning
               && timer.elapsed() < 60'000) {
            program.waitForReadyRead(100);
            log += program.readAllStandardError();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        // Judged by the log and not by how the loop ended. SkipWithError does not leave the loop
        // by itself, hence the break.
        if (!log.contains("launch finished")) {
            state.SkipWithError("the program did not finish its launch");
            program.kill();
            program.waitForFinished();
            break;
        }
        state.SetIterationTime(seconds);
        // Read before the SIGTERM, while /proc still has the process. Neither this nor the
        // shutdown is in the manual time set above.
        peakTotal += peakResidentKiB(program.processId());
        program.terminate();
        // Lets this instance go before the next iteration starts another on the same home.
        program.waitForFinished(10'000);
    }
    // The mean of the peaks: five of 204800 KiB add up to 1024000, which is 1000 MiB, or 200 per
    // start. The max keeps the divisor from being zero.
    state.counters["peak_rss_MiB"] = benchmark::Counter(
        double(peakTotal) / 1024.0 / double(std::max<qint64>(1, state.iterations())));
    state.counters["items"] = items;
}

} // namespace

BENCHMARK(startToIdle)
    ->Arg(0)
    ->Arg(bigHistory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
