// SPDX-License-Identifier: GPL-3.0-or-later
// Exports a data folder of 100,000 items with about 1 GB of attachments (5,000 PNG and JPEG files
// of about 200 KB, 3,000 link-preview files) to the same disk, and reports:
//   cp_seconds       `cp -r` of the same data folder on the same disk
//   export_seconds   the export, from the call to its completion
//   ratio            export_seconds / cp_seconds
//   peak_rss_growth_MiB   growth of the peak resident memory during the export
//   longest_gui_stall_ms  the longest gap of a 5 ms timer on the GUI thread during the export,
//                         beyond its 5 ms (checkpoint and settings export included)
// MOPSEL_BENCH_DIR picks the folder to work in (default: the temporary folder);
// MOPSEL_BENCH_SCALE shrinks the data (0.1 = a tenth) for a quick run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Services/Backup/BackupService.h"

using namespace Qt::StringLiterals;

namespace {

double scale()
{
    bool ok = false;
    const double value = qEnvironmentVariable("MOPSEL_BENCH_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

qint64 peakRssKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void resetPeakRss()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void writeRandomFile(const QString &path, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          size / sizeof(quint32));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void seed(const QString &dataDir, double factor)
{
    const int items = static_cast<int>(100'000 * factor);
    const int images = static_cast<int>(5'000 * factor);
    const int previews = static_cast<int>(3'000 * factor);
    mopsel::Storage storage(dataDir);
    const QString previewDir = dataDir + u"/link-previews"_s;
    QDir().mkpath(previewDir);
    storage.transaction([&] {
        for (int i = 0; i < items; ++i) {
            mopsel::Storage::NewItem item;
            item.createdAt = 1'700'000'000.0 + i;
            item.hash = QString::number(i, 16).rightJustified(64, u'0');
            if (i < images) {
                const QString ext = i % 2 == 0 ? u"png"_s : u"jpg"_s;
                const QString path = storage.filesDir() + u"/image-%1."_s.arg(i) + ext;
                writeRandomFile(path, 200 * 1024);
                item.type = mopsel::ItemType::image;
                item.content = path;
                item.preview = u"1024×768"_s;
            } else {
                item.content = u"Clipboard text number %1 with a few words to search"_s.arg(i);
                item.preview = item.content;
            }
            storage.insert(item);
        }
    });
    for (int i = 0; i < previews; ++i)
        writeRandomFile(previewDir + u"/preview-%1.png"_s.arg(i), 12 * 1024);
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

void BM_ExportFullDataFolder(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("MOPSEL_BENCH_DIR");
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + u"/mopsel-bench-XXXXXX"_s
                                     : base + u"/mopsel-bench-XXXXXX"_s);
    const QString dataDir = dir.filePath(u"data"_s);
    seed(dataDir, scale());

    for (auto _ : state) {
        const double cpSeconds = timed([&] {
            QProcess::execute(u"cp"_s, { u"-r"_s, dataDir, dir.filePath(u"copy"_s) });
            QProcess::execute(u"sync"_s, {});
        });
        QDir(dir.filePath(u"copy"_s)).removeRecursively();

        mopsel::Storage storage(dataDir);
        mopsel::AppSettings settings(
            std::make_unique<QSettings>(dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
        mopsel::BackupService service(settings, storage);

        QElapsedTimer gap;
        qint64 longestGapNs = 0;
        QTimer probe;
        probe.setInterval(5);
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
            gap.restart();
        });

        resetPeakRss();
        const qint64 rssBefore = peakRssKiB();
        std::optional<mopsel::BackupService::ExportResult> result;
        QEventLoop loop;
        QElapsedTimer exportTimer;
        gap.start();
        probe.start();
        QTimer::singleShot(0, [&] {
            exportTimer.start();
            service.exportTo(dir.filePath(u"out.mopselbackup"_s),
                             [&](const mopsel::BackupService::ExportResult &r) {
                                 result.emplace(r);
                                 loop.quit();
                             });
        });
        loop.exec();
        const double exportSeconds = exportTimer.nsecsElapsed() / 1e9;
        probe.stop();
        if (!result->has_value()) {
            state.SkipWithError(result->error().textualForm().toStdString().c_str());
            return;
        }
        state.counters["cp_seconds"] = cpSeconds;
        state.counters["export_seconds"] = exportSeconds;
        state.counters["ratio"] = exportSeconds / cpSeconds;
        state.counters["archive_MiB"] = double(**result) / (1024.0 * 1024.0);
        state.counters["peak_rss_growth_MiB"] = double(peakRssKiB() - rssBefore) / 1024.0;
        state.counters["longest_gui_stall_ms"] = std::max(0.0, longestGapNs / 1e6 - 5.0);
    }
}
BENCHMARK(BM_ExportFullDataFolder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Restores the archive of such a data folder over a data folder of the same size and reports
//   restore_seconds        the restore, from the call to its completion, split into
//     unpack_seconds         checking the archive and unpacking it
//     db_check_seconds       the checks and preparation of the unpacked database
//     swap_seconds           moving the data in (with its file system sync)
//     reopen_reload_ms       reopening the restored database on the GUI thread and reading the
//                            history back as the store's reload does
//   peak_extra_disk_MiB    the most disk space the restore took beyond what it started with
//   archive_unpacked_MiB   the archive's uncompressed size, for comparison
//   longest_gui_stall_ms   the longest gap of the 5 ms timer outside the final reopen
void BM_RestoreFullArchive(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("MOPSEL_BENCH_DIR");
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + u"/mopsel-bench-XXXXXX"_s
                                     : base + u"/mopsel-bench-XXXXXX"_s);
    const QString dataDir = dir.filePath(u"data"_s);
    seed(dataDir, scale());
    const QString archive = dir.filePath(u"full.mopselbackup"_s);
    const auto freeBytes = [&] {
        struct statvfs info = {};
        if (::statvfs(QFile::encodeName(dataDir).constData(), &info) != 0)
            return qint64(0);
        return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
    };

    for (auto _ : state) {
        mopsel::Storage storage(dataDir);
        mopsel::AppSettings settings(
            std::make_unique<QSettings>(dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
        mopsel::BackupService service(settings, storage);
        {
            QEventLoop loop;
            service.exportTo(archive,
                             [&](const mopsel::BackupService::ExportResult &) { loop.quit(); });
            loop.exec();
        }
        QElapsedTimer restoreTimer;
        using Step = mopsel::BackupService::RestoreStep;
        std::array<std::atomic<qint64>, 4> stepNs {};
        service.setRestoreStepHook([&](Step step) {
            stepNs[static_cast<size_t>(step)] = restoreTimer.nsecsElapsed();
        });

        // Gaps of the probe as (start, end) on the restore's clock.
        std::vector<std::pair<qint64, qint64>> gaps;
        qint64 lastTick = 0;
        const qint64 freeBefore = freeBytes();
        qint64 leastFree = freeBefore;
        QTimer probe;
        probe.setInterval(5);
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = restoreTimer.nsecsElapsed();
            gaps.emplace_back(lastTick, now);
            lastTick = now;
            leastFree = std::min(leastFree, freeBytes());
        });
        std::optional<mopsel::BackupService::RestoreResult> result;
        QEventLoop loop;
        QTimer::singleShot(0, [&] {
            restoreTimer.start();
            lastTick = 0;
            probe.start();
            service.restoreFrom(archive, [&](const mopsel::BackupService::RestoreResult &r) {
                result.emplace(r);
                loop.quit();
            });
        });
        loop.exec();
        const double restoreSeconds = restoreTimer.nsecsElapsed() / 1e9;
        probe.stop();
        if (!result->has_value()) {
            state.SkipWithError(result->error().textualForm().toStdString().c_str());
            return;
        }
        QElapsedTimer reload;
        reload.start();
        const auto items = storage.fetchAll(5000);
        benchmark::DoNotOptimize(items);
        const double reloadMs = reload.nsecsElapsed() / 1e6;

        const auto at = [&](Step step) { return stepNs[static_cast<size_t>(step)].load(); };
        qint64 longestGapNs = 0;
        for (const auto &[start, end] : gaps) {
            // The final reopen runs on the GUI thread by design; it is reported on its own.
            if (end > at(Step::swapped) && start < at(Step::reopened))
                continue;
            longestGapNs = std::max(longestGapNs, end - start);
        }
        qint64 unpackedBytes = 0;
        {
            QProcess unzip;
            unzip.start(u"unzip"_s, { u"-Zt"_s, archive });
            unzip.waitForFinished(60000);
            // "N files, B bytes uncompressed, C bytes compressed: ..."
            const QList<QByteArray> words = unzip.readAllStandardOutput().split(' ');
            if (words.size() > 2)
                unpackedBytes = words.at(2).toLongLong();
        }
        state.counters["restore_seconds"] = restoreSeconds;
        state.counters["unpack_seconds"] = at(Step::unpacked) / 1e9;
        state.counters["db_check_seconds"] = (at(Step::databaseChecked) - at(Step::unpacked)) / 1e9;
        state.counters["swap_seconds"] = (at(Step::swapped) - at(Step::databaseChecked)) / 1e9;
        state.counters["reopen_reload_ms"]
            = (at(Step::reopened) - at(Step::swapped)) / 1e6 + reloadMs;
        state.counters["peak_extra_disk_MiB"] = double(freeBefore - leastFree) / (1024.0 * 1024.0);
        state.counters["archive_unpacked_MiB"] = double(unpackedBytes) / (1024.0 * 1024.0);
        state.counters["longest_gui_stall_ms"] = std::max(0.0, longestGapNs / 1e6 - 5.0);
    }
}
BENCHMARK(BM_RestoreFullArchive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
