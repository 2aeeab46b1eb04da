// SPDX-License-Identifier: GPL-3.0-or-later
// The Shortcuts tab offscreen: the recorder's decision on each key, the recorder reached through
// the settings window's tab with Qt's key events, and the page's refusals, storing and messages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "SettingsWindowFixture.h"
#include "UI/Settings/HotkeySettingsView.h"
#include "UI/Settings/KeyRecorderView.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Settings/SettingsWindowController.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Outcome = KeyRecorderView::Outcome;

// Calls `decide` directly with plain values, without a window or an event, so each row fixes one
// rule of the decision. The order of the checks matters: Esc is recognised before the modifiers
// are looked at, and a lone modifier or an auto-repeat waits instead of being refused.
TEST(KeyRecorderDecision, ReadsKeysAndModifiersAsTheStoredCombination)
{
    // `keysym` is empty for a key that could not be read, which must end in a refusal. `combo`
    // carries meaning in the `record` rows alone; the others leave it at `{}` and it is not
    // compared.
    struct Case
    {
        const char *name;
        std::optional<quint32> keysym;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        Outcome outcome;
        HotkeyCombo combo;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // The expected modifiers are sums of one bit each: Ctrl 0x100, Shift 0x200, Alt 0x800, Super
    // 0x1000. Ctrl+Alt+K therefore gives 0x100 + 0x800 = 0x900, and Shift+Super+F5 gives 0x200 +
    // 0x1000 = 0x1200. Shift by itself is not enough for a letter, so Shift+A is refused. Keypad
    // and AltGr flags add no bit, which leaves 0x100 in that row.
    const Case cases[] = {
        { "Ctrl+Alt+K", 0x6b, ctrl | Qt::AltModifier, false, Outcome::record, { 40, 0x900 } },
        { "Shift+A", 0x61, Qt::ShiftModifier, false, Outcome::refuse, {} },
        { "Ctrl+Esc cancels before the modifiers count", 0xff1b, ctrl, false, Outcome::cancel, {} },
        { "Esc alone", 0xff1b, Qt::NoModifier, false, Outcome::cancel, {} },
        { "Super+Ctrl+F", 0x66, ctrl | Qt::MetaModifier, false, Outcome::record, { 3, 0x1100 } },
        { "Ctrl+Shift+1 is the 1 key", 0x31, ctrl | Qt::ShiftModifier, false, Outcome::record,
          { 18, 0x300 } },
        { "a lone Ctrl", 0xffe3, ctrl, false, Outcome::keepWaiting, {} },
        { "a lone AltGr", 0xfe03, Qt::GroupSwitchModifier, false, Outcome::keepWaiting, {} },
        { "Caps Lock pressed", 0xffe5, Qt::NoModifier, false, Outcome::keepWaiting, {} },
        { "auto-repeat", 0x6b, ctrl | Qt::AltModifier, true, Outcome::keepWaiting, {} },
        { "Print has no stored code", 0xff61, ctrl, false, Outcome::refuse, {} },
        { "an unreadable key", std::nullopt, ctrl, false, Outcome::refuse, {} },
        { "keypad flag and AltGr dropped", 0x6b, ctrl | Qt::KeypadModifier | Qt::GroupSwitchModifier,
          false, Outcome::record, { 40, 0x100 } },
        { "Shift+Super+F5", 0xffc2, Qt::ShiftModifier | Qt::MetaModifier, false, Outcome::record,
          { 96, 0x1200 } },
    };
    for (const Case &c : cases) {
        // Puts the row's name into a failure message, since the checks below are the same lines
        // for each row.
        SCOPED_TRACE(c.name);
        const KeyRecorderView::Decision decision
            = KeyRecorderView::decide(c.keysym, c.modifiers, c.autoRepeat);
        EXPECT_EQ(decision.outcome, c.outcome);
        if (c.outcome == Outcome::record) {
            EXPECT_EQ(decision.combo.keyCode, c.combo.keyCode);
            EXPECT_EQ(decision.combo.modifiers, c.combo.modifiers);
        }
    }
    // Qt reports a shifted digit by its symbol and a letter by its capital, so both have to be
    // mapped back to the unshifted key. Exclam becomes '1', and Key_K (0x4b) becomes 'k' (0x6b),
    // the value the table above pairs with key code 40.
    EXPECT_EQ(KeyRecorderView::keysymOfQtKey(Qt::Key_Exclam), quint32('1'));
    EXPECT_EQ(KeyRecorderView::keysymOfQtKey(Qt::Key_K), quint32('k'));
    EXPECT_EQ(KeyRecorderView::keysymOfQtKey(Qt::Key_F5), 0xffc2u);
}

// The settings window on the Shortcuts tab, with the relays counted and a line edit of another
// window of the program to see where keys go once recording has ended.
class HotkeySettingsTest : public test::SettingsWindowFixture
{
protected:
    // The base class goes first because `services()` and `m_settings` come from it. The callbacks
    // capture `this` and write to the counters, and the hot-key tab is selected last so that
    // `page()` has something to return when a test starts.
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        SettingsServices s = services();
        s.alertSound = [this] { ++m_bells; };
        m_controller = std::make_unique<SettingsWindowController>(s);
        // Reads `m_failures` at the time of the call, so a test can set it in mid-run and have the
        // next registration report those lines.
        m_controller->setOnHotkeysChanged([this] {
            ++m_registrations;
            return m_failures;
        });
        // Called with true at the start of a recording and false at its end. Failures are handed
        // over at the end alone, where the real wiring would register the hot keys again.
        m_controller->setOnHotkeyRecording([this](bool recording) {
            m_relayCalls.append(recording);
            return recording ? QStringList {} : m_failuresAfterRecording;
        });
        m_controller->show();
        m_controller->action(SettingsWindowController::Tab::hotkeys)->trigger();
        // The layout is set on `m_other` before the field is added, so adding the field makes
        // `m_other` its parent.
        m_other.setLayout(new QVBoxLayout);
        m_other.layout()->addWidget(&m_field);
    }

    // The controller is destroyed before the base fixture is torn down, because it was built from
    // that fixture's services.
    void TearDown() override
    {
        m_controller.reset();
        SettingsWindowFixture::TearDown();
    }

    // Null while another tab is current, since the cast then fails. Selecting the tab again builds
    // a new page, so pointers to recorders or buttons must be fetched anew after a tab change.
    HotkeySettingsView *page() const
    {
        return qobject_cast<HotkeySettingsView *>(m_controller->currentPage());
    }
    QWidget *window() const { return m_controller->window(); }
    // The text is taken from the last label in the row; without a row the result is an empty
    // string. A row without labels would break `last()`, which needs a non-empty list.
    QString message() const
    {
        QWidget *row = page()->messageRow();
        return row ? row->findChildren<QLabel *>().last()->text() : QString();
    }

    std::unique_ptr<SettingsWindowController> m_controller;
    QStringList m_failures;
    QStringList m_failuresAfterRecording;
    int m_registrations = 0;
    int m_bells = 0;
    QList<bool> m_relayCalls;
    // Must stay declared before `m_field`. Members are destroyed in reverse order, so the field
    // leaves its parent first; the other way round `m_other` would delete a child that was not
    // made with `new`.
    QWidget m_other;
    QLineEdit m_field;
};

TEST_F(HotkeySettingsTest, ARecordedCombinationIsStoredAndRegisteredAtOnce)
{
    ASSERT_NE(page(), nullptr);
    KeyRecorderView *recorder = page()->panelRecorder();
    EXPECT_EQ(recorder->text(), u"Ctrl+Alt+V"_s);
    // Taken before the click, to compare with the colour once recording is over.
    const QColor idleText = recorder->palette().color(QPalette::ButtonText);

    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->text(), u"Press keys…"_s);
    EXPECT_EQ(recorder->palette().color(QPalette::ButtonText), SettingsForm::warningOrange());
    EXPECT_EQ(m_relayCalls, QList<bool> { true });

    QTest::keyClick(window(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(recorder->isRecording()) << "a modifier alone keeps the recorder waiting";
    // The key is sent to the window and not to the recorder, so this also shows that a recording
    // picks up keys wherever they arrive in the window.
    QTest::keyClick(window(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 40, 0x900 }));
    EXPECT_EQ(stored(u"panelHotkey/keyCode"_s).toInt(), 40);
    // Storing a combination runs the changed callback once. The end of the recording is reported
    // separately through the relay, checked below.
    EXPECT_EQ(m_registrations, 1);
    EXPECT_EQ(recorder->text(), u"Ctrl+Alt+K"_s);
    EXPECT_EQ(recorder->palette().color(QPalette::ButtonText), idleText);
    EXPECT_EQ(m_relayCalls, (QList<bool> { true, false }));
    EXPECT_EQ(m_bells, 0);

    // Refused: the bell, nothing stored, the old combination back.
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(window(), Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(m_bells, 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 40, 0x900 }));
    EXPECT_EQ(m_registrations, 1);

    // The new language shows on a page built after the switch, hence the trip to another tab and
    // back. `recorder` belongs to the old page and is not used from here on.
    L10n::setLanguage(L10n::Language::hant);
    m_controller->action(SettingsWindowController::Tab::general)->trigger();
    m_controller->action(SettingsWindowController::Tab::hotkeys)->trigger();
    QTest::mouseClick(page()->stackRecorder(), Qt::LeftButton);
    EXPECT_EQ(page()->stackRecorder()->text(), u"按下組合鍵…"_s);
}

TEST_F(HotkeySettingsTest, WhileRecordingNoShortcutOrFilterOfTheProgramSeesTheKeys)
{
    // Qt matches an application shortcut only while the program has an active window; without this
    // the later check for one quit could fail for the wrong reason.
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    int quits = 0;
    QShortcut quit(QKeySequence(u"Ctrl+Q"_s), window());
    quit.setContext(Qt::ApplicationShortcut);
    QObject::connect(&quit, &QShortcut::activated, [&quits] { ++quits; });
    // An application filter installed before, as the main menu's is at launch.
    struct KeyCounter : QObject
    {
        int presses = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a key press and 0 for other events, and returns false so that the event
            // goes on to its receiver.
            presses += event->type() == QEvent::KeyPress;
            return false;
        }
    } counter;
    // Qt calls the application filter installed last first. This one is in place before recording
    // starts, so a count of 0 means the keys were taken before older filters had their turn.
    qApp->installEventFilter(&counter);

    QTest::mouseClick(page()->panelRecorder(), Qt::LeftButton);
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q was recorded as a combination, which proves that the key arrived and was not simply
    // lost.
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 12, 0x100 }));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(counter.presses, 0);

    // Idle again: the shortcut and the filter see the key as before.
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // No exact number, because it depends on how many presses QTest sends for a combination with a
    // modifier.
    EXPECT_GT(counter.presses, 0);
    qApp->removeEventFilter(&counter);
}

TEST_F(HotkeySettingsTest, RecordingEndsOnEveryWayOutAndKeysThenGoWhereTheyWould)
{
    KeyRecorderView *recorder = page()->panelRecorder();
    m_other.show();
    // Clears the field first, so the result is exactly "x" when the key gets through and empty
    // when a recorder is still swallowing keys, even those meant for another window.
    const auto typeIntoField = [this] {
        m_field.clear();
        QTest::keyClick(&m_field, Qt::Key_X);
        return m_field.text();
    };

    // A second click cancels.
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(typeIntoField(), u"x"_s);

    // Esc with Ctrl cancels without the bell.
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(window(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(m_bells, 0);

    // The window stops being active.
    QTest::mouseClick(recorder, Qt::LeftButton);
    // Sending the event by hand ends the recording within the call, independent of which window
    // has the focus.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window(), &deactivate);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(typeIntoField(), u"x"_s);

    // Another window of the program closes.
    QTest::mouseClick(recorder, Qt::LeftButton);
    m_other.close();
    EXPECT_FALSE(recorder->isRecording());

    // Another tab is selected.
    QTest::mouseClick(page()->panelRecorder(), Qt::LeftButton);
    // The proof here is the typed key and not `isRecording()`, because `page()` is null on the
    // other tab. The field's window is already closed, but QTest delivers the key to the widget
    // directly.
    m_controller->action(SettingsWindowController::Tab::general)->trigger();
    EXPECT_EQ(typeIntoField(), u"x"_s);
    m_controller->action(SettingsWindowController::Tab::hotkeys)->trigger();

    // The settings window closes.
    QTest::mouseClick(page()->panelRecorder(), Qt::LeftButton);
    window()->close();
    EXPECT_FALSE(page()->panelRecorder()->isRecording());
    EXPECT_EQ(typeIntoField(), u"x"_s);

    // Every start told the relay once, and so did every end; nothing was stored.
    EXPECT_EQ(m_relayCalls.count(true), 6);
    // Six recordings were started: ended by a second click, Esc, deactivation, the other window
    // closing, the tab change and the settings window closing. A way out that reported its end
    // twice would make this 7.
    EXPECT_EQ(m_relayCalls.count(false), 6);
    EXPECT_EQ(m_registrations, 0);
    EXPECT_EQ(m_settings->panelHotkey(), HotkeyCombo::defaultPanel());
}

TEST_F(HotkeySettingsTest, ConflictsFailuresAndDefaultsShowInTheWarningLabel)
{
    HotkeySettingsView *view = page();
    const HotkeyCombo stack = HotkeyCombo::defaultPasteStack();
    EXPECT_EQ(view->messageRow(), nullptr);

    // The third argument is the combination of the other hot key, which the new one must differ
    // from. A conflict stops before storing and registering, so both stay as they were.
    view->assign(stack, HotkeySettingsView::Target::panelHotkey, m_settings->stackHotkey());
    EXPECT_EQ(message(),
              u"\"Ctrl+Alt+C\" is already used by another hotkey. Pick a different combo."_s);
    EXPECT_EQ(m_settings->panelHotkey(), HotkeyCombo::defaultPanel());
    EXPECT_EQ(m_registrations, 0);

    // Another refusal replaces it; the combination a hot key holds is accepted and clears it.
    view->assign(HotkeyCombo::defaultPanel(), HotkeySettingsView::Target::stackHotkey,
                 m_settings->panelHotkey());
    EXPECT_TRUE(message().startsWith(u"\"Ctrl+Alt+V\""_s));
    view->assign(HotkeyCombo::defaultPanel(), HotkeySettingsView::Target::panelHotkey,
                 m_settings->stackHotkey());
    EXPECT_EQ(m_registrations, 1);
    EXPECT_EQ(view->messageRow(), nullptr);

    m_failures = { u"Panel hotkey \"Ctrl+Alt+K\" failed"_s, u"Paste Stack hotkey failed"_s };
    view->assign({ 40, 0x900 }, HotkeySettingsView::Target::panelHotkey,
                 m_settings->stackHotkey());
    // All failures appear in one label, one per line, in the order the callback returned them.
    EXPECT_EQ(message(), m_failures.join(u'\n'));
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 40, 0x900 })) << "no rollback";

    // Restore Defaults at the defaults still registers once and clears the label.
    m_failures.clear();
    view->restoreButton()->click();
    view->restoreButton()->click();
    // One registration for the accepted default above, one for Ctrl+Alt+K and one for each of the
    // two clicks: 1 + 1 + 2 = 4.
    EXPECT_EQ(m_registrations, 4);
    EXPECT_EQ(m_settings->panelHotkey(), HotkeyCombo::defaultPanel());
    EXPECT_EQ(m_settings->stackHotkey(), HotkeyCombo::defaultPasteStack());
    EXPECT_EQ(view->messageRow(), nullptr);
    EXPECT_EQ(view->restoreButton()->toolTip(), u"Panel Ctrl+Alt+V, Paste Stack Ctrl+Alt+C"_s);

    // Registering again after a cancelled recording fails: the label says so.
    m_failuresAfterRecording = { u"Paste Stack hotkey \"Ctrl+Alt+C\" failed"_s };
    QTest::mouseClick(view->stackRecorder(), Qt::LeftButton);
    QTest::keyClick(window(), Qt::Key_Escape);
    // This text comes from the relay's answer at the end of the recording, so a cancelled
    // recording can also bring up the label.
    EXPECT_EQ(message(), m_failuresAfterRecording.first());
}

TEST_F(HotkeySettingsTest, ChineseTextsAndTheFoldedInPanelList)
{
    L10n::setLanguage(L10n::Language::hant);
    m_controller->action(SettingsWindowController::Tab::general)->trigger();
    m_controller->action(SettingsWindowController::Tab::hotkeys)->trigger();
    HotkeySettingsView *view = page();

    QStringList labels;
    // `findChildren` searches the whole page and includes hidden labels, so the folded list does
    // not have to be opened for this.
    for (const QLabel *label : view->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_TRUE(labels.contains(u"Paste Stack"_s));
    EXPECT_TRUE(labels.contains(u"呼出面板"_s));
    EXPECT_TRUE(labels.contains(u"Ctrl+← → / Ctrl+Shift+N"_s));

    view->assign(HotkeyCombo::defaultPasteStack(), HotkeySettingsView::Target::panelHotkey,
                 m_settings->stackHotkey());
    EXPECT_EQ(message(), u"「Ctrl+Alt+C」已被另一個熱鍵使用，請換一組。"_s);

    EXPECT_FALSE(view->inPanelToggle()->isChecked());
    EXPECT_FALSE(view->inPanelRows()->isVisible());
    // Measured while the list is folded, as the base for the growth check below.
    const int closedHeight = window()->height();
    view->inPanelToggle()->click();
    EXPECT_TRUE(view->inPanelRows()->isVisible());
    // Counts each label in the list, so adding or removing an entry there changes this number.
    EXPECT_EQ(view->inPanelRows()->findChildren<QLabel *>().size(), 16);
    // The rows are visible right after the click, but the window may take its new height later, so
    // the check waits up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->height() > closedHeight; }, 2000));

    // Built again, the list starts folded.
    m_controller->action(SettingsWindowController::Tab::general)->trigger();
    m_controller->action(SettingsWindowController::Tab::hotkeys)->trigger();
    EXPECT_FALSE(page()->inPanelToggle()->isChecked());
    EXPECT_FALSE(page()->inPanelRows()->isVisible());
}

} // namespace
} // namespace mopsel
