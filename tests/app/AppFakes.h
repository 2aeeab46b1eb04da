// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include <QStringList>

#include "App/AppComponentFactory.h"
#include "App/LaunchClock.h"
#include "support/FakeGlobalHotkeys.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecureInput.h"
#include "support/FakeWindowSystem.h"
#include "support/ManualSchedule.h"

namespace mopsel::test {

// Stands in for the program's later subsystems, so that a test can check what the application asks
// of them and in which order. The factory's methods log their call and hand out fakes, which write
// back into the same log and keep their state and the handlers they are given in the factory's
// public fields. A test fills the fields read at creation first, moves the manual clock, then
// reads the log or calls a stored handler. The factory must outlive its fakes, which hold a plain
// reference to it. The poster here refuses every paste and counts the queries whether it can post.
class FakePoster final : public KeystrokePoster
{
public:
    bool canPost() override
    {
        ++canPostQueries;
        return false;
    }
    ModifierState heldModifiers() override { return {}; }
    PasteChord pasteChordFor(const ActiveWindow &) override { return PasteChord::control; }
    bool postPaste(PasteChord) override { return false; }
    bool isPostingOwnKeystrokes() const override { return false; }

    int canPostQueries = 0;
};

// Runs scheduled steps in time order as the test moves the clock.
class ManualLaunchClock final : public LaunchClock
{
public:
    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override
    {
        m_schedule.schedule(delay, context, std::move(step));
    }

    // Runs the steps that fall due on the way on the caller's stack, so what they record is in the
    // log when this returns.
    void advanceTo(std::chrono::milliseconds until) { m_schedule.advanceTo(until); }
    std::chrono::milliseconds now() const { return m_schedule.now(); }

private:
    ManualSchedule m_schedule;
};

// Every object of the later subsystems as a fake that writes what it is asked into one shared
// log, in call order, with the time of the manual clock where it matters.
class RecordingFactory final : public AppComponentFactory
{
public:
    // The clock is borrowed and must live until the last entry is recorded. Without one, entries
    // carry no time.
    explicit RecordingFactory(const ManualLaunchClock *clock = nullptr)
        : m_clock(clock)
    {
    }

    PlatformObjects createPlatform() override
    {
        log << QStringLiteral("createPlatform");
        PlatformObjects objects;
        auto pasteboardObject = std::make_unique<FakePasteboard>();
        // The plain pointer is taken before the ownership moves into `objects`, since the
        // unique_ptr is null afterwards. It stays valid for as long as the platform objects live,
        // so a test must not use it after they are gone. The window system, the poster and the hot
        // keys follow the same pattern; a second call would point all four at the new objects.
        pasteboard = pasteboardObject.get();
        // What another program left on the clipboard before the launch.
        pasteboard->copyText(QStringLiteral("on the clipboard before launch"));
        objects.pasteboard = std::move(pasteboardObject);
        auto windowsObject = std::make_unique<FakeWindowSystem>();
        windows = windowsObject.get();
        windows->setActiveApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        objects.windowSystem = std::move(windowsObject);
        objects.secureInput = std::make_unique<FakeSecureInput>();
        auto posterObject = std::make_unique<FakePoster>();
        poster = posterObject.get();
        objects.poster = std::move(posterObject);
        auto hotkeysObject = std::make_unique<FakeGlobalHotkeys>();
        hotkeys = hotkeysObject.get();
        // The list is copied into the fake here, so a test fills it before the platform is
        // created; an id added later is not refused. With the list {3}, refusals[3] becomes 10.
        for (const int id : refusedHotkeys)
            hotkeys->refusals[id] = refusalError;
        objects.globalHotkeys = std::move(hotkeysObject);
        return objects;
    }

    std::unique_ptr<StatsWindowControl> createStatsWindowController(AppDelegate &) override
    {
        log << QStringLiteral("createStats");
        // The fake gets the factory itself, not the delegate: all it does is report back through
        // that reference.
        return std::make_unique<Stats>(*this);
    }
    std::unique_ptr<OnboardingWindowControl> createOnboardingWindowController(AppDelegate &) override
    {
        log << QStringLiteral("createOnboarding");
        return std::make_unique<Onboarding>(*this);
    }
    std::unique_ptr<PanelControl> createPanelController(ClipboardStore &, PasteService &,
                                                        PlatformObjects &, AppSettings &,
                                                        const Motion &, CardServices *,
                                                        const PreviewServices *) override
    {
        log << QStringLiteral("createPanel");
        return std::make_unique<Panel>(*this);
    }
    std::unique_ptr<PasteStackControl> createPasteStackController(ClipboardStore &, PasteService &,
                                                                  PlatformObjects &) override
    {
        log << QStringLiteral("createStack");
        return std::make_unique<Stack>(*this);
    }
    std::unique_ptr<SettingsWindowControl>
    createSettingsWindowController(const SettingsServices &) override
    {
        log << QStringLiteral("createSettings");
        return std::make_unique<Settings>(*this);
    }
    std::unique_ptr<AboutWindowControl> createAboutWindowController(AppDelegate &) override
    {
        log << QStringLiteral("createAbout");
        return std::make_unique<About>(*this);
    }
    std::unique_ptr<StatusItemControl> createStatusItem(AppDelegate &) override
    {
        log << QStringLiteral("createStatusItem");
        return std::make_unique<Status>(*this);
    }
    std::unique_ptr<LaunchPromptsControl> createLaunchPrompts(AppDelegate &) override
    {
        log << QStringLiteral("createPrompts");
        return std::make_unique<Prompts>(*this);
    }
    std::unique_ptr<AutoBackupService> createBackupService(AppSettings &settings,
                                                           Storage &storage) override
    {
        log << QStringLiteral("createBackup");
        // The qualified name calls the base class's own method; a plain call would come back to
        // this override without end. "createBackup" is logged either way, but "backup.check" comes
        // from the recording service alone. The flag is read here, so it must be set before the
        // service is created.
        if (realBackup)
            return AppComponentFactory::createBackupService(settings, storage);
        return std::make_unique<Backup>(*this);
    }
    std::unique_ptr<ContentCacheMaintenance>
    createContentCacheMaintenance(const ContentCaches &) override
    {
        log << QStringLiteral("createCacheMaintenance");
        return std::make_unique<Caches>(*this);
    }
    void showStorageFailure(const QString &message, const QString &informativeText) override
    {
        log << QStringLiteral("storageAlert");
        // Just the texts of the latest alert are kept, while the log holds an entry for each one.
        // No window opens, so the caller goes on at once.
        alertMessage = message;
        alertInformative = informativeText;
    }
    void showStorageWait(const QString &message, const QString &informativeText) override
    {
        log << QStringLiteral("storageWait");
        waitMessage = message;
        waitInformative = informativeText;
    }
    // The wait texts are left as they were, so a test can still read them after the wait has
    // ended.
    void hideStorageWait() override { log << QStringLiteral("storageWaitHidden"); }
    bool shouldTerminate(AppDelegate &, bool systemQuit) override
    {
        // Agrees to every quit, without a question to the user, and logs which kind it was.
        log << (systemQuit ? QStringLiteral("quit.system") : QStringLiteral("quit.user"));
        return true;
    }

    void record(const QString &entry)
    {
        // With the clock at 250 ms, "panel.show" becomes "panel.show@250"; without a clock it
        // stays "panel.show". The factory's own methods append to the log directly, so entries
        // such as "createPanel" carry no time even with a clock, and a test compares them as plain
        // names.
        log << (m_clock ? entry + QStringLiteral("@") + QString::number(m_clock->now().count())
                        : entry);
    }

    // One list for the factory and all its fakes, so the position of two entries tells which call
    // came first, also across subsystems. Nothing here clears it.
    QStringList log;
    QList<int> refusedHotkeys;
    // What the hot keys answer a refused chord.
    static constexpr int refusalError = 10;
    // The real backup service instead of the recording one.
    bool realBackup = false;
    FakePasteboard *pasteboard = nullptr;
    FakeWindowSystem *windows = nullptr;
    FakePoster *poster = nullptr;
    FakeGlobalHotkeys *hotkeys = nullptr;
    QString alertMessage;
    QString alertInformative;
    QString waitMessage;
    QString waitInformative;
    // The panel and stack fakes read these two flags live and change them in their own show, hide,
    // activate and deactivate. A test may also set them directly, which changes the answer without
    // adding a log entry.
    bool panelVisible = false;
    bool stackActive = false;
    QList<ItemId> collected;
    // Handlers the program hands to the fakes, kept here so that a test can play the user's part
    // by calling them. Each is empty until its setter has run, and calling an empty std::function
    // throws std::bad_function_call.
    std::function<void()> panelOpenSettings;
    std::function<void()> panelShowAbout;
    std::function<void()> panelShowStats;
    std::function<void()> panelExportDiagnostics;
    std::function<QStringList()> hotkeysChanged;
    std::function<QStringList(bool)> hotkeyRecording;
    std::function<void()> onboardingFinished;

private:
    // The fakes can be defined below the methods that build them because bodies written inside a
    // class are compiled once the whole class is known. Being nested, they can also reach the
    // factory's private members.
    struct Panel final : PanelControl
    {
        explicit Panel(RecordingFactory &f)
            : f(f)
        {
        }
        bool isVisible() const override { return f.panelVisible; }
        void show() override
        {
            // The state changes before the entry is written, and a repeated show is logged again,
            // so the log counts calls and not changes of visibility.
            f.panelVisible = true;
            f.record(QStringLiteral("panel.show"));
        }
        void hide() override
        {
            f.panelVisible = false;
            f.record(QStringLiteral("panel.hide"));
        }
        void handleLayoutChange() override { f.record(QStringLiteral("panel.layout")); }
        void showArrangeMode() override { f.record(QStringLiteral("panel.arrange")); }
        bool isEmojiVisible() const override { return false; }
        void setEmojiVisible(bool) override { }
        void setOnOpenSettings(std::function<void()> h) override
        {
            f.panelOpenSettings = std::move(h);
        }
        void setMenuWindows(std::function<void()> about, std::function<void()> stats,
                            std::function<void()> diagnostics) override
        {
            // All three handlers have the same type, so a swapped pair would still compile; the
            // order here has to match the parameters: about, stats, diagnostics.
            f.panelShowAbout = std::move(about);
            f.panelShowStats = std::move(stats);
            f.panelExportDiagnostics = std::move(diagnostics);
        }
        RecordingFactory &f;
    };
    struct Stack final : PasteStackControl
    {
        explicit Stack(RecordingFactory &f)
            : f(f)
        {
        }
        bool isActive() const override { return f.stackActive; }
        void activate() override
        {
            f.stackActive = true;
            f.record(QStringLiteral("stack.activate"));
        }
        void deactivate() override
        {
            f.stackActive = false;
            f.record(QStringLiteral("stack.deactivate"));
        }
        void collect(const ClipboardItem &item) override
        {
            // Items offered while the stack is inactive are dropped, and an id is kept once: ids
            // 4, 7, 4 leave {4, 7}. The list outlives a deactivation, so an id collected in an
            // earlier round is not added again. Nothing is logged; tests read `collected`.
            if (f.stackActive && !f.collected.contains(item.id))
                f.collected.append(item.id);
        }
        // Logs the request and leaves `collected` as it is.
        void purgeDeletedItems() override { f.record(QStringLiteral("stack.purge")); }
        void clipboardContentRead() override { }
        RecordingFactory &f;
    };
    struct Settings final : SettingsWindowControl
    {
        explicit Settings(RecordingFactory &f)
            : f(f)
        {
        }
        void show() override { f.record(QStringLiteral("settings.show")); }
        void setOnHotkeysChanged(std::function<QStringList()> h) override
        {
            // The handler returns a list of strings, so a test that calls it can check the answer
            // as well as what it adds to the log.
            f.hotkeysChanged = std::move(h);
        }
        void setOnHotkeyRecording(std::function<QStringList(bool)> h) override
        {
            f.hotkeyRecording = std::move(h);
        }
        RecordingFactory &f;
    };
    struct About final : AboutWindowControl
    {
        explicit About(RecordingFactory &f)
            : f(f)
        {
        }
        void show() override { f.record(QStringLiteral("about.show")); }
        RecordingFactory &f;
    };
    struct Stats final : StatsWindowControl
    {
        explicit Stats(RecordingFactory &f)
            : f(f)
        {
        }
        void show(const QList<ClipboardItem> &items) override
        {
            // Just the number of items is kept: three items give "stats.show:3", followed by the
            // time if there is a clock.
            f.record(QStringLiteral("stats.show:") + QString::number(items.size()));
        }
        RecordingFactory &f;
    };
    struct Onboarding final : OnboardingWindowControl
    {
        explicit Onboarding(RecordingFactory &f)
            : f(f)
        {
        }
        // Showing does not finish the onboarding. It counts as finished when the test calls
        // `onboardingFinished`.
        void show() override { f.record(QStringLiteral("onboarding.show")); }
        void setOnFinished(std::function<void()> h) override
        {
            f.onboardingFinished = std::move(h);
        }
        RecordingFactory &f;
    };
    struct Status final : StatusItemControl
    {
        explicit Status(RecordingFactory &f)
            : f(f)
        {
        }
        void setupStatusItem() override { f.record(QStringLiteral("status.setup")); }
        void insertHotkeyWarningMenuItem(const QStringList &failures) override
        {
            // Two failures give "status.warning:2"; their texts are not kept. The prompt for the
            // same failures has its own entry, "prompt.hotkeys:", so a test can tell the menu item
            // from the prompt.
            f.record(QStringLiteral("status.warning:") + QString::number(failures.size()));
        }
        void updatePauseState(bool paused) override
        {
            f.record(paused ? QStringLiteral("status.paused") : QStringLiteral("status.running"));
        }
        RecordingFactory &f;
    };
    struct Prompts final : LaunchPromptsControl
    {
        explicit Prompts(RecordingFactory &f)
            : f(f)
        {
        }
        void promptIfCrashedLastRun() override { f.record(QStringLiteral("prompt.crash")); }
        void promptHotkeyRegistrationFailure(const QStringList &failures) override
        {
            f.record(QStringLiteral("prompt.hotkeys:") + QString::number(failures.size()));
        }
        void promptIfRestoreInterrupted() override { f.record(QStringLiteral("prompt.restore")); }
        RecordingFactory &f;
    };
    struct Backup final : AutoBackupService
    {
        explicit Backup(RecordingFactory &f)
            : f(f)
        {
        }
        void autoBackupIfDue() override { f.record(QStringLiteral("backup.check")); }
        RecordingFactory &f;
    };
    struct Caches final : ContentCacheMaintenance
    {
        explicit Caches(RecordingFactory &f)
            : f(f)
        {
        }
        void normalizeLinkCache(std::function<void()> completion) override
        {
            // The entry is written first and the completion runs before this returns, so whatever
            // the completion records comes after "cache.normalize" and at the same clock time. The
            // completion must not be empty, as it is called unchecked.
            f.record(QStringLiteral("cache.normalize"));
            completion();
        }
        void pruneThumbnailCache() override { f.record(QStringLiteral("cache.prune")); }
        RecordingFactory &f;
    };

    // Null when entries are to carry no time; record checks it on each call.
    const ManualLaunchClock *m_clock;
};

} // namespace mopsel::test
