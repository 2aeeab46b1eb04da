// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>

namespace mopsel {

class EditFlow;

// Decides whether a quit request goes ahead at once or asks first, and asks. The rules, first
// match wins: no store (the database never opened), a system quit (SIGTERM, the session ending),
// a relaunch started less than 3 s ago, an update that began installing less than 60 s ago:
// quit now. Otherwise one alert whose default answer is "Keep Running", naming unsaved editor
// work that the quit would save first and copies that wait for the database, which it keeps for
// the next start. Keeps no state between requests. GUI thread only.
class QuitConfirmation final
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Source {
        user, // the menus, Ctrl+Q, the program itself
        system, // SIGTERM, SIGHUP, SIGINT or the session manager
    };

    enum class Rule {
        noStore,
        systemQuit,
        recentRelaunch,
        installingUpdate,
        asked,
    };

    struct Decision
    {
        Rule rule = Rule::asked;
        bool terminate = false;
        bool operator==(const Decision &) const = default;
    };

    struct Inputs
    {
        // The store's edit flow; none until the store exists (and then quitting never asks).
        std::function<const EditFlow *()> editFlow {};
        std::function<std::optional<Clock::time_point>()> relaunchStartedAt {};
        std::function<bool()> isInstallingUpdate {};
        // Defaults to the steady clock.
        std::function<Clock::time_point()> now {};
        // Shows the question; true when the user chose to quit. Defaults to askShouldQuit().
        std::function<bool(const EditFlow &edit)> ask {};
        // The copies waiting for the database, which the quit keeps for the next start.
        std::function<qsizetype()> waitingCopies {};
    };

    static constexpr std::chrono::milliseconds relaunchGrace { 3000 };

    explicit QuitConfirmation(Inputs inputs);

    Decision decide(Source source) const;

    // The quit alert: "Keep Running" answers Return; Escape answers neither button.
    static bool askShouldQuit(const EditFlow &edit, qsizetype waitingCopies = 0);
    // The alert's informative text: the unsaved-work note and the waiting-copies note, each
    // with a blank line, when there are any, then the base text.
    static QString informativeText(const EditFlow &edit, qsizetype waitingCopies = 0);
    // "Your unsaved image edits and text edits will be saved first." or none.
    static std::optional<QString> unsavedNote(const EditFlow &edit);
    // That `count` copies wait for the database and are kept for the next start, or none.
    static std::optional<QString> waitingNote(qsizetype count);

    // What the editors hold unsaved (their drafts as last brought up to date).
    struct UnsavedWork
    {
        bool imageEdits = false;
        bool textEdits = false;
        bool any() const { return imageEdits || textEdits; }
    };
    static UnsavedWork unsavedWork(const EditFlow &edit);

private:
    Inputs m_inputs;
};

} // namespace mopsel
