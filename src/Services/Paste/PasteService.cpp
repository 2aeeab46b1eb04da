// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Paste/PasteService.h"

#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QWindow>

#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"
#include "Platform/Pasteboard.h"
#include "Services/Paste/PasteClock.h"

namespace mopsel {

using namespace std::chrono_literals;

// One paste in flight. Every delayed step holds it and checks its token on arrival.
struct PasteService::Run
{
    // Copy of the service's token taken when the paste begins. Renewing the service's token makes
    // this run stale without touching it.
    QUuid token;
    QList<ClipboardItem> items;
    ActiveWindow target;
    bool plainText = false;
    TextTransform transform;
    PanelHoldsKey panelHoldsKey;
    // Set when the first delay has passed, not when the paste is asked for, so sendWindowLimit
    // doesn't include sendWindowDelay.
    std::chrono::milliseconds since { 0 };
    // While the chain waits for the target to read item `next - 1`.
    qsizetype next = -1;
    // The chain goes on when both flags are set; whichever event comes second, the read or the end
    // of the item delay, calls goOn.
    bool readSeen = false;
    bool floorPassed = false;
};

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString windowText(const std::optional<ActiveWindow> &window)
{
    if (!window)
        return QStringLiteral("none");
    return QString::number(window->windowId) + u" (" + window->app.identifier + u')';
}

} // namespace

// With no clock given, m_clock refers to the object m_ownClock holds, so m_ownClock must stay
// declared before m_clock in the class.
PasteService::PasteService(const AppSettings &settings, KeystrokePoster &poster,
                           WindowSystem &windows, Pasteboard &pasteboard, PasteClock *clock,
                           QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_poster(poster)
    , m_windows(windows)
    , m_pasteboard(pasteboard)
    , m_ownClock(clock ? nullptr : std::make_unique<SystemPasteClock>())
    , m_clock(clock ? *clock : *m_ownClock)
    , m_pasteToken(QUuid::createUuid())
{
}

// Defaulted here because the header only forward-declares PasteClock, and destroying m_ownClock
// needs the complete type.
PasteService::~PasteService() = default;

// Timers already scheduled are not cancelled: they still fire, find that their run's token no
// longer matches and return. Dropping m_awaitingRead also lets go of the run that was waiting for
// a read.
void PasteService::renewPasteToken()
{
    m_pasteToken = QUuid::createUuid();
    m_awaitingRead.reset();
}

bool PasteService::isCurrent(const Run &run) const
{
    return run.token == m_pasteToken;
}

void PasteService::paste(const QList<ClipboardItem> &items,
                         const std::optional<ActiveWindow> &target, bool plainText,
                         PanelHoldsKey panelHoldsKey, TextTransform transform)
{
    // Returns before the token is renewed, so an empty request leaves a pending paste running.
    if (items.isEmpty())
        return;
    renewPasteToken();
    const bool effectivePlainText = plainText || m_settings.alwaysPlainText();

    // Without keystrokes nothing would consume one item before the next replaced it, so this path
    // and the two fallbacks below write just the first item.
    if (m_settings.pasteToClipboardOnly()) {
        write(items.first(), effectivePlainText, transform);
        if (m_settings.soundEffects())
            playSound();
        return;
    }
    if (!promptAccessibilityOnce()) {
        write(items.first(), effectivePlainText, transform);
        qCWarning(lcPaste) << "no accessibility permission, item copied to pasteboard only";
        return;
    }
    // Without a remembered window any keystroke would land in whatever happens to be in front.
    if (!target) {
        write(items.first(), effectivePlainText, transform);
        qCWarning(lcPaste) << "no target window to paste into, item copied to pasteboard only";
        return;
    }

    // Activation is only requested here; awaitSendWindow checks later whether the window really
    // became active.
    m_windows.activate(*target);
    auto run = std::make_shared<Run>();
    run->token = m_pasteToken;
    run->items = items;
    run->target = *target;
    run->plainText = effectivePlainText;
    run->transform = std::move(transform);
    run->panelHoldsKey = std::move(panelHoldsKey);
    // The lambda shares ownership of the run, which keeps it alive between steps although the
    // service holds it only while waiting for a read.
    m_clock.schedule(sendWindowDelay, this, [this, run] {
        run->since = m_clock.now();
        awaitSendWindow(run);
    });
}

// Polls until the panel has released the keyboard, no stray modifier is held and the target is
// active, then starts with the first item. Each poll reads all three conditions afresh, since any
// of them can change between two checks.
void PasteService::awaitSendWindow(const std::shared_ptr<Run> &run)
{
    if (!isCurrent(*run))
        return;
    const std::chrono::milliseconds elapsed = m_clock.now() - run->since;
    const bool panelKey
        = run->panelHoldsKey ? run->panelHoldsKey() : QGuiApplication::focusWindow() != nullptr;
    const ModifierState held = m_poster.heldModifiers();
    // Shift, Alt and Super change what Ctrl+V means; a held Ctrl does not.
    const bool strayMods = held.shift || held.alt || held.super;
    const bool targetActive = isActive(run->target);

    // At an elapsed time of 580 ms a blocked run is scheduled once more; at 600 ms the comparison
    // fails and the code below decides with whatever state it finds.
    if ((panelKey || strayMods || !targetActive) && elapsed < sendWindowLimit) {
        m_clock.schedule(sendWindowInterval, this, [this, run] { awaitSendWindow(run); });
        return;
    }
    // The time limit treats the conditions differently: an inactive target ends the paste with the
    // item on the clipboard, as the keystroke would reach another window, while a held key or
    // panel focus only logs a warning.
    if (!targetActive) {
        write(run->items.first(), run->plainText, run->transform);
        qCWarning(lcPaste).noquote() << u"target window " + windowText(run->target)
                + u" not active after " + QString::number(elapsed.count()) + u"ms (active="
                + windowText(m_windows.activeWindow())
                + u") - item copied to pasteboard only, no keystroke";
        return;
    }
    if (panelKey || strayMods) {
        qCWarning(lcPaste).noquote() << u"still not clear to send after "
                + QString::number(elapsed.count()) + u"ms (panelKey=" + boolText(panelKey)
                + u" strayMods=" + boolText(strayMods) + u") - pasting anyway";
    } else if (elapsed > waitLogThreshold) {
        qCInfo(lcPaste).noquote() << u"waited extra " + QString::number(elapsed.count())
                + u"ms for panel to release key window";
    }
    pasteNext(run, 0, 0ms);
}

// Even a zero delay goes through the clock, so the next item is never sent from inside the
// writer's callback or the read notification that led here.
void PasteService::pasteNext(const std::shared_ptr<Run> &run, qsizetype index,
                             std::chrono::milliseconds delay)
{
    if (index >= run->items.size())
        return;
    m_clock.schedule(delay, this, [this, run, index] {
        if (isCurrent(*run))
            sendItem(run, index);
    });
}

// The writer may answer after this service is gone, hence the QPointer; sendWritten checks the
// token again because a newer paste may have begun during the write.
void PasteService::sendItem(const std::shared_ptr<Run> &run, qsizetype index)
{
    // The keystroke follows once the item is on the clipboard: a long text is read first.
    write(run->items.at(index), run->plainText, run->transform,
          [self = QPointer(this), run, index](bool asItself) {
              if (self)
                  self->sendWritten(run, index, asItself);
          });
}

void PasteService::sendWritten(const std::shared_ptr<Run> &run, qsizetype index, bool asItself)
{
    if (!isCurrent(*run))
        return;
    if (!asItself) {
        qCWarning(lcPaste).noquote() << u"item " + QString::number(index + 1) + u" of "
                + QString::number(run->items.size())
                + u" could not be written as itself; paste stopped before its keystroke";
        return;
    }
    // The item is already written at this point, so a refused keystroke leaves it on the
    // clipboard, and the remaining items are never written.
    if (!sendCmdV(run->target)) {
        qCWarning(lcPaste).noquote() << u"paste stopped at item " + QString::number(index + 1)
                + u" of " + QString::number(run->items.size()) + u"; it stays on the pasteboard";
        return;
    }
    // Played after the first successful keystroke only, so a paste of five items sounds once.
    if (index == 0 && m_settings.soundEffects())
        playSound();
    // The last item starts no wait, since nothing follows that could replace it.
    if (index + 1 < run->items.size())
        awaitRead(run, index + 1);
}

// The next item may replace the current one only once the target has fetched it: a program that
// reads late would otherwise paste the next item in its place. The item delay stays the floor,
// and a target that never reads holds the chain for at most the read limit.
void PasteService::awaitRead(const std::shared_ptr<Run> &run, qsizetype next)
{
    // Identifies this wait for both timers below. With an item delay of 250 ms, a read at 100 ms
    // is remembered and the chain goes on at 250 ms; a read at 400 ms goes on at once. The 2000 ms
    // timer then finds a different `next` and does nothing.
    run->next = next;
    run->readSeen = false;
    run->floorPassed = false;
    // Set only after the keystroke was posted, so a read that arrives earlier, during the write,
    // doesn't count for this item.
    m_awaitingRead = run;
    m_clock.schedule(itemDelay, this, [this, run, next] {
        if (!isCurrent(*run) || run->next != next)
            return;
        run->floorPassed = true;
        if (run->readSeen)
            goOn(run, next);
    });
    m_clock.schedule(clipboardReadLimit, this, [this, run, next] {
        if (!isCurrent(*run) || run->next != next)
            return;
        qCInfo(lcPaste).noquote() << u"no pasteboard read within "
                + QString::number(clipboardReadLimit.count()) + u"ms, going on with item "
                + QString::number(next + 1);
        goOn(run, next);
    });
}

void PasteService::clipboardContentRead()
{
    // A copy, not a reference to the member: goOn resets m_awaitingRead and still needs the run
    // afterwards.
    const std::shared_ptr<Run> run = m_awaitingRead;
    if (!run || !isCurrent(*run) || run->next < 0)
        return;
    run->readSeen = true;
    if (run->floorPassed)
        goOn(run, run->next);
}

void PasteService::goOn(const std::shared_ptr<Run> &run, qsizetype next)
{
    // Disarms the timer of this wait that has not fired yet, so one wait can't send the next item
    // twice.
    run->next = -1;
    if (m_awaitingRead == run)
        m_awaitingRead.reset();
    pasteNext(run, next, 0ms);
}

// Compares window ids, so another window of the same program doesn't count as the target.
bool PasteService::isActive(const ActiveWindow &target)
{
    const std::optional<ActiveWindow> active = m_windows.activeWindow();
    return active && active->windowId == target.windowId;
}

bool PasteService::sendCmdV(const std::optional<ActiveWindow> &target)
{
    if (!m_poster.canPost())
        return false;
    // Checked again right before posting, because the focus can move while an item is written or
    // the chain waits for a read.
    if (target && !isActive(*target)) {
        qCWarning(lcPaste).noquote() << u"sendCmdV refused: target " + windowText(target)
                + u" is not the active window (" + windowText(m_windows.activeWindow()) + u')';
        return false;
    }
    const PasteChord chord = target ? m_poster.pasteChordFor(*target) : PasteChord::control;
    // Used for the log line only; it has no part in choosing the chord or the route.
    const std::optional<AppIdentity> front = m_windows.frontmostApp();
    // Told by the formats alone: reading the text would decode all of a huge one.
    const QStringList types = m_pasteboard.types();
    const bool offersText = types.contains(PasteboardType::PlainTextUtf8)
        || types.contains(PasteboardType::PlainText);
    const QString frontName = front && !front->name.isEmpty() ? front->name : QStringLiteral("?");
    qCInfo(lcPaste).noquote() << u"sendCmdV route="
            + (target ? QStringLiteral("window") : QStringLiteral("focus")) + u" chord="
            + (chord == PasteChord::controlShift ? QStringLiteral("ctrl+shift+v")
                                                 : QStringLiteral("ctrl+v"))
            + u" appKey=" + boolText(QGuiApplication::focusWindow() != nullptr) + u" hwMods="
            + modifierDescription(m_poster.heldModifiers()) + u" pbChange="
            + QString::number(m_pasteboard.changeCount()) + u" pbString=" + boolText(offersText)
            + u" front=" + frontName;
    return m_poster.postPaste(chord);
}

bool PasteService::promptAccessibilityOnce()
{
    if (m_poster.canPost())
        return true;
    if (m_didPromptAccessibility)
        return false;
    // Set before the prompt runs, so a call made while the prompt is open returns false instead of
    // prompting again.
    m_didPromptAccessibility = true;
    if (m_prompt)
        m_prompt();
    else
        Logging::notice(lcPaste,
                        QStringLiteral("keystrokes cannot be posted in this session (no X11 "
                                       "XTEST); pasting only writes the clipboard"));
    // Asked afresh, as the answer may have changed while the prompt ran.
    return m_poster.canPost();
}

QString PasteService::modifierDescription(const ModifierState &modifiers)
{
    QStringList names;
    if (modifiers.shift)
        names.append(QStringLiteral("shift"));
    if (modifiers.alt)
        names.append(QStringLiteral("alt"));
    if (modifiers.super)
        names.append(QStringLiteral("super"));
    if (modifiers.control)
        names.append(QStringLiteral("ctrl"));
    return names.isEmpty() ? QStringLiteral("none") : names.join(u'+');
}

void PasteService::write(const ClipboardItem &item, bool plainText, const TextTransform &transform,
                         WriteDone done)
{
    // Reports failure instead of staying silent, so sendWritten stops the chain before a keystroke
    // could paste older clipboard content.
    if (!m_writer) {
        qCWarning(lcPaste) << "no pasteboard writer installed; nothing written";
        if (done)
            done(false);
        return;
    }
    // An absent callback becomes an empty function, so the writer can call `done` without testing
    // it.
    m_writer(item, plainText, transform, done ? std::move(done) : WriteDone([](bool) {}));
}

void PasteService::playSound()
{
    if (m_soundPlayer)
        m_soundPlayer(pasteSound);
}

} // namespace mopsel
