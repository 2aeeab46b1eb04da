// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "Core/Model/ClipboardItem.h"
#include "Platform/KeystrokePoster.h"
#include "Platform/WindowSystem.h"

namespace mopsel {

class AppSettings;
class PasteClock;
class Pasteboard;

// Puts chosen items into the window that was in front before the panel opened: each item is
// written to the clipboard through the clipboard store, then the paste keystroke is posted.
// Before the first keystroke it re-activates that window and waits until the panel has let go
// of the keyboard and no stray modifier is held, for a bounded time. It also answers whether
// keystrokes can be posted at all (the stand-in for the accessibility permission).
//
// Two guards keep clipboard content out of the wrong place: a keystroke is posted only while the
// remembered window is the active one, and with several items the next is written only after
// the target has read the current one from the clipboard (or after a time limit), so that a
// slow program cannot paste one item twice and lose another.
//
// Created once by the composition root and shared by the panel controller and the paste-stack
// controller. GUI thread only.
class PasteService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteService)

public:
    // Changes the own text of every item of one paste (paste as Traditional or Simplified
    // Chinese); empty: none.
    using TextTransform = std::function<QString(const QString &)>;
    // Told whether the item went out as itself: at once, or once a long text was read away from
    // the GUI thread and written.
    using WriteDone = std::function<void(bool asItself)>;
    // The clipboard store's write of one item: the forms of its type (plain text only when
    // asked, its text through the paste's transform), moved to the top of the history, the
    // monitor re-synchronised. Tells `done` whether the item went out as itself; when it did not
    // (a missing attachment, a text that could not be read, nothing written), no keystroke
    // follows, since it would paste something else.
    using PasteboardWriter = std::function<void(const mopsel::ClipboardItem &item, bool plainText,
                                                const TextTransform &transform, WriteDone done)>;
    // Plays one of the program's sounds by name.
    using SoundPlayer = std::function<void(const QString &name)>;
    // Whether the panel window still holds the keyboard.
    using PanelHoldsKey = std::function<bool()>;

    static constexpr std::chrono::milliseconds sendWindowDelay { 150 };
    static constexpr std::chrono::milliseconds sendWindowInterval { 20 };
    static constexpr std::chrono::milliseconds sendWindowLimit { 600 };
    static constexpr std::chrono::milliseconds waitLogThreshold { 1 };
    // The least time between two items of one paste.
    static constexpr std::chrono::milliseconds itemDelay { 250 };
    // How long the next item waits for the target to read the current one.
    static constexpr std::chrono::milliseconds clipboardReadLimit { 2000 };
    static inline const QString pasteSound = QStringLiteral("mopsel-paste");

    // `clock` defaults to the event loop's timers; tests give a manual one. Every reference must
    // outlive the service.
    PasteService(const AppSettings &settings, KeystrokePoster &poster, WindowSystem &windows,
                 Pasteboard &pasteboard, PasteClock *clock = nullptr, QObject *parent = nullptr);
    ~PasteService() override;

    void setPasteboardWriter(PasteboardWriter writer) { m_writer = std::move(writer); }
    void setSoundPlayer(SoundPlayer player) { m_soundPlayer = std::move(player); }
    // Shown the first time in a run that keystrokes are found impossible: explains that pasting
    // only writes the clipboard in this session. Without one, a notice is logged.
    void setAccessibilityPrompt(std::function<void()> prompt) { m_prompt = std::move(prompt); }

    // The paste that may still act; every delayed step of an older paste does nothing.
    QUuid pasteToken() const { return m_pasteToken; }
    // Called when the panel is shown: whatever paste is still pending stops.
    void renewPasteToken();

    // Pastes `items` in order into `target` (the window that was active when the panel was
    // shown). `plainText` is the user's wish for plain text; `panelHoldsKey` answers whether the
    // panel still has the keyboard (absent: whether any window of the program has it).
    // `transform` goes with every write of this paste and no other. An empty list does nothing.
    void paste(const QList<ClipboardItem> &items, const std::optional<ActiveWindow> &target,
               bool plainText, PanelHoldsKey panelHoldsKey = {}, TextTransform transform = {});

    // Whether keystrokes can be posted; the first time in the run that they cannot, the prompt
    // runs.
    bool promptAccessibilityOnce();

    // Posts one paste keystroke. With a target, only while that window is active, in the chord
    // its program pastes with; without one, Ctrl+V to whatever has the focus. False when nothing
    // was posted.
    bool sendCmdV(const std::optional<ActiveWindow> &target);

    // The held modifiers for the log: "shift", "alt", "super" and "ctrl", in this order, joined
    // with "+"; "none" when none is held.
    static QString modifierDescription(const ModifierState &modifiers);

    // Another program read what the program put on the clipboard (wired to the pasteboard's
    // own-content-requested handler).
    void clipboardContentRead();

private:
    struct Run;

    void awaitSendWindow(const std::shared_ptr<Run> &run);
    void pasteNext(const std::shared_ptr<Run> &run, qsizetype index,
                   std::chrono::milliseconds delay);
    void sendItem(const std::shared_ptr<Run> &run, qsizetype index);
    void sendWritten(const std::shared_ptr<Run> &run, qsizetype index, bool asItself);
    void awaitRead(const std::shared_ptr<Run> &run, qsizetype next);
    void goOn(const std::shared_ptr<Run> &run, qsizetype next);
    void write(const ClipboardItem &item, bool plainText, const TextTransform &transform,
               WriteDone done = {});
    void playSound();
    bool isActive(const ActiveWindow &target);
    bool isCurrent(const Run &run) const;

    const AppSettings &m_settings;
    KeystrokePoster &m_poster;
    WindowSystem &m_windows;
    Pasteboard &m_pasteboard;
    std::unique_ptr<PasteClock> m_ownClock;
    PasteClock &m_clock;
    QUuid m_pasteToken;
    bool m_didPromptAccessibility = false;
    std::shared_ptr<Run> m_awaitingRead;
    PasteboardWriter m_writer;
    SoundPlayer m_soundPlayer;
    std::function<void()> m_prompt;
};

} // namespace mopsel
