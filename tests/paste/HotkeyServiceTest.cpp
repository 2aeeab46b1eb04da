// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "paste/PasteFakes.h"
#include "settings/SettingsFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::FakeGlobalHotkeys;
using test::LogCapture;

// Refusal code handed to the fake desktop. It comes back as the number at the end of the expected
// log lines, so the two must change together.
constexpr int badAccess = 10;

// Runs the real service against a fake desktop and a settings file of its own. Construction
// registers nothing: a test first sets refusals or settings, then calls registerHotkeys() and
// compares what the fake holds with what the service reports.
class HotkeyServiceTest : public ::testing::Test
{
protected:
    HotkeyServiceTest()
        : settings(settingsFile.open())
        , service(settings, hotkeys)
    {
    }
    // The language outlives the fixture, and one test leaves it on Simplified Chinese. Without
    // this reset, later tests that compare English messages would fail.
    ~HotkeyServiceTest() override { L10n::setLanguage(L10n::Language::en); }

    // Members are built in this order and destroyed in reverse, so the settings and the fake
    // desktop exist before the service that uses them and are still there when it goes.
    test::SettingsFile settingsFile;
    AppSettings settings;
    FakeGlobalHotkeys hotkeys;
    HotkeyService service;
};

TEST_F(HotkeyServiceTest, RegistersBothDefaultsInTheDesktopsForm)
{
    EXPECT_TRUE(service.registerHotkeys().isEmpty());
    // Ctrl+Alt+V and Ctrl+Alt+C: X keysyms with Control (4) and Mod1 (8).
    EXPECT_EQ(hotkeys.chord(HotkeyService::panelHotkeyID), (KeyChord { 0x76, 0x0c }));
    EXPECT_EQ(hotkeys.chord(HotkeyService::stackHotkeyID), (KeyChord { 0x63, 0x0c }));
    EXPECT_TRUE(service.isPanelHotkeyRegistered());
    EXPECT_TRUE(service.isStackHotkeyRegistered());

    // Super+Shift+F5 from Control and Shift over the F5 key (code 96).
    settings.setPanelHotkey({ 96, HotkeyCombo::control | HotkeyCombo::shift });
    // Registering again picks up the changed setting; no new service is needed.
    EXPECT_TRUE(service.registerHotkeys().isEmpty());
    // 0xffc2 is the F5 keysym, and 0x41 is Mod4 (0x40) plus Shift (0x01): the stored control comes
    // out as Super.
    EXPECT_EQ(hotkeys.chord(HotkeyService::panelHotkeyID), (KeyChord { 0xffc2, 0x41 }));
}

TEST_F(HotkeyServiceTest, ReportsEachRefusedHotkeyPanelFirst)
{
    // Only the stack hotkey is refused here. The panel one must still register, since one failure
    // does not stop the other.
    hotkeys.refusals[HotkeyService::stackHotkeyID] = badAccess;
    EXPECT_EQ(
        service.registerHotkeys(),
        QStringList {
            u"Paste Stack hotkey \"Ctrl+Alt+C\" failed to register (may be taken by another app)"_s });
    EXPECT_TRUE(service.isPanelHotkeyRegistered());

    // The stack refusal set above still stands, so from here on both are refused.
    hotkeys.refusals[HotkeyService::panelHotkeyID] = badAccess;
    // Capturing starts after the first registration, because the exact comparison below would
    // otherwise also see that call's stack failure.
    LogCapture log("mopsel.hotkey");
    const QStringList failures = service.registerHotkeys();
    // Stops the test here on a wrong size, as the lines below index the list.
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0],
              u"Panel hotkey \"Ctrl+Alt+V\" failed to register (may be taken by another app)"_s);
    EXPECT_TRUE(failures[1].startsWith(u"Paste Stack hotkey"_s));
    EXPECT_EQ(log.messages(),
              (QStringList { u"panel hotkey register failed: 10"_s,
                             u"stack hotkey register failed: 10"_s }));
    EXPECT_FALSE(service.isPanelHotkeyRegistered());
    EXPECT_FALSE(service.isStackHotkeyRegistered());
    // The press handler stays installed even when both hotkeys were refused.
    EXPECT_TRUE(service.isHandlerInstalled());
}

TEST_F(HotkeyServiceTest, MessagesFollowTheInterfaceLanguage)
{
    hotkeys.refusals[HotkeyService::panelHotkeyID] = badAccess;
    hotkeys.refusals[HotkeyService::stackHotkeyID] = badAccess;
    // Set after the service was built: the text is put together on each registration, not kept
    // from construction.
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(service.registerHotkeys(),
              (QStringList { u"面板熱鍵「Ctrl+Alt+V」註冊失敗（可能被其他 App 占用）"_s,
                             u"Paste Stack 熱鍵「Ctrl+Alt+C」註冊失敗（可能被其他 App 占用）"_s }));
    // Simplified Chinese is derived, with the mainland's quotation marks.
    L10n::setLanguage(L10n::Language::hans);
    // value(0) yields an empty string for an empty list, so a missing message fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(service.registerHotkeys().value(0),
              u"面板热键“Ctrl+Alt+V”注册失败（可能被其他 App 占用）"_s);
}

// A combination without Ctrl, Alt or Super would take its key away from every program.
TEST_F(HotkeyServiceTest, RefusesCombinationsThatAreNotGlobal)
{
    settings.setPanelHotkey({ 9, HotkeyCombo::shift });
    settings.setStackHotkey({ 10, HotkeyCombo::command }); // a key with no PC counterpart
    LogCapture log("mopsel.hotkey");
    EXPECT_EQ(service.registerHotkeys().size(), 2);
    // Both are turned down before the desktop is asked, so not even a failed attempt is counted.
    EXPECT_EQ(hotkeys.registerCalls, 0);
    // Negative codes come from the service itself, unlike the desktop's 10 above: -2 for shift
    // alone, -1 for the key without a counterpart, even though that one has a proper modifier.
    EXPECT_EQ(log.messages(),
              (QStringList { u"panel hotkey register failed: -2"_s,
                             u"stack hotkey register failed: -1"_s }));
}

TEST_F(HotkeyServiceTest, PressesRunTheirCallbackOnceFromALaterTurn)
{
    QSignalSpy panel(&service, &HotkeyService::triggered);
    QSignalSpy stack(&service, &HotkeyService::stackTriggered);
    service.registerHotkeys();
    service.registerHotkeys(); // a second registration leaves one of each
    EXPECT_EQ(hotkeys.registrations(), 2);

    hotkeys.press(HotkeyService::panelHotkeyID);
    EXPECT_EQ(panel.count(), 0) << "never inside the desktop's event handling";
    // The signal arrives during this call, which takes the panel count from 0 to 1.
    ASSERT_TRUE(test::passMarker());
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(stack.count(), 0);

    hotkeys.press(HotkeyService::stackHotkeyID);
    // Pressed together with a valid id, so that the counts below show it reached neither signal.
    hotkeys.press(7); // an id of nobody's
    ASSERT_TRUE(test::passMarker());
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(HotkeyServiceTest, UnregisterIsSafeAnyNumberOfTimes)
{
    service.unregisterHotkeys(); // never registered
    service.registerHotkeys();
    service.unregisterHotkeys();
    service.unregisterHotkeys();
    EXPECT_EQ(hotkeys.registrations(), 0);
    // Unregistering takes the press handler away as well as the two registrations.
    EXPECT_FALSE(hotkeys.hasActivatedHandler());
    EXPECT_FALSE(service.isHandlerInstalled());
}

TEST(HotkeyServiceLifetime, APressAfterTheServiceIsGoneDoesNothing)
{
    test::SettingsFile file;
    AppSettings settings(file.open());
    FakeGlobalHotkeys hotkeys;
    {
        HotkeyService service(settings, hotkeys);
        service.registerHotkeys();
        hotkeys.press(HotkeyService::panelHotkeyID); // queued, then the service goes
    }
    // The service took its handler with it: a later press reaches nothing.
    EXPECT_FALSE(hotkeys.hasActivatedHandler());
    // Gives the press queued inside the block its chance to be delivered, now that its receiver is
    // destroyed.
    ASSERT_TRUE(test::passMarker());
    hotkeys.press(HotkeyService::panelHotkeyID);
    ASSERT_TRUE(test::passMarker());
}

} // namespace
} // namespace mopsel
