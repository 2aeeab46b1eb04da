// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's "Maximum Items" lowered from 5,000 to 100 on a history of 100,000 items, 5,000 of
// them images with attachment files: the time the GUI thread spends in the picker's handler
// (storing the setting and both retention passes, which the page runs synchronously).
// MOPSEL_BENCH_DIR picks the folder to work in (default: the temporary folder);
// MOPSEL_BENCH_SCALE shrinks the data (0.1 = a tenth) for a quick run.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "Platform/WindowSystem.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/BackupSettingsView.h"
#include "support/FakePasteboard.h"

using namespace Qt::StringLiterals;

namespace {

using namespace mopsel;

// Without the variable, the empty string fails to parse and the factor is 1.0, as it is for text
// that is no number, for zero and for a negative value. 0.1 gives 10,000 items, 500 of them
// images.
double scale()
{
    bool ok = false;
    const double value = qEnvironmentVariable("MOPSEL_BENCH_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

class NoWindows final : public WindowSystem
{
public:
    std::optional<ActiveWindow> activeWindow() override { return std::nullopt; }
    bool activate(const ActiveWindow &) override { return false; }
};

class NoWorkspace final : public Workspace
{
public:
    void openURL(const QUrl &) override { }
    void revealFiles(const QList<QUrl> &) override { }
};

// Fills the storage inside one transaction instead of one per item. The images take the first
// indexes and createdAt rises by a second per index, so they are the oldest items.
void seed(Storage &storage, double factor)
{
    const int items = static_cast<int>(100'000 * factor);
    const int images = static_cast<int>(5'000 * factor);
    // Filler of 16 KiB rather than a decodable image: at full scale the files take about 78 MiB.
    const QByteArray png(16 * 1024, 'p');
    storage.transaction([&] {
        for (int i = 0; i < items; ++i) {
            Storage::NewItem item;
            item.createdAt = 1'700'000'000.0 + i;
            // The index in hexadecimal, padded to 64 digits, gives each item its own hash: 255
            // becomes 62 zeros and "ff".
            item.hash = QString::number(i, 16).rightJustified(64, u'0');
            if (i < images) {
                const QString path = storage.filesDir() + u"/image-%1.png"_s.arg(i);
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(png);
                item.type = ItemType::image;
                item.content = path;
                item.preview = u"1024×768"_s;
            } else {
                item.content = u"Clipboard text number %1 with a few words to search"_s.arg(i);
                item.preview = item.content;
            }
            storage.insert(item);
        }
    });
}

void BM_LowerMaximumItems(benchmark::State &state)
{
    const QString base = qEnvironmentVariable("MOPSEL_BENCH_DIR");
    for (auto _ : state) {
        // Pruning uses up the history, so each iteration seeds a new one outside the measured
        // time.
        state.PauseTiming();
        // Declared first and so destroyed last: the folder is removed after the page, the store
        // and the storage that work in it are gone.
        QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + u"/mopsel-bench-XXXXXX"_s
                                         : base + u"/mopsel-bench-XXXXXX"_s);
        Storage storage(dir.filePath(u"data"_s));
        seed(storage, scale());
        AppSettings settings(
            std::make_unique<QSettings>(dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
        // The store would apply the limit at its start: it starts with room for everything.
        settings.setMaxHistoryItems(100'000);
        test::FakePasteboard pasteboard;
        NoWorkspace workspace;
        MusicMetadataService::PendingTracks pending;
        ClipboardStore store(storage, settings, pasteboard, workspace, pending);
        settings.setMaxHistoryItems(5000);
        // Brings the history down to the 5,000 limit before timing, so that the handler starts
        // from the state that limit leaves.
        store.history().applyRetention(true);
        UpdateService updates { UpdateConfiguration {} };
        NoWindows windows;
        BackupSettingsView page(
            SettingsServices { .settings = settings,
                               .updates = updates,
                               .windowSystem = windows,
                               .store = &store,
                               .dataFolder = storage.baseDir() },
            [] { return QStringList(); }, BackupSettingsView::Page::data);
        QComboBox *picker = page.maxItemsPicker();
        // Looks the entry up by its stored value, not by its label or position.
        const int index = picker->findData(100);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        picker->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the
        // signal is sent by hand after the index is set.
        Q_EMIT picker->activated(index);
        // Each iteration overwrites the counter, so the report shows the last one.
        state.counters["handler_ms"] = double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        // No event loop runs between the signal and this check, so it also proves that the pruning
        // was synchronous. A scale below 0.001 seeds fewer than 100 items and ends in this error.
        if (store.history().items().size() != 100)
            state.SkipWithError("the history was not pruned to 100 items");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LowerMaximumItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin. It replaces
    // a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
