// SPDX-License-Identifier: GPL-3.0-or-later
// Exports the diagnostics of a data folder of 100,000 items with 50,000 attachment files and 24
// debug-log files of 10 MB each, and reports:
//   report_ms             the GUI thread's share: building the information report
//   directory_size_ms     directorySize() over the attachment folder (as on the worker)
//   export_seconds        the whole export, from the call to its completion (staging in
//                         /dev/shm, as in a runtime folder)
//   longest_gui_stall_ms  the longest gap of a 5 ms timer on the GUI thread during the export,
//                         beyond its 5 ms
// MOPSEL_BENCH_DIR picks the folder to work in (default: the temporary folder);
// MOPSEL_BENCH_SCALE shrinks the data (0.1 = a tenth) for a quick run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/DebugFileLog.h"
#include "Services/Diagnostics/DiagnosticsExportService.h"
#include "Services/Diagnostics/DiagnosticsService.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"

using namespace Qt::StringLiterals;

namespace {

double scale()
{
    bool ok = false;
    const double value = qEnvironmentVariable("MOPSEL_BENCH_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

void seed(const QString &dataDir, const QString &debugDir, double factor)
{
    const int items = static_cast<int>(100'000 * factor);
    const int files = static_cast<int>(50'000 * factor);
    mopsel::Storage storage(dataDir);
    storage.transaction([&] {
        for (int i = 0; i < items; ++i) {
            mopsel::Storage::NewItem item;
            item.createdAt = 1'700'000'000.0 + i;
            item.hash = QString::number(i, 16).rightJustified(64, u'0');
            item.type = i < files ? mopsel::ItemType::image : mopsel::ItemType::text;
            item.content = i < files ? storage.filesDir() + u"/image-%1.png"_s.arg(i)
                                     : u"Clipboard text number %1"_s.arg(i);
            item.preview = item.content;
            storage.insert(item);
        }
    });
    const QByteArray small(2048, 'p');
    for (int i = 0; i < files; ++i) {
        QFile file(storage.filesDir() + u"/image-%1.png"_s.arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(small);
    }
    QDir().mkpath(debugDir);
    const qint64 logSize = static_cast<qint64>(10'000'000 * factor);
    for (int hour = 0; hour < 24; ++hour) {
        QFile file(debugDir + u"/mopsel-debug-20260307%1.log"_s.arg(hour, 2, 10, QChar(u'0')));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        QByteArray block;
        for (int line = 0; file.size() + block.size() < logSize; ++line) {
            block += "2026-03-07 " + QByteArray::number(hour) + ":00:00."
                + QByteArray::number(line % 1000) + " [clipboard] DEBUG capture " + QByteArray::number(line)
                + " took " + QByteArray::number(line % 97) + " ms\n";
            if (block.size() > 1'000'000) {
                file.write(block);
                block.clear();
            }
        }
        file.write(block);
    }
}

void BM_ExportDiagnostics(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("MOPSEL_BENCH_DIR");
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + u"/mopsel-bench-XXXXXX"_s
                                     : base + u"/mopsel-bench-XXXXXX"_s);
    const QString dataDir = dir.filePath(u"data"_s);
    const QString debugDir = dataDir + u"/debug-logs"_s;
    seed(dataDir, debugDir, scale());
    // The seed's writes are not the export's: on ext4 the archive's fsync would flush them too.
    QProcess::execute(u"sync"_s, {});
    // The staging folder lives in the runtime folder, a tmpfs, as in a desktop session.
    QTemporaryDir staging(QFileInfo::exists(u"/dev/shm"_s) ? u"/dev/shm/mopsel-bench-XXXXXX"_s
                                                      : dir.filePath(u"staging-XXXXXX"_s));

    for (auto _ : state) {
        mopsel::Storage storage(dataDir);
        mopsel::AppSettings settings(
            std::make_unique<QSettings>(dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
        // The whole history in memory, the most the report ever counts.
        settings.setMaxHistoryItems(100'000);
        mopsel::test::FakePasteboard pasteboard;
        mopsel::test::NoWorkspace workspace;
        mopsel::MusicMetadataService::PendingTracks pending;
        mopsel::ClipboardStore store(storage, settings, pasteboard, workspace, pending);
        // The store's own start-up work settles before anything is timed.
        {
            QEventLoop settle;
            QTimer::singleShot(3000, &settle, &QEventLoop::quit);
            settle.exec();
        }

        QElapsedTimer clock;
        clock.start();
        const QString report = mopsel::DiagnosticsService::buildInfoReport(
            storage, store, settings, u"-"_s, {}, QDateTime::currentDateTimeUtc());
        const double reportMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        const QString size = mopsel::DiagnosticsService::directorySize(storage.filesDir());
        const double sizeMs = clock.nsecsElapsed() / 1e6;

        mopsel::DiagnosticsExportService::Options options;
        options.debugLog = std::make_shared<mopsel::DebugFileLog>(debugDir);
        options.desktopFolder = dir.filePath(u"Desktop"_s);
        options.stagingParent = staging.path();
        mopsel::DiagnosticsExportService service(settings, options);

        QElapsedTimer gap;
        qint64 longestGapNs = 0;
        QTimer probe;
        probe.setInterval(5);
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, gap.nsecsElapsed());
            gap.restart();
        });
        std::optional<std::optional<QString>> result;
        QEventLoop loop;
        QElapsedTimer exportTimer;
        gap.start();
        probe.start();
        QTimer::singleShot(0, [&] {
            exportTimer.start();
            service.exportDiagnostics(storage, store, [&](const std::optional<QString> &path) {
                result.emplace(path);
                loop.quit();
            });
        });
        loop.exec();
        const double exportSeconds = exportTimer.nsecsElapsed() / 1e9;
        probe.stop();
        if (!*result) {
            state.SkipWithError("the export failed");
            return;
        }
        state.counters["report_ms"] = reportMs;
        state.counters["directory_size_ms"] = sizeMs;
        state.counters["export_seconds"] = exportSeconds;
        state.counters["archive_MiB"] = double(QFileInfo(**result).size()) / (1024.0 * 1024.0);
        state.counters["longest_gui_stall_ms"] = std::max(0.0, longestGapNs / 1e6 - 5.0);
        state.SetLabel(QString(report.section(u'\n', 10, 10) + u", files dir: "_s + size).toStdString());
    }
}
BENCHMARK(BM_ExportDiagnostics)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
