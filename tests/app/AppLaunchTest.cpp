// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "App/AppContentMemos.h"
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "App/SingleInstance.h"
#include "AppFakes.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Services/Backup/BackupService.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Diagnostics/DiagnosticsService.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Update/UpdateService.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "support/LogCapture.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using mopsel::AppDelegate;
using LaunchStep = mopsel::AppDelegate::LaunchStep;
using ShutdownStep = mopsel::AppDelegate::ShutdownStep;

namespace {

// The two links differ only in the utm_source parameter. The id parameter has to survive, so a
// cleaner that dropped the whole query would fail the comparisons below.
const QString trackedLink = QStringLiteral("https://example.com/page?utm_source=news&id=7");
const QString cleanedLink = QStringLiteral("https://example.com/page?id=7");

// Runs a real AppDelegate against a recording factory and a hand-driven clock. Settings file, data
// folder and lock lie in one temporary folder per test, so tests share no state on disk. A test
// usually writes settings first, then calls launch(), drives the delegate through the factory's
// callbacks or the clock, and compares the recorded steps and log.
class AppLaunch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the folder the paths below would be meaningless, and a failed ASSERT in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        // The language is state of the process, not of the fixture. English is pinned because the
        // tests compare English texts; TearDown takes the choice back so that it does not reach
        // other tests.
        mopsel::L10n::setStoredLanguage(mopsel::L10n::Language::en);
        // These are only the starting values: a test that needs another one writes it over them
        // before launch().
        setSetting(QStringLiteral("hasCompletedOnboarding"), true);
        // The copied links must not be fetched from the internet.
        setSetting(QStringLiteral("generateLinkPreviews"), false);
    }

    void TearDown() override
    {
        // The delegate has to go while the folder, the clock and the factory still exist, because
        // its options hold raw pointers to the last two and callbacks that capture this fixture.
        delegate.reset();
        mopsel::L10n::setStoredLanguage(std::nullopt);
    }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("Mopsel.conf")); }

    // The local QSettings writes its changes out when it is destroyed, so the value is in the file
    // by the time this returns. The tests call it before launch(), so that the start already reads
    // the value.
    void setSetting(const QString &key, const QVariant &value)
    {
        QSettings file(settingsPath(), QSettings::IniFormat);
        file.setValue(key, value);
    }

    // Gives fresh options on each call, yet with the same lock path, settings file, factory and
    // clock. Two delegates made from them therefore compete for the same resources unless a test
    // changes a field, as the second-start test does with the lock path.
    AppDelegate::Options options(const QString &dataFolder = {})
    {
        AppDelegate::Options result;
        // An empty argument means the folder "data" below the temporary one; the backup and
        // locked-database tests spell out that path themselves.
        result.dataFolder
            = dataFolder.isEmpty() ? m_dir.filePath(QStringLiteral("data")) : dataFolder;
        result.settingsFile = settingsPath();
        result.instanceLockPath = m_dir.filePath(QStringLiteral("mopsel.lock"));
        result.installLogging = false;
        result.handleSignals = false;
        result.factory = &factory;
        result.clock = &clock;
        // Both callbacks append and nothing here empties the vectors, so a second launch in the
        // same test adds to the steps of the first. Compare only the last entry then, or clear
        // them before.
        result.onLaunchStep = [this](LaunchStep step) { steps.push_back(step); };
        result.onShutdownStep = [this](ShutdownStep step) { shutdown.push_back(step); };
        return result;
    }

    // Returns what start() returns. True does not prove that the launch is complete: while the
    // database is locked by another program it is also true, and store() is still null. The
    // assignment builds the new delegate before it destroys the old one, so a test that launches
    // again resets the old one first.
    bool launch(const QString &dataFolder = {})
    {
        delegate = std::make_unique<AppDelegate>(options(dataFolder));
        return delegate->start();
    }

    // Another program copies a text, and the monitor's next poll sees it.
    void copyAndPoll(const QString &text)
    {
        factory.pasteboard->copyText(text);
        // Polls by hand instead of waiting for the monitor's own timing. The wait that follows
        // runs the event loop, which lets the stored capture be reported back; it ends at once if
        // nothing is pending.
        delegate->monitor()->tick();
        // The capture is stored off the GUI thread.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return delegate->store()->history().pendingCaptureCount() == 0; }, 5000));
    }

    // Needs a launch that got as far as creating the store, since store() is null before that.
    qsizetype historyCount() const { return delegate->store()->history().items().size(); }

    QTemporaryDir m_dir;
    // Time moves only through advanceTo(), so delays of hours are tested at once. The number after
    // "@" in the factory's log is this clock's time in milliseconds: a panel shown at 5400 ms is
    // logged as panel.show@5400.
    mopsel::test::ManualLaunchClock clock;
    // Takes the address of the clock, which is why the clock is declared above it.
    mopsel::test::RecordingFactory factory { &clock };
    std::vector<LaunchStep> steps;
    std::vector<ShutdownStep> shutdown;
    // Declared last, so it is also destroyed first if TearDown has not already done it.
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppLaunch, RunsEveryStepInOrderAndCreatesTheObjectsAtTheirSteps)
{
    ASSERT_TRUE(launch());

    std::vector<LaunchStep> expected;
    // Builds the expected list from the enum's numeric values, so a step inserted between the two
    // ends is demanded without a change here. This relies on consecutive values in launch order.
    for (int step = int(LaunchStep::accessoryPolicy);
         step <= int(LaunchStep::startOnboardingOrPermissionFlow); ++step)
        expected.push_back(LaunchStep(step));
    EXPECT_EQ(steps, expected);

    // The objects of the later subsystems, in the order of their steps; the statistics and
    // onboarding windows come with the delegate itself.
    EXPECT_EQ(
        factory.log,
        QStringList({ u"createStats"_s, u"createOnboarding"_s, u"createPlatform"_s,
                      u"createPanel"_s, u"createStack"_s, u"createSettings"_s, u"createAbout"_s,
                      u"createStatusItem"_s, u"status.setup@0"_s, u"createBackup"_s,
                      u"createCacheMaintenance"_s, u"cache.prune@0"_s, u"createPrompts"_s }));

    // The application lives on in the tray, so closing its last window must not end it.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(delegate->monitor()->isRunning());
    EXPECT_TRUE(factory.hotkeys->isRegistered(mopsel::HotkeyService::panelHotkeyID));
    EXPECT_TRUE(factory.hotkeys->isRegistered(mopsel::HotkeyService::stackHotkeyID));
    EXPECT_TRUE(delegate->hotkeyFailures().isEmpty());
    // What was on the clipboard at launch is never captured.
    delegate->monitor()->tick();
    EXPECT_EQ(historyCount(), 0);
    EXPECT_NE(delegate->mainMenu(), nullptr);
}

TEST_F(AppLaunch, ShutdownRunsItsStepsOnceInOrder)
{
    ASSERT_TRUE(launch());
    // Gives the deactivatePasteStack step something to switch off; the last check would otherwise
    // hold without it.
    factory.stackActive = true;

    delegate->applicationWillTerminate();
    // The second call must do nothing. A repeated step would be appended to the recorded list and
    // break the exact comparison below.
    delegate->applicationWillTerminate();

    EXPECT_EQ(shutdown,
              (std::vector<ShutdownStep> {
                  ShutdownStep::commitPendingEdits, ShutdownStep::stopMonitor,
                  ShutdownStep::unregisterHotkeys, ShutdownStep::deactivatePasteStack,
                  ShutdownStep::emptyTrash, ShutdownStep::removeDragFolder,
                  ShutdownStep::flushDebugLog }));
    EXPECT_FALSE(delegate->monitor()->isRunning());
    EXPECT_EQ(factory.hotkeys->registrations(), 0);
    EXPECT_FALSE(factory.stackActive);
}

// Regression: quitting with an unsaved image edit queued its save on the store's writer, but
// nothing applied the result before the store went, so the file changed while its row kept the old
// hash, preview and search text.
TEST_F(AppLaunch, QuitWithADirtyImageEditLeavesTheRowMatchingTheFile)
{
    ASSERT_TRUE(launch());
    mopsel::ClipboardStore &store = *delegate->store();
    // Encodes as PNG in memory, since a captured image reaches the store as bytes and not as a
    // QImage.
    const auto encoded = [](const QImage &image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // The original is 4×3 and the edit 8×6, so the size alone tells later whether the file, the
    // preview and the search index belong to the old or the new picture.
    QImage small(4, 3, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    const std::optional<mopsel::ClipboardItem> item
        = store.add(mopsel::CapturedContent::image(encoded(small)), mopsel::SourceApp {},
                    { .userInitiated = true });
    ASSERT_TRUE(item);
    store.edit().setImageEditingItem(*item);
    // Stands in for the image editor: the store calls it for the edited picture when the edit is
    // committed. Together with the dirty flag below it makes an edit that only the shutdown will
    // save.
    store.edit().setImageEditComposer([]() -> std::optional<QImage> {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    });
    store.edit().setImageEditDirty(true);

    // No event loop runs between this call and the checks, so the shutdown itself has to wait for
    // the write and apply its result to the row.
    delegate->applicationWillTerminate();

    // For an image item the content is the path of its file, and the edit is written to that same
    // path.
    QFile file(item->content);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_EQ(QImage::fromData(onDisk).size(), QSize(8, 6));
    mopsel::Storage &storage = *delegate->storage();
    std::optional<mopsel::ClipboardItem> row;
    // Reads the row from the database instead of the store's memory, because the row on disk is
    // what the next start would find.
    for (const mopsel::ClipboardItem &stored : storage.fetchAll(100)) {
        if (stored.id == item->id)
            row = stored;
    }
    ASSERT_TRUE(row);
    // Computes the hash from the bytes now in the file. It matches only if the row was updated
    // with the result of the write, not if it still describes the 4×3 picture.
    EXPECT_EQ(row->hash, mopsel::ContentHasher::hash(mopsel::CapturedContent::image(onDisk)));
    EXPECT_EQ(row->preview, u"Image 8×6"_s);
    // The search index is a separate record of the item, so a correct row does not prove that it
    // was updated too.
    EXPECT_EQ(storage.ftsMatchIDs({ u"8×6"_s }), QSet<mopsel::ItemId>({ item->id }));
    EXPECT_FALSE(store.imageEdits().isWritingImages());
}

TEST_F(AppLaunch, UnopenableStorageShowsTheAlertAndEndsWithoutTrayOrHotkeys)
{
    // A data folder below a plain file cannot be made, not even by root.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_FALSE(launch(blocker + QStringLiteral("/Mopsel")));

    EXPECT_EQ(delegate->exitCode(), 1);
    // No step after openStorage may begin when the storage fails.
    EXPECT_EQ(steps.back(), LaunchStep::openStorage);
    EXPECT_EQ(factory.alertMessage, u"Mopsel failed to initialize storage"_s);
    EXPECT_FALSE(factory.alertInformative.isEmpty());
    // The first two entries come from the delegate's own construction; nothing of the later
    // subsystems may be created before the alert.
    EXPECT_EQ(factory.log,
              QStringList({ u"createStats"_s, u"createOnboarding"_s, u"storageAlert"_s }));
    EXPECT_EQ(factory.hotkeys, nullptr);
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_EQ(delegate->monitor(), nullptr);
    // The failed start has already cleaned up by itself when launch() returns. Only the steps that
    // need no store, monitor or hotkeys are run.
    EXPECT_EQ(shutdown,
              (std::vector<ShutdownStep> { ShutdownStep::removeDragFolder,
                                           ShutdownStep::flushDebugLog }));
}

// Issue 93: SQLite reads whatever stands at the database's names; a FIFO blocks it and a device
// takes the history in. The database itself is not opened: the alert names it and it stays as
// it was. A FIFO beside it holds none of the history and is moved out of SQLite's way.
TEST_F(AppLaunch, ADatabaseFileThatIsNotARegularFileIsNamedAndLeftAlone)
{
    // Uses lstat, which does not follow a symbolic link, so only a FIFO standing at the path
    // itself counts.
    const auto isFifo = [](const QString &path) {
        struct stat status = {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0
            && S_ISFIFO(status.st_mode);
    };
    // The database, its write-ahead log and its rollback journal: the three names at which SQLite
    // looks for data. Only the first one must stop the launch.
    for (const char *name : { "mopsel.sqlite3", "mopsel.sqlite3-wal", "mopsel.sqlite3-journal" }) {
        SCOPED_TRACE(name);
        // Each name gets a folder of its own, so what one round leaves behind cannot influence the
        // next.
        const QString folder = m_dir.filePath(u"fifo-"_s + QLatin1String(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString fifo = folder + u'/' + QLatin1String(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        factory.alertInformative.clear();

        const bool isDatabase = QLatin1String(name) == u"mopsel.sqlite3";
        // The launch fails for mopsel.sqlite3 and succeeds for the two side files.
        EXPECT_EQ(launch(folder), !isDatabase);
        if (isDatabase) {
            EXPECT_EQ(delegate->exitCode(), 1);
            EXPECT_EQ(delegate->storage(), nullptr);
            EXPECT_EQ(factory.alertMessage, u"Mopsel failed to initialize storage"_s);
            EXPECT_EQ(factory.alertInformative,
                      u"Mopsel can't open its database: "_s + fifo
                          + u" is not a regular file (it is a FIFO). Mopsel leaves it as it is; "
                            "move it away and start Mopsel again."_s);
            EXPECT_TRUE(isFifo(fifo));
        } else {
            ASSERT_NE(delegate->store(), nullptr);
            // A successful launch alone would not show that the database works, so a copy goes all
            // the way into the history.
            copyAndPoll(u"kept"_s);
            EXPECT_EQ(historyCount(), 1);
            // QDir counts a FIFO as a system file and leaves it out unless QDir::System is given.
            const QStringList aside = QDir(folder).entryList(
                { QLatin1String(name) + u".set-aside-*"_s }, QDir::System | QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(isFifo(folder + u'/' + aside.first()));
            // Checks for "no FIFO" and not for "nothing", because SQLite may by now have made a
            // regular file of its own under this name.
            EXPECT_FALSE(isFifo(fifo));
        }
        delegate.reset();
    }
}

TEST_F(AppLaunch, StorageAlertFollowsTheInterfaceLanguage)
{
    // SetUp has pinned English, so the Chinese alert proves that the launch takes the language
    // from the settings file, and does so before it opens the storage.
    setSetting(QStringLiteral("appLanguage"), QStringLiteral("zh-Hant"));
    QFile file(m_dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_FALSE(launch(file.fileName() + QStringLiteral("/Mopsel")));
    EXPECT_EQ(factory.alertMessage, u"Mopsel 無法初始化儲存"_s);
}

TEST_F(AppLaunch, CaptureRoadStoresOnceAndPutsTheCleanedLinkBack)
{
    ASSERT_TRUE(launch());
    // With the stack active a capture is also collected there, which lets the test follow one copy
    // to its three ends: history, clipboard and stack.
    factory.stackActive = true;

    copyAndPoll(trackedLink);
    ASSERT_EQ(historyCount(), 1);
    const mopsel::ClipboardItem item = delegate->store()->history().items().first();
    // The item holds the cleaned link although the other program copied the tracked one.
    EXPECT_EQ(item.content, cleanedLink);
    EXPECT_EQ(item.appBundleID(), u"org.example.Editor"_s);
    EXPECT_EQ(factory.pasteboard->string(), cleanedLink);
    // The cleaned link is what comes back if its owner goes away.
    EXPECT_EQ(factory.pasteboard->keepAlive(), mopsel::PasteboardPayload::plainText(cleanedLink));
    EXPECT_EQ(factory.collected, QList<mopsel::ItemId>({ item.id }));

    // Our own write is not a new copy.
    delegate->monitor()->tick();
    EXPECT_EQ(historyCount(), 1);

    // The same copy again moves the item up; the stack holds it once.
    copyAndPoll(trackedLink);
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(factory.collected.size(), 1);
}

TEST_F(AppLaunch, PausedCaptureStoresNothingButStillCleansTheLink)
{
    ASSERT_TRUE(launch());
    // Pausing concerns the history only. The cleaning of the clipboard does not depend on whether
    // the copy is stored.
    delegate->store()->setPaused(true);

    copyAndPoll(trackedLink);

    EXPECT_EQ(historyCount(), 0);
    EXPECT_EQ(factory.pasteboard->string(), cleanedLink);
    // The status item is told of both changes as they happen; the log keeps one entry for each
    // direction.
    EXPECT_TRUE(factory.log.contains(u"status.paused@0"_s));
    delegate->store()->setPaused(false);
    EXPECT_TRUE(factory.log.contains(u"status.running@0"_s));
}

TEST_F(AppLaunch, WithCleaningOffTheClipboardIsNeverRewritten)
{
    setSetting(QStringLiteral("cleanTrackingParams"), false);
    ASSERT_TRUE(launch());
    // Counted after the launch, so that only writes caused by the copy can make a difference. The
    // comparison of the text alone would miss a rewrite with the same text.
    const int writes = factory.pasteboard->writes();

    copyAndPoll(trackedLink);

    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(factory.pasteboard->writes(), writes);
    EXPECT_EQ(factory.pasteboard->string(), trackedLink);
}

TEST_F(AppLaunch, StoreWritesResyncTheMonitor)
{
    ASSERT_TRUE(launch());
    copyAndPoll(u"first"_s);
    copyAndPoll(u"second"_s);
    ASSERT_EQ(historyCount(), 2);

    // Pasting a card writes it; the next poll must not capture that write.
    const mopsel::ClipboardItem older = delegate->store()->history().items().last();
    delegate->store()->writeToPasteboard(older);
    // The monitor detects a copy by a changed count. Once its last count equals the clipboard's,
    // the store's own write looks like something already seen.
    EXPECT_EQ(delegate->monitor()->lastChangeCount(), factory.pasteboard->changeCount());
    delegate->monitor()->tick();
    EXPECT_EQ(historyCount(), 2);
}

TEST_F(AppLaunch, HotkeysToggleThePanelAndThePasteStack)
{
    ASSERT_TRUE(launch());
    // The reaction may come only through the event loop, hence the wait. It looks for the entry
    // anywhere in the log, which works because each of the four presses expects a different text.
    const auto press = [&](int id, const QString &expected) {
        factory.hotkeys->press(id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return factory.log.contains(expected); }, 2000))
            << qPrintable(expected);
    };
    press(mopsel::HotkeyService::panelHotkeyID, u"panel.show@0"_s);
    // The same key as before: the second press has to hide what the first one showed.
    press(mopsel::HotkeyService::panelHotkeyID, u"panel.hide@0"_s);
    press(mopsel::HotkeyService::stackHotkeyID, u"stack.activate@0"_s);
    press(mopsel::HotkeyService::stackHotkeyID, u"stack.deactivate@0"_s);
}

TEST_F(AppLaunch, WindowCallbacksReachTheirWindows)
{
    ASSERT_TRUE(launch());
    copyAndPoll(u"one"_s);

    // The keyboard's and the bar menu's requests for the settings window take the same way.
    factory.panelOpenSettings();
    factory.panelOpenSettings();
    factory.panelShowAbout();
    factory.panelShowStats();
    // A changed setting has to reach the panel as well, which lays itself out again.
    delegate->settings()->setCompactCards(false);

    // Five calls were made and each leaves one entry, so the last five entries are exactly theirs,
    // in the order of the calls.
    const QStringList tail = factory.log.mid(factory.log.size() - 5);
    EXPECT_EQ(tail,
              QStringList({ u"settings.show@0"_s, u"settings.show@0"_s, u"about.show@0"_s,
                            u"stats.show:1@0"_s, u"panel.layout@0"_s }));
}

TEST_F(AppLaunch, FailedHotkeysReachTheMenuThePromptAndTheSettings)
{
    // Set before launch(), because the launch creates the hotkey object and registers with it
    // right away.
    factory.refusedHotkeys = { mopsel::HotkeyService::stackHotkeyID };
    ASSERT_TRUE(launch());

    EXPECT_EQ(delegate->hotkeyFailures().size(), 1);
    EXPECT_TRUE(factory.log.contains(u"status.warning:1@0"_s));
    // The menu shows the warning during the launch, but the prompt belongs to the work deferred by
    // two seconds.
    clock.advanceTo(2000ms);
    EXPECT_TRUE(factory.log.contains(u"prompt.hotkeys:1@2000"_s));

    // With the refusal gone, the callback used by the settings tries the registration again and
    // returns the failures that remain. Empty means that both keys are held.
    factory.hotkeys->refusals.clear();
    EXPECT_TRUE(factory.hotkeysChanged().isEmpty());
    EXPECT_TRUE(factory.hotkeys->isRegistered(mopsel::HotkeyService::stackHotkeyID));
}

TEST_F(AppLaunch, ARecordingHotkeyRecorderSetsBothGrabsAsideUntilItStops)
{
    ASSERT_TRUE(launch());
    using mopsel::HotkeyService;
    const QStringList logBefore = factory.log;

    EXPECT_TRUE(factory.hotkeyRecording(true).isEmpty());
    EXPECT_FALSE(factory.hotkeys->isRegistered(HotkeyService::panelHotkeyID));
    EXPECT_FALSE(factory.hotkeys->isRegistered(HotkeyService::stackHotkeyID));

    // Makes only the panel's key fail when the grabs are taken back, as if another program had
    // taken it during the recording. The stack's key must return all the same.
    factory.hotkeys->refusals = { { HotkeyService::panelHotkeyID, factory.refusalError } };
    EXPECT_EQ(factory.hotkeyRecording(false).size(), 1) << "a grab lost meanwhile is reported";
    EXPECT_TRUE(factory.hotkeys->isRegistered(HotkeyService::stackHotkeyID));
    // Setting the grabs aside is no registration failure: the menu's warning stays as it was.
    EXPECT_TRUE(delegate->hotkeyFailures().isEmpty());
    EXPECT_EQ(factory.log, logBefore);
}

TEST_F(AppLaunch, DeferredWorkRunsOnItsSchedule)
{
    ASSERT_TRUE(launch());
    const auto since = [&](qsizetype from) { return factory.log.mid(from); };

    qsizetype mark = factory.log.size();
    // One millisecond before the deferred work is due. Checking both sides of the limit fixes the
    // delay at exactly two seconds.
    clock.advanceTo(1999ms);
    EXPECT_TRUE(since(mark).isEmpty());

    clock.advanceTo(2000ms);
    // Without hot-key failures the hot-key prompt is not considered; the others are.
    EXPECT_EQ(since(mark),
              QStringList(
                  { u"cache.normalize@2000"_s, u"prompt.crash@2000"_s, u"prompt.restore@2000"_s }));

    mark = factory.log.size();
    clock.advanceTo(59'999ms);
    EXPECT_TRUE(since(mark).isEmpty());
    // The first backup check comes after one minute, the later ones at full hours counted from the
    // launch and not from the first check: 3,600,000 ms, not 3,660,000.
    clock.advanceTo(60'000ms);
    clock.advanceTo(3'600'000ms);
    clock.advanceTo(7'200'000ms);
    // One millisecond short of three hours, so the check of the third hour must still be absent.
    clock.advanceTo(10'799'999ms);
    EXPECT_EQ(since(mark),
              QStringList({ u"backup.check@60000"_s, u"backup.check@3600000"_s,
                            u"backup.check@7200000"_s }));
}

TEST_F(AppLaunch, TheAutomaticBackupIsWrittenSixtySecondsAfterLaunch)
{
    // Replaces the recorded backup by the real service, so an actual archive is written. Both this
    // and the setting have to be in place before the launch.
    factory.realBackup = true;
    setSetting(u"autoBackupEnabled"_s, true);
    ASSERT_TRUE(launch());
    copyAndPoll(u"first copy"_s);
    copyAndPoll(u"second copy"_s);
    mopsel::BackupService *service = delegate->backupService()->backupService();
    ASSERT_NE(service, nullptr);

    clock.advanceTo(60'000ms);
    // The clock only starts the backup; the work itself goes on in the background in real time.
    // That is why the next line waits with a real timeout instead of advancing the clock.
    EXPECT_TRUE(service->operationInFlight());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->operationInFlight(); }, 60000));

    const QString folder = m_dir.filePath(u"data/backups"_s);
    const QStringList archives
        = QDir(folder).entryList({ u"Mopsel-auto-*.mopselbackup"_s }, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    const QString archive = folder + u'/' + archives.first();
    QProcess unzip;
    // Tests the archive's checksums without extracting it, and exit code 0 means no errors. If
    // unzip cannot be started, waitForFinished returns false and the test fails there.
    unzip.start(u"unzip"_s, { u"-tq"_s, archive });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0);
    const QString extracted = m_dir.filePath(u"extracted"_s);
    unzip.start(u"unzip"_s, { u"-q"_s, archive, u"mopsel.sqlite3"_s, u"-d"_s, extracted });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    QProcess sqlite;
    // Counts with the sqlite3 tool and not with the application's own code, so an error shared by
    // writing and reading cannot hide.
    sqlite.start(u"sqlite3"_s, { extracted + u"/mopsel.sqlite3"_s,
                                 u"SELECT count(*) FROM items WHERE in_history = 1;"_s });
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(),
              QString::number(historyCount()));
    // Excludes the case in which both counts agree only because the history is empty.
    EXPECT_EQ(historyCount(), 2);
}

TEST_F(AppLaunch, LaterRunsAskForThePermissionAndStartUpdatesAtOnce)
{
    ASSERT_TRUE(launch());
    // With the onboarding already completed, the launch itself asks whether notifications can be
    // posted.
    EXPECT_GT(factory.poster->canPostQueries, 0);
    EXPECT_FALSE(factory.log.contains(u"onboarding.show@0"_s));
    // A build without a feed never starts the updater.
    EXPECT_FALSE(delegate->updateService()->isStarted());
    // Well past the delay after which a finished onboarding opens the panel: on a later run it
    // must not open by itself.
    clock.advanceTo(10s);
    EXPECT_FALSE(factory.panelVisible);
}

TEST_F(AppLaunch, FirstRunWaitsForOnboardingThenOpensThePanel)
{
    setSetting(QStringLiteral("hasCompletedOnboarding"), false);
    ASSERT_TRUE(launch());

    EXPECT_TRUE(factory.log.contains(u"onboarding.show@0"_s));
    // The permission question has to wait until the onboarding is over, so nothing has been asked
    // yet.
    EXPECT_EQ(factory.poster->canPostQueries, 0);
    ASSERT_TRUE(factory.onboardingFinished);

    // Finishing at 5000 ms shows that the delay of the panel counts from the end of the
    // onboarding: 5000 + 400 = 5400 ms, with 5399 ms still too early.
    clock.advanceTo(5000ms);
    factory.onboardingFinished();
    EXPECT_GT(factory.poster->canPostQueries, 0);
    clock.advanceTo(5399ms);
    EXPECT_FALSE(factory.panelVisible);
    clock.advanceTo(5400ms);
    EXPECT_TRUE(factory.log.contains(u"panel.show@5400"_s));
}

TEST_F(AppLaunch, QuitOfTheSystemIsMarkedForTheQuitRules)
{
    ASSERT_TRUE(launch());
    // The request ends in the recording factory, which only logs it, so the test process goes on
    // and can ask a second time.
    delegate->requestQuit(AppDelegate::QuitReason::user);
    EXPECT_FALSE(delegate->isSystemQuitInProgress());
    delegate->requestQuit(AppDelegate::QuitReason::system);
    EXPECT_TRUE(delegate->isSystemQuitInProgress());
    EXPECT_EQ(factory.log.mid(factory.log.size() - 2),
              QStringList({ u"quit.user"_s, u"quit.system"_s }));
}

TEST_F(AppLaunch, ASecondStartEndsWhileTheFirstRuns)
{
    ASSERT_TRUE(launch());
    // Another session's start (its own runtime folder) on the same data folder: it cannot show
    // the running one's panel, so it ends with the message. (A start of the same session asks
    // over the channel, which the built program's test shows.)
    AppDelegate::Options secondOptions = options();
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(u"other-session"_s)));
    // With its own lock path the second start is not stopped by the first one's lock file, so only
    // the shared data folder can refuse it.
    secondOptions.instanceLockPath = m_dir.filePath(u"other-session/mopsel.lock"_s);
    AppDelegate second(secondOptions);
    EXPECT_FALSE(second.start());
    // Exit code 2 tells a refused second start from a failed storage, which ends with 1.
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_EQ(second.store(), nullptr);
}

// Issue 93: the date of the last crash check reached the settings file only with the check,
// seconds after the launch; a very first run that crashed before it left no date, and the next
// start took its report for an old one.
TEST_F(AppLaunch, AFirstStartPutsItsBeginningAsTheCrashCheckDateOnDiskAtOnce)
{
    // Reads the file's raw text on purpose. QSettings objects on the same file share their values
    // within a process, so one of them could show a date that has not reached the disk.
    const auto onDisk = [&] {
        QFile file(settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The key with its equals sign is 19 characters long, so mid(19) starts at the date.
            // Without such a line the result is an invalid QDateTime, which the caller checks.
            if (line.startsWith("lastCrashCheckDate="))
                return QDateTime::fromString(QString::fromLatin1(line.mid(19)), Qt::ISODateWithMs);
        }
        return QDateTime();
    };
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(launch());
    // Nothing ran after the launch: the prompts' look comes on the clock, which stands still.
    const QDateTime stored = onDisk();
    ASSERT_TRUE(stored.isValid());
    // The lower limit is one millisecond looser than the time taken before the launch, to allow
    // for rounding in the stored text.
    EXPECT_GE(stored, before.addMSecs(-1));
    EXPECT_LE(stored, QDateTime::currentDateTimeUtc());
    const QString reports = delegate->crashReportsFolder();

    // The run crashes before its look: a report newer than the stored date. The next start
    // offers it.
    delegate.reset();
    QFile report(QDir(reports).filePath(u"Mopsel-2026-01-01-000000.crash"_s));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("signal 11\n");
    report.close();
    ASSERT_TRUE(launch());
    // The second start must leave the date alone. Moving it forward would make the report just
    // written look like one already checked.
    EXPECT_EQ(onDisk(), stored);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(mopsel::DiagnosticsService::detectNewCrash(settings, reports), report.fileName());
}

// Issue 93: a database another program held locked at the start refused the start with the
// storage alert, and nothing tried again.
TEST_F(AppLaunch, ADatabaseLockedByAnotherProgramIsWaitedForThenTheLaunchGoesOn)
{
    if (QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty())
        GTEST_SKIP() << "needs sqlite3";
    // The first launch creates the database with its tables; the delegate then has to let go of it
    // before another program can lock it.
    ASSERT_TRUE(launch());
    delegate.reset();
    const QString database = m_dir.filePath(u"data/mopsel.sqlite3"_s);

    // Runs the same wait to both of its ends: the lock is released in time, or it outlasts the
    // limit.
    for (const bool released : { true, false }) {
        SCOPED_TRACE(released ? "released" : "held for good");
        // An exclusive lock: neither reading nor writing is possible for anyone else.
        QProcess holder;
        // Without a statement on its command line sqlite3 reads from standard input, so it stays
        // alive, and keeps the lock, until that channel is closed.
        holder.start(u"sqlite3"_s, { database });
        ASSERT_TRUE(holder.waitForStarted(5000));
        holder.write("PRAGMA locking_mode=EXCLUSIVE;\nSELECT count(*) FROM items;\n"
                     "SELECT 'held';\n");
        QByteArray answer;
        // The output can arrive in pieces, so it is collected until the word is complete.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (answer += holder.readAllStandardOutput()).contains("held"); }, 5000));
        factory.log.clear();
        steps.clear();
        // A locked database is no failure yet: start() returns true, but the launch has stopped at
        // openStorage and there is no store.
        ASSERT_TRUE(launch());
        EXPECT_EQ(steps.back(), LaunchStep::openStorage);
        EXPECT_EQ(delegate->store(), nullptr);
        // Counts whole entries, so storageWaitHidden does not match. The log was cleared above,
        // which makes this the number of messages of this round.
        EXPECT_EQ(factory.log.count(u"storageWait"_s), 1);
        EXPECT_EQ(factory.waitMessage, u"Mopsel is waiting for its database"_s);
        EXPECT_EQ(factory.waitInformative,
                  u"Another program holds the database "_s + database
                      + u" locked. Mopsel starts as soon as it is free."_s);
        // Relative to now(), because the clock keeps its time from one round to the next. Ten
        // seconds of waiting bring neither a store nor the alert.
        clock.advanceTo(clock.now() + 10s);
        EXPECT_EQ(delegate->store(), nullptr);
        EXPECT_FALSE(factory.log.contains(u"storageAlert"_s));
        if (released) {
            // The end of its input lets sqlite3 exit, and with the process goes the lock. One
            // retry interval later the launch has to run through to its last step.
            holder.closeWriteChannel();
            ASSERT_TRUE(holder.waitForFinished(5000));
            clock.advanceTo(clock.now() + AppDelegate::storageRetryInterval);
            ASSERT_NE(delegate->store(), nullptr);
            EXPECT_EQ(steps.back(), LaunchStep::startOnboardingOrPermissionFlow);
            EXPECT_TRUE(factory.log.contains(u"storageWaitHidden"_s));
            copyAndPoll(u"after the wait"_s);
            mopsel::ClipboardStore &store = *delegate->store();
            EXPECT_EQ(store.fullItem(store.history().items().first())->content,
                      u"after the wait"_s);
            delegate.reset();
        } else {
            // Together with the ten seconds above this lies beyond the limit, so the wait gives
            // way to the alert and the exit code of a failed storage.
            clock.advanceTo(clock.now() + AppDelegate::storageWaitLimit);
            EXPECT_EQ(delegate->store(), nullptr);
            EXPECT_TRUE(factory.log.contains(u"storageWaitHidden"_s));
            EXPECT_EQ(factory.alertMessage, u"Mopsel failed to initialize storage"_s);
            EXPECT_EQ(factory.alertInformative,
                      u"The database "_s + database + u" is held by another program."_s);
            EXPECT_EQ(delegate->exitCode(), 1);
            // Lets the tool end by itself; a QProcess destroyed while its process runs would kill
            // it.
            holder.closeWriteChannel();
            holder.waitForFinished(5000);
        }
    }
}

TEST(SingleInstance, OneHolderAtATimeAndTheLockIsFreedWithIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mopsel.lock"));
    // Held by pointer, so that the test can release the lock in the middle by destroying the
    // holder.
    auto first = std::make_unique<mopsel::SingleInstance>(path);
    ASSERT_TRUE(first->tryAcquire());
    // Both objects live in one process. The lock therefore has to exclude per object; a POSIX
    // record lock, which belongs to the process, would let the second one in.
    mopsel::SingleInstance second(path);
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_EQ(second.holderPid(), qint64(::getpid()));
    first.reset();
    // The refused object can simply try again; no new one is needed after the holder has gone.
    EXPECT_TRUE(second.tryAcquire());
}

// Regression: the lock used to be a file whose contents named the holder, and anything at the
// path that did not name a live process (an empty file, random bytes, a folder) refused every
// start with "already running (pid 0)" for good.
TEST(SingleInstance, WhatNoLiveInstanceHoldsNeverBlocksAStart)
{
    // The id of a process that has ended, as a crashed instance leaves it.
    QProcess ended;
    ended.start(u"true"_s, {});
    ASSERT_TRUE(ended.waitForStarted(5000));
    // Has to be read while the process is known to QProcess: after it has finished, processId()
    // returns 0.
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(5000));

    QByteArray noise(4096, Qt::Uninitialized);
    for (char &c : noise)
        c = char(QRandomGenerator::global()->bounded(256));

    // One kind of thing that may stand at the lock's path. `leave` puts it there, and
    // `removedAfterwards` says whether the path is empty once the holder has ended: regular files
    // go, a folder or a FIFO stays.
    struct Case
    {
        const char *name;
        std::function<void(const QString &path)> leave;
        bool removedAfterwards;
    };
    // The file is closed, and so written out, when the helper returns. A failed ASSERT in here
    // leaves only the lambda, not the test.
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        { "nothing", [](const QString &) {}, true },
        { "empty file", [&](const QString &path) { writeFile(path, {}); }, true },
        { "random bytes", [&](const QString &path) { writeFile(path, noise); }, true },
        { "stale file of a dead process",
          [&](const QString &path) {
              writeFile(path, QByteArray::number(deadPid) + "\nMopsel\nthis-host\n");
          },
          true },
        { "unreadable file",
          [&](const QString &path) {
              writeFile(path, "1\n");
              // Takes away the permissions of everyone. Root can read the file regardless, so
              // under root this case equals an ordinary stale file.
              QFile::setPermissions(path, {});
          },
          true },
        { "folder",
          [](const QString &path) {
              ASSERT_TRUE(QDir().mkdir(path));
              // A file inside makes the folder one that cannot be removed as empty, and stands for
              // contents that must not be lost.
              QFile inside(path + u"/keep"_s);
              ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
          },
          false },
        { "fifo",
          [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"mopsel.lock"_s);
        c.leave(path);
        {
            // The inner block ends the holder before the path is looked at; what is removed is
            // removed with the holder.
            mopsel::SingleInstance first(path);
            ASSERT_TRUE(first.tryAcquire());
            // Whatever the lock is, it still keeps a second instance out while the first runs.
            mopsel::SingleInstance second(path);
            EXPECT_FALSE(second.tryAcquire());
        }
        EXPECT_EQ(QFileInfo::exists(path), !c.removedAfterwards);
        if (!c.removedAfterwards) {
            // Where the folder or FIFO remains, the next start must get the lock as well, not just
            // the first.
            EXPECT_TRUE(mopsel::SingleInstance(path).tryAcquire());
        }
    }
}

TEST(SingleInstance, ALockHeldByAnotherLiveProcessRefusesTheStartUntilItEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mopsel.lock"_s);
    // A shell that locks the file with util-linux's flock(1) and then becomes `sleep` stands in
    // for a running instance: one process, so killing it frees the lock.
    QProcess holder;
    // The path is passed as $0. The lock belongs to the open descriptor 9, which sleep inherits
    // through exec, and "held" is printed only if flock succeeded.
    holder.start(u"sh"_s,
                 { u"-c"_s, u"exec 9>\"$0\" && flock -n 9 && echo held && exec sleep 60"_s, path });
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readAllStandardOutput(), "held\n");

    mopsel::SingleInstance instance(path);
    EXPECT_FALSE(instance.tryAcquire());
    // The shell wrote no process id into the file, so the holder is unknown and 0 is returned,
    // although the lock is seen as taken.
    EXPECT_EQ(instance.holderPid(), 0);
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_TRUE(instance.tryAcquire());
}

// Issue 104: the channel closed itself, and removed its socket, the first time it could not take
// a connection for want of a descriptor, without a word in the log; a second start then found
// nothing to ask for the panel for the rest of the session.
TEST(SingleInstance, TheChannelOutOfDescriptorsSaysSoAndAnswersOnceOneIsFree)
{
    QTemporaryDir dir;
    mopsel::SingleInstance holder(dir.filePath(u"mopsel.lock"_s));
    ASSERT_TRUE(holder.tryAcquire());
    int asked = 0;
    // The callback counts the requests for the panel; below it must run once and only after
    // descriptors are free again.
    ASSERT_TRUE(holder.listen([&] { ++asked; }));
    mopsel::test::LogCapture log(lcApp());

    // A start connects and writes its line.
    const QByteArray channel = QFile::encodeName(dir.filePath(u"mopsel.socket"_s));
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero, which the zeroed structure
    // already supplies.
    ASSERT_LT(size_t(channel.size()), sizeof address.sun_path);
    std::copy(channel.begin(), channel.end(), address.sun_path);
    const int start = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(start, 0);
    // Connecting and writing succeed before the holder accepts, because the kernel queues the
    // connection and its bytes. The holder sees them only when its event loop next runs.
    ASSERT_EQ(::connect(start, reinterpret_cast<const struct sockaddr *>(&address), sizeof address),
              0);
    ASSERT_EQ(::write(start, "show-panel\n", 11), 11);

    // Meanwhile the process has used up every descriptor it may open (a few above those open).
    struct Exhaustion
    {
        struct rlimit saved = {};
        std::vector<int> taken;
        ~Exhaustion()
        {
            for (const int fd : taken)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &saved);
        }
    } exhaustion;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &exhaustion.saved), 0);
    int highest = 0;
    // Finds the highest descriptor in use. The entries are links, and those to sockets and pipes
    // point to no real file, so they are listed only with QDir::System.
    for (const QString &name : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, name.toInt());
    struct rlimit low = exhaustion.saved;
    // Lowers just the soft limit, which the process may raise again up to the hard one. With 20 as
    // the highest descriptor the limit becomes 52, so a few dozen opens are enough to reach it.
    low.rlim_cur = std::min<rlim_t>(low.rlim_cur, rlim_t(highest) + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Opens until the first failure. The check after it makes sure that the process limit was the
    // reason and not something else.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        exhaustion.taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);

    // Waiting runs the event loop: the holder tries to accept the queued connection, fails and has
    // to say so in the log.
    ASSERT_TRUE(log.waitFor(u"cannot take a connection"_s)) << log.text().toStdString();
    EXPECT_EQ(asked, 0);
    for (const int fd : exhaustion.taken)
        ::close(fd);
    // Emptied so that the destructor does not close the same numbers again; by then they could
    // belong to other open files.
    exhaustion.taken.clear();

    // No new connection is made: the one that waited since before the shortage has to be answered
    // now, which shows that the channel stayed open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 10000)) << log.text().toStdString();
    char answer[8] = {};
    // The buffer is zeroed and larger than the three expected bytes, so the text is terminated for
    // the comparison after it.
    EXPECT_EQ(::read(start, answer, sizeof answer), 3);
    EXPECT_STREQ(answer, "ok\n");
    ::close(start);
    EXPECT_TRUE(log.contains(u"takes connections again"_s)) << log.text().toStdString();
}

TEST(LaunchProvenance, LineAndQuarantineValues)
{
    EXPECT_EQ(AppDelegate::launchProvenanceLine(u"none"_s, 1, u"~/bin/mopsel"_s),
              u"launch provenance: quarantine=none ppid=1 (1=launchd/Finder, other=forked by a "
              "process) bundle=~/bin/mopsel"_s);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mopsel"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(AppDelegate::quarantineValue(path), u"none"_s);
    // A file that does not exist gives the same value as one without the attribute, not an error.
    EXPECT_EQ(AppDelegate::quarantineValue(dir.filePath(u"missing"_s)), u"none"_s);

    const QByteArray name = path.toLocal8Bit();
    const QByteArray origin = "https://example.com/mopsel";
    // Not all file systems support user attributes. The checks above still count, but the rest
    // cannot be tested there.
    if (::setxattr(name.constData(), "user.xdg.origin.url", origin.constData(),
                   size_t(origin.size()), 0)
        != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(AppDelegate::quarantineValue(path), QString::fromLatin1(origin));
    // The bytes FF and FE occur in no valid UTF-8 text. Such an attribute must be reported as
    // present but unreadable, not as missing.
    const QByteArray invalid("\xff\xfe", 2);
    ASSERT_EQ(::setxattr(name.constData(), "user.xdg.origin.url", invalid.constData(),
                         size_t(invalid.size()), 0),
              0);
    EXPECT_EQ(AppDelegate::quarantineValue(path), u"present-not-utf8"_s);
}

TEST(MainMenu, KeyEquivalentsActOnTheFocusedFieldAndTheApplication)
{
    int quits = 0;
    // Quitting is passed in as a callback, so the shortcut can be tested without ending the test
    // program.
    mopsel::MainMenu menu([&] { ++quits; });
    ASSERT_EQ(menu.actions().size(), 8);
    EXPECT_EQ(menu.actions().first()->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    // The position is part of the expectation: redo is the fourth action, so inserting one before
    // it breaks this line.
    EXPECT_EQ(menu.actions().at(3)->shortcut(), QKeySequence(u"Ctrl+Shift+Z"_s));

    QWidget window;
    auto *field = new QLineEdit(&window);
    field->setText(u"hello"_s);
    window.show();
    window.activateWindow();
    // Shortcuts reach the focused field only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Removes a selection that focusing may have made, so that the selected text below can come
    // only from Ctrl+A.
    field->deselect();

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), u"hello"_s);
    // Each key builds on the one before: the text selected by Ctrl+A is cut, undo brings it back
    // and redo removes it again.
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), u"hello"_s);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(field->text().isEmpty());

    // A read-only field copies and selects but does not cut.
    field->setText(u"fixed"_s);
    field->setReadOnly(true);
    field->selectAll();
    // The return value says whether the action was carried out; the refused cut must also leave
    // the text as it was.
    EXPECT_FALSE(menu.perform(mopsel::MainMenu::Action::cut, field));
    EXPECT_EQ(field->text(), u"fixed"_s);

    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // Comes last because it closes the window that contains the field.
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST(AppContentMemos, TheStoresBarcodeDropReachesTheBarcodeService)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.png"));
    // A plain white picture holds no barcode, but the finished search is remembered as well. A
    // cached value therefore means "looked at", not "found".
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    mopsel::ImageInfoMemo info;
    mopsel::QRCodeService barcodes;
    mopsel::PreviewMemos previews;
    mopsel::AppContentMemos memos(info, barcodes, previews);
    auto warmed = barcodes.warm(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return barcodes.cached(path).has_value(); }, 5000));
    // Goes through the interface the store uses, while the check asks the service directly. It
    // fails if the two do not share the same memo.
    memos.forgetBarcodes(path);
    EXPECT_FALSE(barcodes.cached(path));
}

TEST_F(AppLaunch, MakesOneBarcodeServiceAndTheCardServices)
{
    ASSERT_TRUE(launch());
    EXPECT_NE(delegate->barcodes(), nullptr);
    EXPECT_NE(delegate->cardServices(), nullptr);
}

// A restore reloads the store from other data: no barcode of the replaced history may survive.
TEST_F(AppLaunch, AReloadEmptiesTheBarcodeMemo)
{
    ASSERT_TRUE(launch());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.png"));
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    mopsel::QRCodeService &barcodes = *delegate->barcodes();
    // Fills the memo first; on an empty one the check after the reload would hold without proving
    // anything.
    auto warmed = barcodes.warm(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return barcodes.cached(path).has_value(); }, 5000));
    // Only the store is told to reload, so the launch must have connected it to the delegate's
    // barcode service.
    delegate->store()->reload();
    EXPECT_FALSE(barcodes.cached(path));
}

} // namespace
