// SPDX-License-Identifier: GPL-3.0-or-later
// The Shortcuts tab on a real X server with the real hot-key grabs: keys typed with xdotool are
// recorded although the combination is grabbed by us, a new combination fires and the old one no
// longer does, and every way out of recording gives the grabs back. Pictures of the page are
// written when MOPSEL_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Core/Support/Logging.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/XcbInput.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "SettingsWindowFixture.h"
#include "UI/Settings/HotkeySettingsView.h"
#include "UI/Settings/SettingsWindowController.h"
#include "support/DesktopTools.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Tab = SettingsWindowController::Tab;

using test::xdotool;

// Another X client: a window that takes the focus, or the holder of a combination.
class InputHelper
{
public:
    explicit InputHelper(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(MOPSEL_INPUT_HELPER), arguments);
        m_process.waitForStarted(5000);
    }
    ~InputHelper()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    InputHelper(const InputHelper &) = delete;
    InputHelper &operator=(const InputHelper &) = delete;

    bool waitUntilReady()
    {
        return QTest::qWaitFor(
            [this] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("ready\n");
            },
            10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The settings window wired to the hot-key service as the application delegate wires it.
class HotkeyRecorderX11Test : public test::SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        SettingsWindowFixture::SetUp();
        m_grabs = std::make_unique<X11GlobalHotkeys>();
        m_service = std::make_unique<HotkeyService>(*m_settings, *m_grabs);
        ASSERT_TRUE(m_service->registerHotkeys().isEmpty());
        m_panelPresses = std::make_unique<QSignalSpy>(m_service.get(), &HotkeyService::triggered);
        m_stackPresses
            = std::make_unique<QSignalSpy>(m_service.get(), &HotkeyService::stackTriggered);
        openWindow();
    }

    void TearDown() override
    {
        m_controller.reset();
        if (m_service)
            m_service->unregisterHotkeys();
        SettingsWindowFixture::TearDown();
    }

    void openWindow()
    {
        SettingsServices s = services();
        s.unshiftedKeysym = [](quint32 scanCode) -> std::optional<quint32> {
            return x11::unshiftedKeysym(x11::qtConnection(), quint8(scanCode));
        };
        s.alertSound = [] {};
        m_controller = std::make_unique<SettingsWindowController>(s);
        m_controller->setOnHotkeysChanged([this] { return m_service->registerHotkeys(); });
        m_controller->setOnHotkeyRecording([this](bool recording) -> QStringList {
            if (recording) {
                m_service->unregisterHotkeys();
                return {};
            }
            return m_service->registerHotkeys();
        });
        m_controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_controller->window()));
        m_controller->action(Tab::hotkeys)->trigger();
        // The page shows; clickRecorder waits for the recorders to stand still.
        ASSERT_TRUE(QTest::qWaitFor([this] { return page() && page()->isVisible(); }, 5000));
    }

    HotkeySettingsView *page() const
    {
        return qobject_cast<HotkeySettingsView *>(m_controller->currentPage());
    }

    // A click on the recorder as the user makes it. The window manager may still be placing
    // the window when the page appears, so the click waits for a settled position and is made
    // again when it landed elsewhere.
    void clickRecorder(KeyRecorderView *recorder)
    {
        for (int attempt = 0; attempt < 3 && !recorder->isRecording(); ++attempt) {
            QPoint centre;
            const bool settled = QTest::qWaitFor(
                [&] {
                    const QPoint now = recorder->mapToGlobal(recorder->rect().center());
                    const bool same = now == centre;
                    centre = now;
                    return same;
                },
                2000);
            Q_UNUSED(settled); // an unsettled window is clicked all the same, then again
            xdotool({ u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()),
                      u"click"_s, u"1"_s });
            if (QTest::qWaitFor([recorder] { return recorder->isRecording(); }, 2000))
                break;
        }
        ASSERT_TRUE(recorder->isRecording());
    }

    QString message() const
    {
        QWidget *row = page()->messageRow();
        return row ? row->findChildren<QLabel *>().last()->text() : QString();
    }

    // Whether a press of `keys` fires `presses` (a spy of one hot key) within a second.
    static bool fires(QSignalSpy &presses, const QString &keys)
    {
        const qsizetype before = presses.count();
        xdotool({ u"key"_s, keys });
        return QTest::qWaitFor([&] { return presses.count() > before; }, 1000);
    }

    std::unique_ptr<X11GlobalHotkeys> m_grabs;
    std::unique_ptr<HotkeyService> m_service;
    std::unique_ptr<QSignalSpy> m_panelPresses;
    std::unique_ptr<QSignalSpy> m_stackPresses;
    std::unique_ptr<SettingsWindowController> m_controller;
};

TEST_F(HotkeyRecorderX11Test, ANewCombinationFiresAndTheOldOneNoLonger)
{
    clickRecorder(page()->panelRecorder());
    xdotool({ u"key"_s, u"ctrl+alt+k"_s });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->panelRecorder()->isRecording(); }, 5000));
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 40, 0x900 }));
    EXPECT_EQ(page()->panelRecorder()->text(), u"Ctrl+Alt+K"_s);

    EXPECT_TRUE(fires(*m_panelPresses, u"ctrl+alt+k"_s));
    EXPECT_FALSE(fires(*m_panelPresses, u"ctrl+alt+v"_s));
}

TEST_F(HotkeyRecorderX11Test, TheOtherHotkeysCombinationReachesTheRecorderAndIsRefused)
{
    clickRecorder(page()->panelRecorder());
    xdotool({ u"key"_s, u"ctrl+alt+c"_s });
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->panelRecorder()->isRecording(); }, 5000));
    EXPECT_EQ(message(),
              u"\"Ctrl+Alt+C\" is already used by another hotkey. Pick a different combo."_s);
    EXPECT_EQ(m_stackPresses->count(), 0);
    EXPECT_EQ(m_settings->panelHotkey(), HotkeyCombo::defaultPanel());

    EXPECT_TRUE(fires(*m_stackPresses, u"ctrl+alt+c"_s));
    EXPECT_TRUE(fires(*m_panelPresses, u"ctrl+alt+v"_s));
}

TEST_F(HotkeyRecorderX11Test, ACombinationAnotherProgramHoldsIsStoredAndReported)
{
    InputHelper holder({ u"grab"_s, u"6a"_s, u"c"_s }); // Ctrl+Alt+J
    ASSERT_TRUE(holder.waitUntilReady());
    clickRecorder(page()->panelRecorder());
    // The holder's grab takes the keys from the server before any window sees them, so the
    // recorder is handed them as Qt would.
    QTest::keyClick(m_controller->window(), Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);

    EXPECT_EQ(message(),
              u"Panel hotkey \"Ctrl+Alt+J\" failed to register (may be taken by another app)"_s);
    EXPECT_EQ(m_settings->panelHotkey(), (HotkeyCombo { 38, 0x900 }));
    EXPECT_TRUE(fires(*m_stackPresses, u"ctrl+alt+c"_s));
}

TEST_F(HotkeyRecorderX11Test, ClosingTheWindowOrLeavingItGivesTheGrabsBack)
{
    clickRecorder(page()->panelRecorder());
    xdotool({ u"key"_s, u"alt+F4"_s }); // openbox closes the window
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_controller->window()->isVisible(); }, 5000));
    EXPECT_FALSE(page()->panelRecorder()->isRecording());
    EXPECT_TRUE(fires(*m_panelPresses, u"ctrl+alt+v"_s));

    m_controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_controller->window()));
    clickRecorder(page()->panelRecorder());
    InputHelper receiver({ u"receive"_s }); // another program takes the focus
    ASSERT_TRUE(receiver.waitUntilReady());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->panelRecorder()->isRecording(); }, 5000));
    EXPECT_TRUE(fires(*m_panelPresses, u"ctrl+alt+v"_s));
    EXPECT_EQ(m_settings->panelHotkey(), HotkeyCombo::defaultPanel());
}

TEST_F(HotkeyRecorderX11Test, PicturesOfThePage)
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "MOPSEL_SCREENSHOT_DIR not set";
    // Each picture once the page shows what it is named for.
    const auto save = [&](const QString &name) {
        EXPECT_TRUE(test::saveScreenshot(m_controller->window()->grab().toImage(), name));
    };
    // The window tells where its tabs lie once a page made anew is laid out.
    const test::LogCapture places(lcUi());
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        m_controller->action(Tab::general)->trigger();
        const qsizetype before = places.count(u"settings tab "_s);
        m_controller->action(Tab::hotkeys)->trigger();
        ASSERT_TRUE(places.waitForCount(u"settings tab "_s, before + 1));
        const QString suffix = language == L10n::Language::en ? u"en"_s : u"zh"_s;
        save(u"settings-hotkeys-idle-%1"_s.arg(suffix));
        clickRecorder(page()->panelRecorder());
        save(u"settings-hotkeys-recording-%1"_s.arg(suffix));
        xdotool({ u"key"_s, u"ctrl+alt+c"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !page()->panelRecorder()->isRecording() && !message().isEmpty(); },
            5000));
        page()->inPanelToggle()->click();
        save(u"settings-hotkeys-conflict-%1"_s.arg(suffix));
    }
}

} // namespace
} // namespace mopsel
