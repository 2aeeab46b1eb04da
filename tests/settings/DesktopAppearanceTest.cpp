// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Core/Settings/DesktopAppearance.h"
#include "Core/Settings/Motion.h"

using namespace Qt::StringLiterals;
using namespace mopsel;
using DesktopAppearance::Snapshot;

TEST(DesktopAppearanceScheme, ReadsTheDesktopsColourScheme)
{
    const struct
    {
        const char *name;
        Snapshot snapshot;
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
    Motion motion([&answer] { return answer; });
    QSignalSpy changed(&motion, &Motion::reduceMotionChanged);
    EXPECT_FALSE(motion.reduceMotion()); // unreadable: animations allowed
    answer = true;
    motion.refresh();
    EXPECT_TRUE(motion.reduceMotion());
    motion.refresh();
    EXPECT_EQ(changed.count(), 1);
}
