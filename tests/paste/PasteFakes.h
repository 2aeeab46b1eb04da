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
#include "support/FakeGlobalHotkeys.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

namespace mopsel::test {

// Records what would have been typed, and when.
class FakeKeystrokePoster final : public KeystrokePoster
{
public:
    // One entry for each postPaste() call, with the chord sent and the clock's time at that
    // moment.
    struct Post
    {
        PasteChord chord;
        std::chrono::milliseconds at;
    };

    // The clock is kept by reference, so it must outlive the poster.
    explicit FakeKeystrokePoster(const Clock &clock)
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
        // Asked afresh on each call with the current time, so a test can script a release, say at
        // 275ms. With heldAt unset, no modifier is held.
        return heldAt ? heldAt(m_clock.now()) : ModifierState {};
    }
    PasteChord pasteChordFor(const ActiveWindow &target) override
    {
        // The identifier "kitty" stands for terminals here; all other targets get plain control.
        return target.app.identifier == u"kitty" ? PasteChord::controlShift : PasteChord::control;
    }
    bool postPaste(PasteChord chord) override
    {
        posts.push_back({ chord, m_clock.now() });
        // Runs after the entry is stored, so the callback already finds this keystroke in posts.
        if (onPost)
            onPost();
        return true;
    }
    bool isPostingOwnKeystrokes() const override { return false; }

    // Set to false to play a desktop that takes no keystrokes.
    bool available = true;
    int canPostQueries = 0;
    // The modifiers held at a given time.
    std::function<ModifierState(std::chrono::milliseconds)> heldAt;
    std::function<void()> onPost;
    std::vector<Post> posts;

private:
    const Clock &m_clock;
};

} // namespace mopsel::test
