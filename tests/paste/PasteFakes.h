// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "Platform/GlobalHotkeys.h"
#include "Platform/KeystrokePoster.h"
#include "Services/Paste/PasteClock.h"
#include "support/FakeGlobalHotkeys.h"
#include "support/LogCapture.h"
#include "support/ManualSchedule.h"

namespace mopsel::test {

// A clock that moves only when the test says so; scheduled steps run in time order (then in the
// order they were scheduled) as the clock passes them.
class ManualClock final : public PasteClock
{
public:
    std::chrono::milliseconds now() const override { return m_schedule.now(); }

    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override
    {
        m_schedule.schedule(delay, context, std::move(step));
    }

    void advance(std::chrono::milliseconds by) { m_schedule.advanceTo(m_schedule.now() + by); }

    // Moves to an absolute time.
    void advanceTo(std::chrono::milliseconds time) { m_schedule.advanceTo(time); }

    qsizetype pendingSteps() const { return m_schedule.pendingSteps(); }

private:
    ManualSchedule m_schedule;
};

// Records what would have been typed, and when.
class FakeKeystrokePoster final : public KeystrokePoster
{
public:
    struct Post
    {
        PasteChord chord;
        std::chrono::milliseconds at;
    };

    explicit FakeKeystrokePoster(const PasteClock &clock)
        : m_clock(clock)
    {
    }

    bool canPost() override
    {
        ++canPostQueries;
        return available;
    }
    ModifierState heldModifiers() override
    {
        return heldAt ? heldAt(m_clock.now()) : ModifierState {};
    }
    PasteChord pasteChordFor(const ActiveWindow &target) override
    {
        return target.app.identifier == u"kitty" ? PasteChord::controlShift : PasteChord::control;
    }
    bool postPaste(PasteChord chord) override
    {
        posts.push_back({ chord, m_clock.now() });
        if (onPost)
            onPost();
        return true;
    }
    bool isPostingOwnKeystrokes() const override { return false; }

    bool available = true;
    int canPostQueries = 0;
    // The modifiers held at a given time.
    std::function<ModifierState(std::chrono::milliseconds)> heldAt;
    std::function<void()> onPost;
    std::vector<Post> posts;

private:
    const PasteClock &m_clock;
};

} // namespace mopsel::test
