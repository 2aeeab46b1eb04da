// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Support/DebugFileLog.h"
#include "settings/SettingsFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace mopsel;
using mopsel::test::SettingsFile;

namespace {

// Checks how AppSettings loads an INI file, clamps and writes its values, and passes them on to
// the debug log, the language, the updater and the autostart entry. Most tests build a
// SettingsFile, give what it opens to an AppSettings, and then read the getters, the signal counts
// or the file itself. Loading is tested through a table of these cases, each an INI snippet with a
// check that runs on the freshly loaded settings. Launch at login is the exception to the file
// path: its state lives in a LoginItem that works in a temporary folder, and the last test drives
// that class directly.
struct LoadCase
{
    const char *name;
    // The loop puts "[General]\n" before this text and a line break after it. A snippet may
    // therefore hold several lines, and may open a further group of its own, as the hot key cases
    // do.
    QByteArray ini;
    std::function<void(const AppSettings &)> check;
};

} // namespace

// The file starts empty, so every value here comes from the code's defaults. A changed default has
// to be changed here too, and in the setter table further down, which sets the same values again.
TEST(AppSettingsLoad, FreshUserGetsDefaults)
{
    SettingsFile file;
    AppSettings settings(file.open());
    EXPECT_TRUE(settings.soundEffects());
    EXPECT_TRUE(settings.hoverEffects());
    EXPECT_TRUE(settings.compactCards());
    EXPECT_TRUE(settings.interfaceAnimations());
    EXPECT_TRUE(settings.showPanelMascot());
    EXPECT_TRUE(settings.showDuringScreenSharing());
    EXPECT_TRUE(settings.generateLinkPreviews());
    EXPECT_TRUE(settings.autoCheckForUpdates());
    EXPECT_TRUE(settings.ignoreConfidential());
    EXPECT_TRUE(settings.ignoreTransient());
    EXPECT_TRUE(settings.cleanTrackingParams());
    EXPECT_FALSE(settings.pasteToClipboardOnly());
    EXPECT_FALSE(settings.alwaysPlainText());
    EXPECT_FALSE(settings.autoBackupEnabled());
    EXPECT_FALSE(settings.hasCompletedOnboarding());
    EXPECT_FALSE(settings.debugMode());
    EXPECT_FALSE(settings.emojiShown());
    EXPECT_EQ(settings.panelLayoutMode(), PanelLayoutMode::mopselWindow);
    EXPECT_EQ(settings.cardStyle(), CardStyle::classic);
    EXPECT_EQ(settings.appearanceMode(), AppearanceMode::system);
    // The getter answers "en" although no language was chosen. The check after it keeps the two
    // apart: a default must not turn into a stored choice.
    EXPECT_EQ(settings.appLanguage(), u"en"_s);
    EXPECT_EQ(L10n::storedLanguage(), std::nullopt); // the interface follows the system
    EXPECT_EQ(settings.maxHistoryItems(), 5000);
    EXPECT_EQ(settings.retentionDays(), 0);
    EXPECT_EQ(settings.autoBackupKeep(), 7);
    // QString compares null and empty as equal, so this holds for either.
    EXPECT_EQ(settings.autoBackupFolder(), QString());
    EXPECT_TRUE(settings.excludedBundleIDs().isEmpty());
    EXPECT_EQ(settings.panelHotkey(), HotkeyCombo::defaultPanel());
    EXPECT_EQ(settings.stackHotkey(), HotkeyCombo::defaultPasteStack());
    // Loading writes nothing back.
    EXPECT_TRUE(file.contents().isEmpty());
}

// Numbers that are too large are cut to their limit: 250000 becomes 100000 for the history, 5000
// becomes 1000 for the backups to keep. Numbers that are too small differ by key. For the history
// and the backups 0 is out of range and gives the default (5000 and 7), not the smallest valid
// number; for retentionDays 0 is valid, and -1 becomes 0.
TEST(AppSettingsLoad, ClampsAndMistypedValues)
{
    // For switches, true, false, 1 and 0 count, and other words leave the default.
    // QVariant::toBool() would read "maybe" as true, so the plain text case, whose default is off,
    // fails if loading relies on it. The case "no" alone would not show this, as its default is
    // already on.
    const LoadCase cases[] = {
        { "history 0 loads 5000", "maxHistoryItems=0",
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 5000); } },
        { "history -3 loads 5000", "maxHistoryItems=-3",
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 5000); } },
        { "history 250000 loads 100000", "maxHistoryItems=250000",
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 100000); } },
        { "history in range", "maxHistoryItems=1234",
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 1234); } },
        { "history as words loads 5000", "maxHistoryItems=lots",
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 5000); } },
        { "keep 0 loads 7", "autoBackupKeep=0",
          [](const AppSettings &s) { EXPECT_EQ(s.autoBackupKeep(), 7); } },
        { "keep 5000 loads 1000", "autoBackupKeep=5000",
          [](const AppSettings &s) { EXPECT_EQ(s.autoBackupKeep(), 1000); } },
        { "retention -1 loads 0", "retentionDays=-1",
          [](const AppSettings &s) { EXPECT_EQ(s.retentionDays(), 0); } },
        { "retention 200000 loads 100000", "retentionDays=200000",
          [](const AppSettings &s) { EXPECT_EQ(s.retentionDays(), 100000); } },
        { "sound as the string no stays on", "soundEffects=no",
          [](const AppSettings &s) { EXPECT_TRUE(s.soundEffects()); } },
        { "sound false", "soundEffects=false",
          [](const AppSettings &s) { EXPECT_FALSE(s.soundEffects()); } },
        { "hover as the number 0", "hoverEffects=0",
          [](const AppSettings &s) { EXPECT_FALSE(s.hoverEffects()); } },
        { "clipboard-only as the number 1", "pasteToClipboardOnly=1",
          [](const AppSettings &s) { EXPECT_TRUE(s.pasteToClipboardOnly()); } },
        { "plain text as a word stays off", "alwaysPlainText=maybe",
          [](const AppSettings &s) { EXPECT_FALSE(s.alwaysPlainText()); } },
        { "layout strip", "panelLayoutMode=strip",
          [](const AppSettings &s) {
              // An unknown word gives the default layout. Words are matched with their case:
              // "Index" and "Dark" fall back to the default, while "index" and "dark" are taken.
              EXPECT_EQ(s.panelLayoutMode(), PanelLayoutMode::mopselWindow);
          } },
        { "layout classic", "panelLayoutMode=classic",
          [](const AppSettings &s) { EXPECT_EQ(s.panelLayoutMode(), PanelLayoutMode::classic); } },
        { "card style Index", "cardStyle=Index",
          [](const AppSettings &s) { EXPECT_EQ(s.cardStyle(), CardStyle::classic); } },
        { "card style index", "cardStyle=index",
          [](const AppSettings &s) { EXPECT_EQ(s.cardStyle(), CardStyle::index); } },
        { "appearance Dark", "appearanceMode=Dark",
          [](const AppSettings &s) { EXPECT_EQ(s.appearanceMode(), AppearanceMode::system); } },
        { "appearance dark", "appearanceMode=dark",
          [](const AppSettings &s) { EXPECT_EQ(s.appearanceMode(), AppearanceMode::dark); } },
        { "older emoji key", "showEmojiPane=true",
          [](const AppSettings &s) { EXPECT_TRUE(s.emojiShown()); } },
        { "emoji key wins", "emojiShown=false\nshowEmojiPane=true",
          [](const AppSettings &s) { EXPECT_FALSE(s.emojiShown()); } },
        { "unknown language kept", "appLanguage=fr",
          [](const AppSettings &s) {
              // Unlike an unknown layout or style, an unknown language code stays in the setting
              // as it was read. Only the stored language for the interface is left unset.
              EXPECT_EQ(s.appLanguage(), u"fr"_s);
              EXPECT_EQ(L10n::storedLanguage(), std::nullopt);
          } },
        { "language chosen", "appLanguage=zh-Hant",
          [](const AppSettings &s) {
              EXPECT_EQ(s.appLanguage(), u"zh-Hant"_s);
              EXPECT_EQ(L10n::storedLanguage(), L10n::Language::hant);
          } },
        { "folder with a comma", "autoBackupFolder=\"/b, c\"",
          [](const AppSettings &s) { EXPECT_EQ(s.autoBackupFolder(), u"/b, c"_s); } },
        { "exclusions", "excludedBundleIDs=org.a, org.b",
          [](const AppSettings &s) {
              // QSettings splits an unquoted value at its commas and drops the space after them,
              // so this arrives as a list of two. The quotes in the folder case above prevent just
              // that split.
              EXPECT_EQ(s.excludedBundleIDs(), QStringList({ u"org.a"_s, u"org.b"_s }));
          } },
        { "one exclusion", "excludedBundleIDs=org.a",
          [](const AppSettings &s) {
              // Without a comma QSettings gives a plain string instead of a list, and loading has
              // to make a list of one from it.
              EXPECT_EQ(s.excludedBundleIDs(), QStringList { u"org.a"_s });
          } },
        { "hot key not a dictionary", "panelHotkey=ctrl-v",
          [](const AppSettings &s) { EXPECT_EQ(s.panelHotkey(), HotkeyCombo::defaultPanel()); } },
        // A file read afresh gives the numbers as text.
        { "hot key as the file keeps it",
          "soundEffects=true\n[panelHotkey]\nkeyCode=35\nmodifiers=2304",
          [](const AppSettings &s) {
              // The snippet leaves [General] on its second line, so QSettings knows these values
              // as panelHotkey/keyCode and panelHotkey/modifiers. Both arrive as text and have to
              // be converted before they make a combination.
              EXPECT_EQ(s.panelHotkey(),
                        (HotkeyCombo { 35, HotkeyCombo::command | HotkeyCombo::option }));
          } },
        { "hot key with a word for a number",
          "soundEffects=true\n[stackHotkey]\nkeyCode=P\nmodifiers=2304",
          [](const AppSettings &s) {
              // One unreadable number drops the whole combination: modifiers=2304 is valid here,
              // yet the result is the complete default.
              EXPECT_EQ(s.stackHotkey(), HotkeyCombo::defaultPasteStack());
          } },
        { "onboarding done", "hasCompletedOnboarding=true",
          [](const AppSettings &s) { EXPECT_TRUE(s.hasCompletedOnboarding()); } },
    };
    for (const LoadCase &c : cases) {
        // The expectations sit in lambdas, so a failure message would name only the line in the
        // table; the trace adds the case's name.
        SCOPED_TRACE(c.name);
        // Each case gets a file and settings of its own, so no key from an earlier case can reach
        // a later one.
        SettingsFile file("[General]\n" + c.ini + "\n");
        AppSettings settings(file.open());
        c.check(settings);
    }
}

TEST(AppSettingsLoad, StoredHotkeysSurviveARestart)
{
    SettingsFile file;
    {
        // The inner scope ends the first AppSettings before a second one is built on the same
        // file. What is checked below has to come through the stored settings, not from the first
        // object's members.
        AppSettings settings(file.open());
        settings.setPanelHotkey({ 49, HotkeyCombo::control | HotkeyCombo::command });
        settings.setExcludedBundleIDs({ u"org.keepassxc.KeePassXC"_s });
    }
    AppSettings again(file.open());
    EXPECT_EQ(again.panelHotkey(),
              (HotkeyCombo { 49, HotkeyCombo::control | HotkeyCombo::command }));
    // This combination was never set, so storing the panel's must leave it at its default.
    EXPECT_EQ(again.stackHotkey(), HotkeyCombo::defaultPasteStack());
    EXPECT_EQ(again.excludedBundleIDs(), QStringList { u"org.keepassxc.KeePassXC"_s });
}

TEST(AppSettingsDebugMode, EnvironmentForcesDebugWithoutWritingTheKey)
{
    QTemporaryDir logs;
    {
        // Declared first in the block, so the variable is set before AppSettings is built and
        // stays until after it is gone, as locals are destroyed in reverse order.
        test::EnvGuard debug("MOPSEL_DEBUG", "1");
        SettingsFile file("[General]\ndebugMode=false\n");
        DebugFileLog log(logs.path());
        // AppSettings takes the log as a pointer, and the log is declared before it, so it
        // outlives the settings that switch it on and off.
        AppSettings settings(file.open(), &log);
        EXPECT_TRUE(settings.debugMode());
        EXPECT_TRUE(log.isEnabled());
        // The forced value lives in memory only. Written back, it would keep debug mode on after
        // the variable is gone.
        EXPECT_EQ(file.contents(), QByteArray("[General]\ndebugMode=false\n"));
    }
    {
        // "true" does not force debug mode as "1" does, so the default, off, applies and the
        // setter alone moves the log.
        test::EnvGuard debug("MOPSEL_DEBUG", "true");
        SettingsFile file;
        DebugFileLog log(logs.path());
        AppSettings settings(file.open(), &log);
        EXPECT_FALSE(settings.debugMode());
        EXPECT_FALSE(log.isEnabled());
        settings.setDebugMode(true);
        EXPECT_TRUE(log.isEnabled());
        settings.setDebugMode(false);
        EXPECT_FALSE(log.isEnabled());
    }
}

TEST(AppSettingsSet, EverySetterWritesItsKeyAlsoForTheCurrentValue)
{
    struct SetterCase
    {
        const char *key;
        std::function<void(AppSettings &)> set;
    };
    // Apart from the exclusions, each value is the default that a fresh file loads. A setter that
    // returns early when nothing changes would leave its key out of the file and fail here.
    const SetterCase cases[] = {
        { "debugMode", [](AppSettings &s) { s.setDebugMode(false); } },
        { "hasCompletedOnboarding", [](AppSettings &s) { s.setHasCompletedOnboarding(false); } },
        { "appLanguage", [](AppSettings &s) { s.setAppLanguage(u"en"_s); } },
        { "soundEffects", [](AppSettings &s) { s.setSoundEffects(true); } },
        { "hoverEffects", [](AppSettings &s) { s.setHoverEffects(true); } },
        { "panelLayoutMode",
          [](AppSettings &s) { s.setPanelLayoutMode(PanelLayoutMode::mopselWindow); } },
        { "cardStyle", [](AppSettings &s) { s.setCardStyle(CardStyle::classic); } },
        { "appearanceMode", [](AppSettings &s) { s.setAppearanceMode(AppearanceMode::system); } },
        { "compactCards", [](AppSettings &s) { s.setCompactCards(true); } },
        { "interfaceAnimations", [](AppSettings &s) { s.setInterfaceAnimations(true); } },
        { "showPanelMascot", [](AppSettings &s) { s.setShowPanelMascot(true); } },
        { "emojiShown", [](AppSettings &s) { s.setEmojiShown(false); } },
        { "pasteToClipboardOnly", [](AppSettings &s) { s.setPasteToClipboardOnly(false); } },
        { "alwaysPlainText", [](AppSettings &s) { s.setAlwaysPlainText(false); } },
        { "showDuringScreenSharing", [](AppSettings &s) { s.setShowDuringScreenSharing(true); } },
        { "generateLinkPreviews", [](AppSettings &s) { s.setGenerateLinkPreviews(true); } },
        { "autoCheckForUpdates", [](AppSettings &s) { s.setAutoCheckForUpdates(true); } },
        { "ignoreConfidential", [](AppSettings &s) { s.setIgnoreConfidential(true); } },
        { "ignoreTransient", [](AppSettings &s) { s.setIgnoreTransient(true); } },
        { "cleanTrackingParams", [](AppSettings &s) { s.setCleanTrackingParams(true); } },
        { "autoBackupEnabled", [](AppSettings &s) { s.setAutoBackupEnabled(false); } },
        { "autoBackupFolder", [](AppSettings &s) { s.setAutoBackupFolder(QString()); } },
        { "autoBackupKeep", [](AppSettings &s) { s.setAutoBackupKeep(7); } },
        { "excludedBundleIDs",
          [](AppSettings &s) {
              s.setExcludedBundleIDs({ u"a"_s, u"b"_s });
          } },
        { "maxHistoryItems", [](AppSettings &s) { s.setMaxHistoryItems(5000); } },
        { "retentionDays", [](AppSettings &s) { s.setRetentionDays(0); } },
        { "panelHotkey", [](AppSettings &s) { s.setPanelHotkey(HotkeyCombo::defaultPanel()); } },
        { "stackHotkey",
          [](AppSettings &s) { s.setStackHotkey(HotkeyCombo::defaultPasteStack()); } },
    };
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh file for each case, so a key that is found can come only from the one setter
        // just called.
        SettingsFile file;
        AppSettings settings(file.open());
        c.set(settings);
        // A separate reader of the file sees the key at once.
        const QSettings reader(file.path(), QSettings::IniFormat);
        // A hot key is a group of its own in the file ([panelHotkey] keyCode=… modifiers=…).
        const QString key = QString::fromLatin1(c.key);
        // contains() finds keys but not groups, so for a hot key only the childGroups() half can
        // be true.
        const bool written = reader.contains(key) || reader.childGroups().contains(key);
        EXPECT_TRUE(written) << file.contents().toStdString();
    }
}

// layoutChanged fires on each set of a layout setting, changed or not, while
// showPanelMascotChanged fires only on a real change. The counts run on through the test: setting
// true again gives 1 and 0, setting false gives 2 and 1.
TEST(AppSettingsSet, LayoutSettersSignalOnceEvenWhenUnchanged)
{
    SettingsFile file;
    AppSettings settings(file.open());
    QSignalSpy layout(&settings, &AppSettings::layoutChanged);
    QSignalSpy mascot(&settings, &AppSettings::showPanelMascotChanged);

    settings.setShowPanelMascot(true); // the current value
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(mascot.count(), 0);
    settings.setShowPanelMascot(false);
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(mascot.count(), 1);
    // Two more layout signals, from 2 to 4: the first sets the current value, the second a new
    // one.
    settings.setCompactCards(true);
    settings.setPanelLayoutMode(PanelLayoutMode::classic);
    EXPECT_EQ(layout.count(), 4);
    // Both of these values change, but neither setting belongs to the layout, so the count stays
    // at 4.
    settings.setHoverEffects(false);
    settings.setCardStyle(CardStyle::index);
    EXPECT_EQ(layout.count(), 4);
}

TEST(AppSettingsSet, SettersClampAsLoadingDoes)
{
    SettingsFile file;
    AppSettings settings(file.open());
    // Regression: an out-of-range value set at run time used to stay in effect (an empty history
    // until the next start).
    settings.setMaxHistoryItems(0);
    // The floor is 0 here, so -5 gives 0, while the history above falls back to 5000 and the
    // backups below are cut to 1000.
    settings.setRetentionDays(-5);
    settings.setAutoBackupKeep(5000);
    EXPECT_EQ(settings.maxHistoryItems(), 5000);
    EXPECT_EQ(settings.retentionDays(), 0);
    EXPECT_EQ(settings.autoBackupKeep(), 1000);
    // The file must hold the clamped numbers too, not what the caller passed. toString() makes the
    // comparison work whether the reader gives a number or text.
    const QSettings reader(file.path(), QSettings::IniFormat);
    EXPECT_EQ(reader.value(u"maxHistoryItems"_s).toString(), u"5000"_s);
    EXPECT_EQ(reader.value(u"autoBackupKeep"_s).toString(), u"1000"_s);
}

TEST(AppSettingsSet, SideEffectsRunOncePerSet)
{
    SettingsFile file;
    AppSettings settings(file.open());

    // An updater that reports itself unavailable is not called, neither when it is handed over nor
    // when the setting changes.
    test::FakeUpdater unavailable(false);
    settings.setUpdater(&unavailable);
    settings.setAutoCheckForUpdates(false);
    EXPECT_EQ(unavailable.calls, 0);

    test::FakeUpdater updater(true);
    settings.setUpdater(&updater); // takes the current value at once
    EXPECT_EQ(updater.calls, 1);
    // The false set while the unavailable updater was in place was kept, and reaches this one on
    // handover.
    EXPECT_FALSE(updater.flag);
    settings.setAutoCheckForUpdates(true);
    EXPECT_EQ(updater.calls, 2);
    EXPECT_TRUE(updater.flag);

    int screenSharing = 0;
    // Registering the applier does not run it. The two calls counted below come from the two sets,
    // the first of which repeats the current value.
    settings.setScreenSharingApplier([&screenSharing] { ++screenSharing; });
    settings.setShowDuringScreenSharing(true);
    settings.setShowDuringScreenSharing(false);
    EXPECT_EQ(screenSharing, 2);

    QList<ColorScheme> applied;
    settings.setAppearanceApplier([&applied](ColorScheme scheme) { applied.append(scheme); });
    // The reader captures this variable by reference, so the test can change the desktop's answer
    // between two sets without registering a new reader.
    std::optional<bool> desktopDark = true;
    settings.setDesktopSchemeReader([&desktopDark] { return desktopDark; });
    // In system mode the reader decides: true gives dark here, and no answer gives light in the
    // next set. The mode does not change in either set, yet the applier runs each time.
    settings.setAppearanceMode(AppearanceMode::system);
    desktopDark = std::nullopt; // unreadable desktop: light
    settings.setAppearanceMode(AppearanceMode::system);
    // An explicit mode goes straight to the applier: dark is applied although the reader still has
    // no answer.
    settings.setAppearanceMode(AppearanceMode::dark);
    settings.setAppearanceMode(AppearanceMode::light);
    EXPECT_EQ(applied,
              QList<ColorScheme>({ ColorScheme::dark, ColorScheme::light, ColorScheme::dark,
                                   ColorScheme::light }));

    settings.setAppLanguage(u"zh-Hans"_s);
    EXPECT_EQ(L10n::storedLanguage(), L10n::Language::hans);
    // A code the interface does not know clears the earlier choice; hans must not stay in effect
    // behind a setting that says "fr".
    settings.setAppLanguage(u"fr"_s);
    EXPECT_EQ(L10n::storedLanguage(), std::nullopt);
    settings.setAppLanguage(u"en"_s);
}

TEST(AppSettingsLaunchAtLogin, WritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    // The autostart folder does not exist yet in the new temporary folder, so switching on has to
    // create it along with the entry.
    LoginItem item(config.filePath(u"autostart"_s), u"/usr/bin/mopsel"_s);
    SettingsFile file;
    AppSettings settings(file.open(), nullptr, &item);
    QSignalSpy changed(&settings, &AppSettings::launchAtLoginChanged);

    EXPECT_FALSE(settings.launchAtLogin());
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(settings.launchAtLogin());
    QFile entry(config.filePath(u"autostart/mopsel.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Mopsel\n"));
    // The line breaks on both sides pin the whole line, so extra arguments or quotes around this
    // plain path would fail.
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/mopsel\n"));
    entry.close();

    settings.setLaunchAtLogin(false);
    EXPECT_FALSE(settings.launchAtLogin());
    // exists() looks at the disk again by file name, so it sees the removal although this object
    // read the entry earlier.
    EXPECT_FALSE(entry.exists());
    settings.setLaunchAtLogin(false); // already off: nothing to remove, no failure
    // One signal for each set: on, off, and off again, which changed nothing.
    EXPECT_EQ(changed.count(), 3);
    // Not a setting: nothing went to the settings file.
    EXPECT_TRUE(file.contents().isEmpty());
}

TEST(AppSettingsLaunchAtLogin, FailureIsLoggedAndTheRealStateRead)
{
    QTemporaryDir config;
    // A file where the autostart folder should be: the entry cannot be written.
    QFile blocker(config.filePath(u"autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItem item(config.filePath(u"autostart"_s), u"/usr/bin/mopsel"_s);
    SettingsFile file;
    AppSettings settings(file.open(), nullptr, &item);
    QSignalSpy changed(&settings, &AppSettings::launchAtLoginChanged);
    settings.setLaunchAtLogin(true);
    // The getter reports whether the entry is really there, not what was last asked for.
    EXPECT_FALSE(settings.launchAtLogin());
    // The signal comes after a failed attempt as well, so a listener that already shows "on" gets
    // a reason to read the real state again.
    EXPECT_EQ(changed.count(), 1);
}

TEST(LoginItemEntry, HonoursDesktopSwitchesAndQuotesTheProgram)
{
    QTemporaryDir config;
    LoginItem item(config.path(), u"/usr/bin/mopsel"_s);
    // Opening with WriteOnly empties the file, so each entry replaces the one before. The QFile
    // closes when the lambda returns, which puts the text on disk before isEnabled() reads it. A
    // failed ASSERT leaves only the lambda, not the test.
    const auto writeEntry = [&](const QByteArray &text) {
        QFile file(item.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // An entry that exists can still be off: either of the two switches, Hidden=true or
    // X-GNOME-Autostart-enabled=false, is enough. With neither key present the entry counts as on.
    writeEntry("[Desktop Entry]\nType=Application\nExec=mopsel\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
    writeEntry("[Desktop Entry]\nType=Application\nExec=mopsel\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_FALSE(item.isEnabled());
    writeEntry("[Desktop Entry]\nType=Application\nExec=mopsel\n");
    EXPECT_TRUE(item.isEnabled());
    // A FIFO in its place blocked the settings' loading opening it.
    ASSERT_TRUE(QFile::remove(item.filePath()));
    // mkfifo() fails when the path exists, hence the removal before it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(item.filePath()).constData(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none comes here. If the check
    // for a regular file were lost, this test would hang instead of failing.
    EXPECT_FALSE(item.isEnabled());

    const struct
    {
        const char *name;
        QString path;
        // The expected text as it stands after Exec=. A space, a dollar sign or a quote puts the
        // path in double quotes. A percent sign is doubled, because a single one starts a field
        // code, and needs no quotes. The last case is a raw string, so its backslashes are
        // literal: the file's string rules turn \\$ into \$, and the Exec quoting rules then turn
        // that into $.
        QString exec;
    } cases[] = {
        { "plain", u"/usr/bin/mopsel"_s, u"/usr/bin/mopsel"_s },
        { "space", u"/opt/My Apps/mopsel"_s, u"\"/opt/My Apps/mopsel\""_s },
        { "percent", u"/opt/100%/mopsel"_s, u"/opt/100%%/mopsel"_s },
        { "dollar and quote", u"/opt/a$b\"c/mopsel"_s, uR"("/opt/a\\$b\\"c/mopsel")"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // execValue() is called on the class with just a path, so these cases touch neither the
        // item above nor its folder.
        EXPECT_EQ(LoginItem::execValue(c.path), c.exec);
    }
}
