// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Settings/DesktopAppearance.h"
#include "Core/Settings/DesktopSettingsWatcher.h"
#include "Core/Settings/Motion.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace mopsel;
using DesktopAppearance::Snapshot;
using namespace std::chrono_literals;

namespace {

// Parent folders are created as needed and old content is replaced. The file closes on return, so
// a script or a watcher sees the full text from then on.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// An executable shell script at `path`.
void writeScript(const QString &path, const QByteArray &body)
{
    writeText(path, "#!/bin/sh\n" + body);
    // Adds the owner's execute bit to the permissions the new file already has; without it the
    // script could not be started as a program.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

} // namespace

// Regression: with gsettings installed, its schema defaults ('Adwaita', 'default', true) hid the
// GTK file's dark theme and switched-off animations on every desktop but KDE. The GNOME keys
// count in a GNOME session, and elsewhere only where the user set them (dconf prints those).
TEST(DesktopAppearanceRead, TakesGnomeKeysOnlyFromAGnomeSessionOrWhereTheUserSetThem)
{
    // gsettings as it answers a key never set; the GNOME session's answers where a case gives
    // them.
    const QByteArray schemaDefaults
        = "case \"$3\" in color-scheme) echo \"'default'\" ;; gtk-theme) echo \"'Adwaita'\" ;; "
          "enable-animations) echo true ;; esac\n";
    // The scripts choose their answer by the third argument, the key, as in "gsettings get
    // <schema> <key>". Any other key prints nothing.
    const QByteArray darkGnome
        = "case \"$3\" in color-scheme) echo \"'prefer-dark'\" ;; gtk-theme) echo "
          "\"'Adwaita'\" ;; enable-animations) echo false ;; esac\n";
    // Dark and without animations, the opposite of what schemaDefaults prints, so the result shows
    // which of the two sources was used.
    const QByteArray darkGtkFile
        = "[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-enable-animations=0\n";
    const QByteArray lightGtkFile = "[Settings]\ngtk-theme-name=Adwaita\n";
    const struct
    {
        const char *name;
        QByteArray desktop;
        QByteArray gsettings;
        // dconf's script; none: dconf is not installed.
        std::optional<QByteArray> dconf;
        QByteArray gtkFile;
        std::optional<bool> dark;
        // No value means that no source gave an answer. In the third case dconf prints just the
        // colour scheme and lightGtkFile has no animation key, so this stays empty although
        // gsettings prints true.
        std::optional<bool> reduceMotion;
    } cases[] = {
        { "no GNOME session, gsettings only: the GTK file", "", schemaDefaults, std::nullopt,
          darkGtkFile, true, true },
        { "another desktop with dconf and nothing set: the GTK file", "XFCE", schemaDefaults,
          QByteArray(), darkGtkFile, true, true },
        { "no GNOME session, a scheme the user set in dconf", "", schemaDefaults,
          "[ \"$2\" = /org/gnome/desktop/interface/color-scheme ] && echo \"'prefer-dark'\"\n"
          "exit 0\n",
          lightGtkFile, true, std::nullopt },
        { "GNOME session: its keys", "ubuntu:GNOME", darkGnome, QByteArray(), lightGtkFile, true,
          true },
        { "GNOME session at its defaults: light", "GNOME", schemaDefaults, QByteArray(),
          darkGtkFile, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString bin = home.filePath(u"bin"_s);
        writeScript(bin + u"/gsettings"_s, c.gsettings);
        // Where a case has no dconf script, the program cannot be found at all, because PATH holds
        // nothing but this folder.
        if (c.dconf)
            writeScript(bin + u"/dconf"_s, *c.dconf);
        // PATH is replaced, not extended, so the machine's own gsettings and dconf cannot answer.
        // The scripts still run, since their shell is named by its full path and they use shell
        // built-ins.
        test::EnvGuard path("PATH", QFile::encodeName(bin));
        test::EnvGuard homeFolder("HOME", QFile::encodeName(home.path()));
        test::EnvGuard config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
        test::EnvGuard desktop("XDG_CURRENT_DESKTOP", c.desktop);
        // Emptied because a theme variant in GTK_THEME outranks the other sources, and one set on
        // the test machine would decide the cases.
        test::EnvGuard theme("GTK_THEME", QByteArray());
        // The location is asked for after XDG_CONFIG_HOME is set, so the file lands in the
        // temporary folder and not in the user's own configuration.
        writeText(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                      + u"/gtk-3.0/settings.ini"_s,
                  c.gtkFile);

        // One snapshot serves both questions; prefersDark() and reduceMotion() work on what read()
        // collected.
        const Snapshot snapshot = DesktopAppearance::read();
        EXPECT_EQ(DesktopAppearance::prefersDark(snapshot), c.dark);
        EXPECT_EQ(DesktopAppearance::reduceMotion(snapshot), c.reduceMotion);
    }
}

TEST(DesktopAppearanceScheme, ReadsTheDesktopsColourScheme)
{
    const struct
    {
        const char *name;
        // A case names just the fields it needs and the others keep their defaults. GNOME values
        // carry the single quotes that gsettings prints around strings.
        Snapshot snapshot;
        // No value differs from false: an empty snapshot gives no answer, while a light theme
        // gives a definite "not dark".
        std::optional<bool> dark;
    } cases[] = {
        { "nothing readable", {}, std::nullopt },
        { "GNOME prefers dark",
          { .gnomeColorScheme = u"'prefer-dark'"_s, .gnomeGtkTheme = u"'Adwaita'"_s },
          true },
        { "GNOME default with a dark theme",
          { .gnomeColorScheme = u"'default'"_s, .gnomeGtkTheme = u"'Adwaita-dark'"_s },
          true },
        { "GNOME default with a light theme",
          { .gnomeColorScheme = u"'default'"_s, .gnomeGtkTheme = u"'Yaru'"_s },
          false },
        { "GTK_THEME variant wins",
          { .gtkThemeEnvironment = u"Adwaita:dark"_s, .gnomeColorScheme = u"'prefer-light'"_s },
          true },
        { "KDE dark scheme",
          { .currentDesktop = u"KDE"_s, .kdeGlobals = u"[General]\nColorScheme=BreezeDark\n"_s },
          true },
        { "KDE colours decide",
          { .currentDesktop = u"KDE"_s,
            .kdeGlobals
            = u"[General]\nColorScheme=Custom\n[Colors:Window]\nBackgroundNormal=35,38,41\n"_s },
          true },
        { "KDE light",
          { .currentDesktop = u"KDE"_s, .kdeGlobals = u"[General]\nColorScheme=BreezeLight\n"_s },
          false },
        { "GTK settings file",
          { .gtkSettings = u"[Settings]\ngtk-application-prefer-dark-theme=1\n"_s },
          true },
        { "GTK theme name", { .gtkSettings = u"[Settings]\ngtk-theme-name=Arc\n"_s }, false },
    };
    // The cases also fix which source wins. 'default' leaves the decision to the theme name, so
    // 'Adwaita-dark' is dark and 'Yaru' is light. GTK_THEME beats even 'prefer-light'. For KDE the
    // name Custom says nothing, so the window background 35,38,41 decides, and it is dark.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopAppearance::prefersDark(c.snapshot), c.dark);
    }
}

TEST(DesktopAppearanceMotion, ReadsTheDesktopsAnimationSetting)
{
    const struct
    {
        const char *name;
        Snapshot snapshot;
        // The sense is the reverse of the desktop's "enable" keys: animations set to false or 0
        // give true here. For KDE a duration factor of 0 reduces motion, while 0.5 still counts as
        // animated.
        std::optional<bool> reduce;
    } cases[] = {
        { "nothing readable", {}, std::nullopt },
        { "GNOME animations off", { .gnomeEnableAnimations = u"false"_s }, true },
        { "GNOME animations on", { .gnomeEnableAnimations = u"true"_s }, false },
        { "KDE instant animations",
          { .currentDesktop = u"KDE"_s, .kdeGlobals = u"[KDE]\nAnimationDurationFactor=0\n"_s },
          true },
        { "KDE slow animations",
          { .currentDesktop = u"KDE"_s, .kdeGlobals = u"[KDE]\nAnimationDurationFactor=0.5\n"_s },
          false },
        { "GTK settings file",
          { .gtkSettings = u"[Settings]\ngtk-enable-animations=0\n"_s },
          true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopAppearance::reduceMotion(c.snapshot), c.reduce);
    }
}

TEST(MotionRefresh, FollowsTheReaderAndSignalsChanges)
{
    std::optional<bool> answer;
    // The reader refers to `answer`, so the test changes the desktop's reply by assigning it, and
    // Motion notices at the next refresh().
    Motion motion([&answer] { return answer; });
    QSignalSpy changed(&motion, &Motion::reduceMotionChanged);
    EXPECT_FALSE(motion.reduceMotion()); // unreadable: animations allowed
    answer = true;
    motion.refresh();
    EXPECT_TRUE(motion.reduceMotion());
    motion.refresh();
    // Two refreshes, one signal: the first moved the value from false to true, and the second read
    // the same answer again.
    EXPECT_EQ(changed.count(), 1);
}

// Regression: the appearance was read again (three blocking gsettings runs on the GUI
// thread) on every change anywhere in the config folder, and GNOME's dconf database changes with
// every setting of every program; the palette was then set again whether or not it changed.
TEST(MotionDesktopWatch, UnrelatedConfigWritesReadNothingAndASchemeChangeReadsOnce)
{
    QTemporaryDir config;
    const QString gtk = config.filePath(u"gtk-3.0/settings.ini"_s);
    writeText(gtk, "[Settings]\ngtk-theme-name=Adwaita\n");
    // The folder is there before Motion is built, so it can be watched although dconf/user itself
    // is not created in this test.
    QDir().mkpath(config.filePath(u"dconf"_s));
    // Atomic, so the count holds whichever thread the reader is called on.
    std::atomic<int> reads { 0 };
    // The replaced reader builds its snapshot from the GTK file alone, so no program is started.
    // Three value files are named, in the configuration folder itself, in gtk-3.0 and in dconf;
    // the writes below go next to them.
    Motion motion(Motion::DesktopSource {
        .read = [&reads, gtk] {
            ++reads;
            QFile file(gtk);
            file.open(QIODevice::ReadOnly);
            return Snapshot { .gtkSettings = QString::fromUtf8(file.readAll()) };
        },
        .valueFiles = { config.filePath(u"kdeglobals"_s), gtk, config.filePath(u"dconf/user"_s) },
        .quietPeriod = 50ms });
    // The constructor has already read once, so prefersDark() has an answer before any watching
    // starts.
    EXPECT_EQ(reads.load(), 1); // at launch
    EXPECT_EQ(motion.prefersDark(), false);
    QSignalSpy changed(&motion, &Motion::desktopSettingsChanged);
    QSignalSpy checks(&motion.desktopWatcher(), &DesktopSettingsWatcher::valueFilesChecked);
    // The signal's first argument tells whether a check found a value file changed. Counting the
    // true ones separates "looked and found nothing" from "found a change".
    const auto changedChecks = [&checks] {
        return std::count_if(checks.cbegin(), checks.cend(),
                             [](const QList<QVariant> &check) { return check.at(0).toBool(); });
    };
    motion.startObservingAccessibility();

    // None of these five writes touches a value file, but they do change the watched folders, the
    // last one by adding the autostart folder.
    writeText(config.filePath(u"monitors.xml"_s), "<monitors/>");
    writeText(config.filePath(u"editor.conf"_s), "[General]\nfont=Mono\n");
    writeText(config.filePath(u"gtk-3.0/bookmarks"_s), "file:///tmp\n");
    writeText(config.filePath(u"dconf/user.lock"_s), "");
    writeText(config.filePath(u"autostart/tool.desktop"_s), "[Desktop Entry]\n");
    // At least one check must have run, or the zeros below would hold merely because nothing had
    // looked yet. The wait also runs the event loop, which delivers the notifications.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !checks.isEmpty(); }, 5000));
    EXPECT_EQ(changedChecks(), 0);
    // Still 0 although the reader ran at launch: this counter leaves that first read out.
    EXPECT_EQ(motion.desktopReadCount(), 0);

    // The system tells the watched folders' changes in the order they were made: once this one
    // has been read (and the desktop with it), those of the writes above have been checked too,
    // and none of them may have found a change.
    writeText(gtk, "[Settings]\ngtk-theme-name=Adwaita-dark\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    // Exactly one check found a change, the one for the GTK file, and it led to exactly one read
    // and one signal.
    EXPECT_EQ(changedChecks(), 1);
    EXPECT_FALSE(motion.desktopWatcher().isReadPending());
    EXPECT_EQ(motion.desktopReadCount(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(motion.prefersDark(), true);
}
