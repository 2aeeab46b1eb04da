// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "settings/SettingsFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace mopsel;
using mopsel::test::SettingsFile;

namespace {

// A file that cannot be opened reads as an empty array, so a missing fixture shows up as a failed
// comparison rather than as an error of its own.
QByteArray fixture(const QString &name)
{
    QFile file(test::testDataPath(u"settings/"_s + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One row of the import table: on fresh settings, prepare runs first, then document is imported,
// then check looks at the result.
struct ImportCase
{
    const char *name;
    QByteArray document;
    // Runs before the import, to move a setting away from its default.
    std::function<void(AppSettings &)> prepare;
    std::function<void(const AppSettings &)> check;
};

// Fills the prepare slot of rows that start from the defaults. The loop calls prepare without
// testing it, and calling an empty std::function throws.
void noPreparation(AppSettings &)
{
}

} // namespace

TEST(SettingsJsonExport, FreshInstallationMatchesTheFixtureByteForByte)
{
    SettingsFile file;
    AppSettings settings(file.open());
    const std::optional<QByteArray> exported = settings.exportJSON();
    // Stops the test here when the export gives nothing, because the next line dereferences the
    // optional.
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, fixture(u"export-fresh.json"_s)) << exported->toStdString();
}

TEST(SettingsJsonExport, EscapesSolidusQuotesAndControlsAndKeepsUnicode)
{
    SettingsFile file;
    AppSettings settings(file.open());
    settings.setAlwaysPlainText(true);
    settings.setAppLanguage(u"zh-Hant"_s);
    settings.setAppearanceMode(AppearanceMode::dark);
    settings.setAutoBackupEnabled(true);
    // After the C++ escapes the value is /home/ann/Backups "Mopsel"\2026, so this one string
    // brings solidus, quotes and a backslash into the export.
    settings.setAutoBackupFolder(u"/home/ann/Backups \"Mopsel\"\\2026"_s);
    settings.setAutoBackupKeep(30);
    settings.setAutoCheckForUpdates(false);
    settings.setCardStyle(CardStyle::index);
    settings.setCleanTrackingParams(false);
    settings.setCompactCards(false);
    settings.setEmojiShown(true);
    // The second entry carries a solidus, the third non-ASCII characters followed by a tab, which
    // JSON allows in a string only in escaped form.
    settings.setExcludedBundleIDs(
        { u"org.keepassxc.KeePassXC"_s, u"com.example/vault"_s, u"剪貼簿\ttab"_s });
    settings.setGenerateLinkPreviews(false);
    settings.setHoverEffects(false);
    settings.setIgnoreConfidential(false);
    settings.setIgnoreTransient(false);
    settings.setInterfaceAnimations(false);
    settings.setMaxHistoryItems(250);
    settings.setPanelHotkey(
        { 49, HotkeyCombo::control | HotkeyCombo::option | HotkeyCombo::command });
    settings.setPanelLayoutMode(PanelLayoutMode::classic);
    settings.setPasteToClipboardOnly(true);
    settings.setRetentionDays(30);
    settings.setShowDuringScreenSharing(false);
    settings.setShowPanelMascot(false);
    settings.setSoundEffects(false);
    settings.setStackHotkey({ 8, HotkeyCombo::control | HotkeyCombo::shift });
    // Neither is part of the document.
    settings.setDebugMode(true);
    settings.setHasCompletedOnboarding(true);
    settings.setDebugMode(false);

    const std::optional<QByteArray> exported = settings.exportJSON();
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, fixture(u"export-custom.json"_s)) << exported->toStdString();
    // The interface language is held by L10n for the whole process and not by this object, so the
    // zh-Hant set above would otherwise carry over into later tests.
    settings.setAppLanguage(u"en"_s);
}

TEST(SettingsJsonImport, RoundTripKeepsEverySettingAndRedoesTheLayoutThreeTimes)
{
    // The import accepts only an existing backup folder, so the round trip needs a real one; an
    // invented path would be refused and the two documents would differ.
    QTemporaryDir backups;
    SettingsFile source;
    AppSettings original(source.open());
    original.setAutoBackupFolder(backups.path());
    original.setExcludedBundleIDs({ u"com.example/vault"_s });
    original.setRetentionDays(12);
    original.setPanelLayoutMode(PanelLayoutMode::classic);
    const QByteArray document = *original.exportJSON();

    SettingsFile target;
    AppSettings restored(target.open());
    // Created after the settings are loaded, so it counts just the signals that the import sends.
    QSignalSpy layout(&restored, &AppSettings::layoutChanged);
    restored.importJSON(document);
    EXPECT_EQ(layout.count(), 3);
    // Exporting again compares all exported settings at once, including those the source left at
    // their defaults.
    EXPECT_EQ(*restored.exportJSON(), document);
    // Applied through the setters: written at once.
    const QSettings reader(target.path(), QSettings::IniFormat);
    // No wait for the file is needed here: QSettings objects of one process share the values set
    // for the same path.
    EXPECT_EQ(reader.value(u"retentionDays"_s).toString(), u"12"_s);
    // The source never set a language itself. The key is expected all the same, since the export
    // names every exported setting and the import applies it.
    EXPECT_EQ(reader.value(u"appLanguage"_s).toString(), u"en"_s);
    EXPECT_FALSE(reader.contains(u"debugMode"_s));
}

TEST(SettingsJsonImport, GoodMissingAndBadMembers)
{
    QTemporaryDir folders;
    const QString ownFolder = folders.filePath(u"own"_s);
    QDir().mkpath(ownFolder);
    const QString aFile = folders.filePath(u"file.txt"_s);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. The path then exists but is no folder.
    QFile(aFile).open(QIODevice::WriteOnly);
    // JSON permits a solidus to be written as \/, so /tmp/x/own becomes \/tmp\/x\/own here. The
    // import has to undo this before it looks for the folder.
    const QString escapedFolder = QString(ownFolder).replace(u'/', u"\\/"_s);

    // Compares the whole export with that of a fresh installation, so a change to any exported
    // setting fails the row, not just a change to the one the document names.
    const auto keepsDefaults
        = [](const AppSettings &s) { EXPECT_EQ(*s.exportJSON(), fixture(u"export-fresh.json"_s)); };
    const ImportCase cases[] = {
        { "not JSON", "{\"soundEffects\": false", noPreparation, keepsDefaults },
        { "array at the top", "[{\"soundEffects\": false}]", noPreparation, keepsDefaults },
        { "empty object", "{}", noPreparation, keepsDefaults },
        { "unknown and private members",
          R"({"debugMode": true, "hasCompletedOnboarding": true, "launchAtLogin": true, "x": 1})",
          noPreparation,
          [&](const AppSettings &s) {
              // The export leaves out debug mode and onboarding, so comparing it cannot show
              // whether the import touched them; they are checked one by one below.
              keepsDefaults(s);
              EXPECT_FALSE(s.debugMode());
              EXPECT_FALSE(s.hasCompletedOnboarding());
          } },
        { "Boolean as a number", R"({"soundEffects": 0, "hoverEffects": 1})", noPreparation,
          [](const AppSettings &s) {
              // The numbers 0 and 1 are taken as false and true.
              EXPECT_FALSE(s.soundEffects());
              EXPECT_TRUE(s.hoverEffects());
          } },
        { "Boolean as a string is skipped", R"({"soundEffects": "no", "hoverEffects": 2})",
          noPreparation,
          [](const AppSettings &s) {
              // Sound effects are on by default, so a "no" that was read as false would show here.
              EXPECT_TRUE(s.soundEffects());
              EXPECT_TRUE(s.hoverEffects());
          } },
        { "history clamps",
          R"({"maxHistoryItems": 0, "retentionDays": -4, "autoBackupKeep": 5000})", noPreparation,
          [](const AppSettings &s) {
              // Zero items does not become the smallest limit but 5000, while -4 days is raised to
              // 0 and 5000 backups are cut to 1000.
              EXPECT_EQ(s.maxHistoryItems(), 5000);
              EXPECT_EQ(s.retentionDays(), 0);
              EXPECT_EQ(s.autoBackupKeep(), 1000);
          } },
        { "history upper clamp", R"({"maxHistoryItems": 250000, "autoBackupKeep": 0})",
          [](AppSettings &s) { s.setAutoBackupKeep(20); },
          [](const AppSettings &s) {
              EXPECT_EQ(s.maxHistoryItems(), 100000);
              // The row first sets 20. A skipped member would have left that 20, so the 7 shows
              // that zero was applied and replaced by a usable count.
              EXPECT_EQ(s.autoBackupKeep(), 7);
          } },
        { "fractional integer is skipped", R"({"maxHistoryItems": 12.5})",
          [](AppSettings &s) { s.setMaxHistoryItems(300); },
          [](const AppSettings &s) { EXPECT_EQ(s.maxHistoryItems(), 300); } },
        { "card style polaroid", R"({"cardStyle": "polaroid"})",
          [](AppSettings &s) { s.setCardStyle(CardStyle::index); },
          [](const AppSettings &s) { EXPECT_EQ(s.cardStyle(), CardStyle::classic); } },
        { "wrong enum spellings change nothing",
          R"({"appearanceMode": "Dark", "panelLayoutMode": "strip", "appLanguage": "fr"})",
          noPreparation, keepsDefaults },
        { "enums and language",
          R"({"appearanceMode": "dark", "panelLayoutMode": "classic", "appLanguage": "zh-Hans"})",
          noPreparation,
          [](const AppSettings &s) {
              EXPECT_EQ(s.appearanceMode(), AppearanceMode::dark);
              EXPECT_EQ(s.panelLayoutMode(), PanelLayoutMode::classic);
              EXPECT_EQ(s.appLanguage(), u"zh-Hans"_s);
              // The import has to switch the running interface too, not just store the language
              // code.
              EXPECT_EQ(L10n::language(), L10n::Language::hans);
          } },
        { "older emoji key when the new one is mistyped",
          R"({"emojiShown": "yes", "showEmojiPane": true})", noPreparation,
          [](const AppSettings &s) { EXPECT_TRUE(s.emojiShown()); } },
        { "emoji key wins over the older one", R"({"emojiShown": false, "showEmojiPane": true})",
          [](AppSettings &s) { s.setEmojiShown(true); },
          [](const AppSettings &s) { EXPECT_FALSE(s.emojiShown()); } },
        { "exclusions with a number change nothing", R"({"excludedBundleIDs": ["a", 1]})",
          [](AppSettings &s) { s.setExcludedBundleIDs({ u"x"_s }); },
          [](const AppSettings &s) { EXPECT_EQ(s.excludedBundleIDs(), QStringList { u"x"_s }); } },
        { "empty exclusions empty the list", R"({"excludedBundleIDs": []})",
          [](AppSettings &s) { s.setExcludedBundleIDs({ u"x"_s }); },
          [](const AppSettings &s) { EXPECT_TRUE(s.excludedBundleIDs().isEmpty()); } },
        { "hot key without modifiers member", R"({"panelHotkey": {"keyCode": 40}})", noPreparation,
          keepsDefaults },
        { "hot key with a string member",
          R"({"panelHotkey": {"keyCode": 40, "modifiers": 256, "name": "K"}})", noPreparation,
          keepsDefaults },
        { "hot key values clamp", R"({"panelHotkey": {"keyCode": -5, "modifiers": 8589934592}})",
          noPreparation,
          [](const AppSettings &s) {
              // The key code -5 is raised to 0. The modifiers 8589934592 are 2 to the power 33 and
              // are held at the 32-bit maximum 4294967295; plain truncation to 32 bits would have
              // given 0.
              EXPECT_EQ(s.panelHotkey(), (HotkeyCombo { 0, 4294967295u }));
          } },
        { "both hot keys",
          R"({"panelHotkey": {"modifiers": 2304, "keyCode": 40}, "stackHotkey": {"keyCode": 41, "modifiers": 4096}})",
          noPreparation,
          [](const AppSettings &s) {
              // The panel object lists modifiers before keyCode, so the order of the members must
              // not matter.
              EXPECT_EQ(s.panelHotkey(), (HotkeyCombo { 40, 2304 }));
              EXPECT_EQ(s.stackHotkey(), (HotkeyCombo { 41, 4096 }));
          } },
        // Safe form: a bare or Shift-only key would be grabbed from the whole desktop session.
        { "negative modifiers give a bare key, refused",
          R"({"panelHotkey": {"keyCode": 9, "modifiers": -1}})", noPreparation, keepsDefaults },
        { "Shift-only hot key refused, the other applied",
          R"({"panelHotkey": {"keyCode": 9, "modifiers": 512}, "stackHotkey": {"keyCode": 41, "modifiers": 2048}})",
          noPreparation,
          [](const AppSettings &s) {
              // The refused panel key keeps its default while the stack key from the same document
              // is taken: an unusable combination rejects just its own member.
              EXPECT_EQ(s.panelHotkey(), HotkeyCombo::defaultPanel());
              EXPECT_EQ(s.stackHotkey(), (HotkeyCombo { 41, 2048 }));
          } },
        { "two equal hot keys refused",
          R"({"panelHotkey": {"keyCode": 40, "modifiers": 256}, "stackHotkey": {"keyCode": 40, "modifiers": 256}})",
          noPreparation, keepsDefaults },
        { "panel key equal to the current stack key refused",
          R"({"panelHotkey": {"keyCode": 8, "modifiers": 2304}})", noPreparation, keepsDefaults },
        // Safe form: the document must not pick where the history's backups are written.
        { "relative backup folder kept", R"({"autoBackupFolder": "Backups"})", noPreparation,
          keepsDefaults },
        { "missing backup folder kept", R"({"autoBackupFolder": "\/nonexistent\/mopsel"})",
          noPreparation, keepsDefaults },
        { "backup folder that is a file kept", "{\"autoBackupFolder\": \"" + aFile.toUtf8() + "\"}",
          noPreparation, keepsDefaults },
        { "own backup folder taken, escaped solidus",
          "{\"autoBackupFolder\": \"" + escapedFolder.toUtf8() + "\"}", noPreparation,
          [&](const AppSettings &s) { EXPECT_EQ(s.autoBackupFolder(), ownFolder); } },
        { "empty backup folder is the default again", R"({"autoBackupFolder": ""})",
          [&](AppSettings &s) { s.setAutoBackupFolder(ownFolder); },
          [&](const AppSettings &s) { EXPECT_EQ(s.autoBackupFolder(), QString()); } },
        { "members before and after a bad one still apply",
          R"({"alwaysPlainText": true, "cardStyle": 3, "soundEffects": false})", noPreparation,
          [](const AppSettings &s) {
              // The number given for cardStyle is skipped by itself. It neither stops the import
              // nor undoes the members around it.
              EXPECT_TRUE(s.alwaysPlainText());
              EXPECT_FALSE(s.soundEffects());
              EXPECT_EQ(s.cardStyle(), CardStyle::classic);
          } },
    };
    for (const ImportCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own file and settings, so stored values do not leak from one row to
        // the next. The file is declared first because the settings write into its folder until
        // they are destroyed.
        SettingsFile file;
        AppSettings settings(file.open());
        c.prepare(settings);
        settings.importJSON(c.document);
        c.check(settings);
    }
    // The rows share the language in L10n, and one of them switches it to zh-Hans. A throwaway
    // settings object sets it to English for the tests that follow.
    SettingsFile reset;
    AppSettings(reset.open()).setAppLanguage(u"en"_s);
}

TEST(SettingsJsonImport, BackupFolderOfAnotherUserIsRefused)
{
    // Changing the owner of a folder to another user needs privileges, so an ordinary run skips
    // the test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    QTemporaryDir folders;
    const QString foreign = folders.filePath(u"foreign"_s);
    ASSERT_TRUE(QDir().mkpath(foreign));
    // The folder exists and is a real directory, so its owner is what remains as the ground for
    // refusing it.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    SettingsFile file;
    AppSettings settings(file.open());
    settings.importJSON("{\"autoBackupFolder\": \"" + foreign.toUtf8() + "\"}");
    // An empty string is the default, so the refused path left no trace in the setting.
    EXPECT_EQ(settings.autoBackupFolder(), QString());
}

// "~/…" as a user writes it is a folder in the home: taken when it is an existing folder of
// this user inside the home, refused when it leads out of it.
TEST(SettingsJsonImport, BackupFolderUnderTheHome)
{
    QTemporaryDir homes;
    const QString home = QDir(homes.filePath(u"home"_s)).absolutePath();
    const QString outside = homes.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(home + u"/Backups/Mopsel"_s));
    ASSERT_TRUE(QDir().mkpath(outside));
    // A link that sits inside the home but leads out of it: comparing the path text alone would
    // accept it.
    ASSERT_TRUE(QFile::link(outside, home + u"/elsewhere"_s));
    QFile(home + u"/a-file"_s).open(QIODevice::WriteOnly);
    const QByteArray previousHome = qgetenv("HOME");
    // HOME must point to the prepared folder before the imports below, because they resolve "~"
    // through it.
    qputenv("HOME", QFile::encodeName(home));
    // The accepted folder is stored with links resolved, and the temporary folder may itself lie
    // behind a link. The path can be resolved because the folder was created above.
    const QString canonicalHome = QDir(home).canonicalPath();
    // Lies outside the home and is set directly in each row. It differs from both the default and
    // the document's folder, so a refusal is recognised by this value staying in place.
    const QString chosen = homes.filePath(u"chosen"_s);
    ASSERT_TRUE(QDir().mkpath(chosen));
    const std::pair<QString, QString> cases[] = {
        { u"~/Backups/Mopsel"_s, canonicalHome + u"/Backups/Mopsel"_s },
        { u"~/Backups/./Mopsel/"_s, canonicalHome + u"/Backups/Mopsel"_s },
        { u"~"_s, canonicalHome },
        // Refused: the custom folder stays.
        { u"~/../outside"_s, chosen },
        { u"~/Backups/../../outside"_s, chosen },
        { u"~/elsewhere"_s, chosen },
        { u"~/missing"_s, chosen },
        { u"~/a-file"_s, chosen },
        { u"~other/Backups"_s, chosen },
    };
    // For example, "~/Backups/./Mopsel/" loses its dot and trailing solidus, while
    // "~/Backups/../../outside" reaches a folder that does exist and is refused for lying outside
    // the home.
    for (const auto &[document, expected] : cases) {
        SCOPED_TRACE(document.toStdString());
        SettingsFile file;
        AppSettings settings(file.open());
        settings.setAutoBackupFolder(chosen);
        settings.importJSON(u"{\"autoBackupFolder\": \"%1\"}"_s.arg(document).toUtf8());
        EXPECT_EQ(settings.autoBackupFolder(), expected);
    }
    // The environment belongs to the whole process, so later tests would otherwise see the
    // temporary home.
    qputenv("HOME", previousHome);
}
