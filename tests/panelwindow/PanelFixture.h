// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include "Core/Localization/L10n.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Model/Category.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Settings/Motion.h"
#include "Platform/KeyboardGrab.h"
#include "Platform/PointerPressWatcher.h"
#include "Platform/ScreenSaverWatcher.h"
#include "Services/Paste/PasteService.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Panel/Window/PanelController.h"
#include "paste/PasteFakes.h"
#include "support/FakeWindowSystem.h"
#include "support/StoreHarness.h"

namespace mopsel::test {

// The fakes here replace the desktop around the panel, and the fixture wires them to a real paste
// service, session and controller. Each fake answers from plain fields or forwards a signal that
// the test raises, so a case scripts the desktop's side and reads counters afterwards. The
// fixture's SetUp() builds the store, the poster and the paste service, in that order; the session
// and the controller are made on first use, so a test can adjust settings or options before then.
// TearDown() takes the pieces down in the opposite direction, ending with the store harness.
class FakeKeyboardGrab final : public KeyboardGrab
{
public:
    Status grab(quint64 windowId) override
    {
        ++grabs;
        lastWindow = windowId;
        // With one refusal queued, the first grab returns it and the second falls through to the
        // standing answer.
        if (!answers.empty()) {
            const Status status = answers.front();
            answers.erase(answers.begin());
            // Recomputed on each attempt, so a refused grab also clears a hold left by an earlier
            // one.
            held = status == Status::grabbed;
            return status;
        }
        held = answer == Status::grabbed;
        return answer;
    }
    void release() override
    {
        // Counted even when nothing is held, so a test can tell a repeated release from a single
        // one.
        ++releases;
        held = false;
    }
    bool isHeld() const override { return held; }
    // Succeeds without touching the hold: asking for focus does not count as a grab.
    bool takeFocus(quint64 windowId) override
    {
        ++focusRequests;
        lastWindow = windowId;
        return true;
    }

    Status answer = Status::grabbed;
    // Answered first, one per grab.
    std::vector<Status> answers;
    bool held = false;
    int grabs = 0;
    int releases = 0;
    int focusRequests = 0;
    // The window of the last grab or focus request.
    quint64 lastWindow = 0;
};

class FakePointerPressWatcher final : public PointerPressWatcher
{
public:
    bool start() override { return m_watching = true; }
    void stop() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }
    void press()
    {
        // A press before start() or after stop() is dropped, so a test also notices when nobody
        // started the watcher.
        if (m_watching)
            notifyPressed();
    }

private:
    bool m_watching = false;
};

class FakeScreenSaverWatcher final : public ScreenSaverWatcher
{
public:
    bool isAvailable() const override { return true; }
    void activate() { notifyActivated(); }
};

// The interface language for the guard's lifetime.
class LanguageGuard
{
public:
    explicit LanguageGuard(L10n::Language language)
        : m_before(L10n::language())
    {
        L10n::setLanguage(language);
    }
    // Nested guards unwind in reverse order, each putting back the language it found.
    ~LanguageGuard() { L10n::setLanguage(m_before); }

private:
    L10n::Language m_before;
};

// The shared store harness, a paste service on fakes, and the panel controller on fake desktop
// pieces.
class PanelFixture : public StoreHarness
{
protected:
    void SetUp() override
    {
        StoreHarness::SetUp();
        // The lambda captures the fixture, not the value, so it reads whatever m_reduceMotion
        // holds when it is called.
        m_motion = std::make_unique<Motion>([this] { return std::optional(m_reduceMotion); });
        // The program's stand-ins for the content services: nothing is fetched or recognised.
        makeStore(ContentServices {});
        m_poster = std::make_unique<FakeKeystrokePoster>(m_clock);
        m_paste = std::make_unique<PasteService>(*m_settings, *m_poster, m_windows, m_pasteboard,
                                                 &m_clock);
        m_windows.setActiveApp(QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor"));
    }

    void TearDown() override
    {
        // The controller was built on the paste service, the store and the settings, so it goes
        // before them.
        m_controller.reset();
        m_session.reset();
        m_paste.reset();
        StoreHarness::TearDown();
    }

    // The pointers lead to fixture members, so the options must not outlive the fixture.
    PanelController::Options options()
    {
        PanelController::Options options;
        options.motion = m_motion.get();
        options.windowSystem = &m_windows;
        options.keyboardGrab = &m_grab;
        options.pointerPressWatcher = &m_presses;
        options.screenSaverWatcher = &m_screenSaver;
        return options;
    }

    void makeController(PanelController::Options options)
    {
        m_controller = std::make_unique<PanelController>(*m_store, *m_paste, *m_settings,
                                                         std::move(options));
        m_controller->session().setEmojiShownWriter(m_emojiWriter);
    }

    // The panel session: the controller's once it is made, else one of the fixture's own for
    // views built without the controller.
    PanelSession &session()
    {
        // A session made before the controller stays alive until TearDown(), but from then on this
        // returns the controller's, so an earlier reference may name a different session.
        if (m_controller)
            return m_controller->session();
        if (!m_session) {
            m_session = std::make_unique<PanelSession>(*m_store, *m_settings);
            m_session->setEmojiShownWriter(m_emojiWriter);
        }
        return *m_session;
    }

    // The writer of the emoji setting of the sessions made so far and of those made later.
    void setEmojiShownWriter(PanelSession::EmojiShownWriter writer)
    {
        m_emojiWriter = std::move(writer);
        // Both checks run, as both sessions can exist at once.
        if (m_controller)
            m_controller->session().setEmojiShownWriter(m_emojiWriter);
        if (m_session)
            m_session->setEmojiShownWriter(m_emojiWriter);
    }

    PanelController &controller()
    {
        // A test that wants other options must call makeController() before anything that comes
        // through here.
        if (!m_controller)
            makeController(options());
        return *m_controller;
    }

    ClipboardItem copy(const QString &text)
    {
        const std::optional<ClipboardItem> item
            = m_store->add(CapturedContent::text(text),
                           AppIdentity { QStringLiteral("gedit"), QStringLiteral("Text") });
        EXPECT_TRUE(item);
        // A failed add marks the test failed but lets it run on with an empty item.
        return item.value_or(ClipboardItem());
    }

    void animationsOff() { m_settings->setInterfaceAnimations(false); }

    // A new category, with the colour when one is given.
    Category category(const QString &name, const QString &colorHex = {})
    {
        std::optional<Category> made = m_store->boards().createCategory(name);
        EXPECT_TRUE(made);
        if (made && !colorHex.isEmpty()) {
            m_store->boards().setCategoryColor(*made, colorHex);
            // Set on the local value too, so the returned category carries the colour.
            made->colorHex = colorHex;
        }
        return made.value_or(Category());
    }

    bool m_reduceMotion = false;
    std::unique_ptr<Motion> m_motion;
    ManualClock m_clock;
    std::unique_ptr<FakeKeystrokePoster> m_poster;
    FakeWindowSystem m_windows;
    std::unique_ptr<PasteService> m_paste;
    FakeKeyboardGrab m_grab;
    FakePointerPressWatcher m_presses;
    FakeScreenSaverWatcher m_screenSaver;
    PanelSession::EmojiShownWriter m_emojiWriter;
    std::unique_ptr<PanelSession> m_session;
    std::unique_ptr<PanelController> m_controller;
};

} // namespace mopsel::test
