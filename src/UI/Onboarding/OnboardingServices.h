// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QString>
#include <QtGlobal>

namespace mopsel {

class AppSettings;
class LanguageGeneration;
class Motion;

// What the onboarding window uses of the rest of the program, handed over by the composition
// root when the window is first shown. The references must outlive the window; the pointers may
// be null (tests), and what needs them then does nothing.
struct OnboardingServices
{
    AppSettings &settings;
    // Whether the desktop asks for less motion; none: motion is on.
    const Motion *motion = nullptr;
    // Rebuilds the window in the new language after a language row is chosen.
    LanguageGeneration *languageGeneration = nullptr;
    // Whether pasting into other programs works in this session (the stand-in for the
    // Accessibility permission); none answers false.
    std::function<bool()> canPaste {};
    // A Wayland session, where only programs running through XWayland receive the paste.
    bool waylandSession = false;
    // Gives a native window its X11 role (WM_WINDOW_ROLE) before it is mapped; none where the
    // desktop has no such notion.
    std::function<void(quint64 windowId, const QString &role)> setWindowRole {};
    // How often the permission page asks canPaste again while it is shown.
    std::chrono::milliseconds permissionCheckInterval { 1000 };
    // How often the animated background moves on.
    std::chrono::milliseconds backgroundInterval { 50 };
};

} // namespace mopsel
