// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/PanelUIState.h"

#include "Core/Support/Clock.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Tests whether an index is present, not its value: 0 gives "0", and only an empty optional gives
// "nil".
QString describe(std::optional<int> index)
{
    return index ? QString::number(*index) : u"nil"_s;
}

} // namespace

PanelUIState::PanelUIState(QObject *parent)
    : PanelUIState(Clock::system(), parent)
{
}

// The delay's callback clears the toast through the ordinary setter, so the expiry notifies views
// as any other change does. As the last member, the delay is built after the fields its callback
// touches and destroyed before them.
PanelUIState::PanelUIState(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_toastDelay(clock, this, defaultToastDuration, [this] { setToastMessage(std::nullopt); })
{
}

PanelUIState::~PanelUIState() = default;

void PanelUIState::bumpLinkPreviewTick()
{
    // Incremented before the signal, so that a slot reading the tick already sees the grown value.
    ++m_linkPreviewTick;
    Q_EMIT linkPreviewTickChanged();
}

void PanelUIState::bumpClockTick()
{
    ++m_clockTick;
    Q_EMIT clockTickChanged();
}

void PanelUIState::bumpFileCheckTick()
{
    ++m_fileCheckTick;
    Q_EMIT fileCheckTickChanged();
}

void PanelUIState::setSearchBarExpanded(bool expanded)
{
    // The early return also ends the round trip when a slot writes the same value back.
    if (m_searchBarExpanded == expanded)
        return;
    m_searchBarExpanded = expanded;
    Q_EMIT searchBarExpandedChanged();
}

void PanelUIState::setEmojiPopoverShown(bool shown)
{
    if (m_emojiPopoverShown == shown)
        return;
    m_emojiPopoverShown = shown;
    Q_EMIT emojiPopoverShownChanged();
}

void PanelUIState::setFocusRequestID(const QUuid &id)
{
    if (m_focusRequestID == id)
        return;
    m_focusRequestID = id;
    Q_EMIT focusRequestIDChanged();
}

void PanelUIState::setQuickPasteBadgesVisible(bool visible)
{
    if (m_quickPasteBadgesVisible == visible)
        return;
    m_quickPasteBadgesVisible = visible;
    Q_EMIT quickPasteBadgesVisibleChanged();
}

void PanelUIState::setDropIndicatorIndex(std::optional<int> index)
{
    if (m_dropIndicatorIndex == index)
        return;
    // Kept because the field is overwritten before the log line is written, which needs both ends
    // of the move.
    const std::optional<int> old = m_dropIndicatorIndex;
    m_dropIndicatorIndex = index;
    Q_EMIT dropIndicatorIndexChanged();
    qCDebug(lcUi).noquote() << u"dropIndicator "_s + describe(old) + u" → "_s + describe(index);
}

void PanelUIState::setTargetedTabKey(const std::optional<QString> &key)
{
    if (m_targetedTabKey == key)
        return;
    m_targetedTabKey = key;
    Q_EMIT targetedTabKeyChanged();
}

void PanelUIState::setPreviewItem(const std::optional<ClipboardItem> &item)
{
    if (m_previewItem != item) {
        m_previewItem = item;
        Q_EMIT previewItemChanged();
    }
    // Outside the comparison: setting the same item again skips previewItemChanged() but still
    // reports the overlay state.
    Q_EMIT overlayStateChanged();
}

void PanelUIState::setCategoryPrompt(const std::optional<CategoryPrompt> &prompt)
{
    // A dialog request has no meaningful equality: asking again for the same dialog is a new
    // request, so every assignment notifies.
    m_categoryPrompt = prompt;
    Q_EMIT categoryPromptChanged();
    Q_EMIT overlayStateChanged();
}

void PanelUIState::setArrangeMode(bool on)
{
    // The new value is stored before any signal, so a slot that sets the same mode again stops
    // here.
    if (m_arrangeMode == on)
        return;
    m_arrangeMode = on;
    if (on) {
        setSearchBarExpanded(false);
        Q_EMIT enteredArrangeMode();
    }
    Q_EMIT arrangeModeChanged(on);
}

void PanelUIState::setPasteTargetAppName(const std::optional<QString> &name)
{
    if (m_pasteTargetAppName == name)
        return;
    m_pasteTargetAppName = name;
    Q_EMIT pasteTargetAppNameChanged();
}

void PanelUIState::setToastMessage(const std::optional<QString> &message)
{
    if (m_toastMessage == message)
        return;
    m_toastMessage = message;
    Q_EMIT toastMessageChanged();
}

void PanelUIState::showToast(const QString &message)
{
    // Repeating the text on screen emits nothing, yet the delay below still restarts: the same
    // message shown at 0 ms and 1500 ms leaves at 3700 ms with the default duration.
    setToastMessage(message);
    m_toastDelay.start();
}

void PanelUIState::setToastDuration(std::chrono::milliseconds duration)
{
    m_toastDelay.setInterval(duration);
}

void PanelUIState::requestFocus()
{
    setSearchBarExpanded(true);
    // A fresh id differs from the last one, so the setter's equality check lets the request
    // through even when the search bar was already open.
    setFocusRequestID(QUuid::createUuid());
}

bool PanelUIState::reportDragEnded(DragEnd end)
{
    // Once drop targeting has been seen, no drag counts as dead any more, and the next report
    // clears a streak left at 1.
    const bool dead = !end.dropped && end.inPanel && !m_dropTargetingSeen;
    if (!dead) {
        m_deadDragStreak = 0;
        return false;
    }
    ++m_deadDragStreak;
    if (m_deadDragStreak < 2)
        return false;
    // Starting over means each rebuild takes two dead drags of its own: four in a row answer
    // false, true, false, true. It is reset before the signal, so slots read a streak of 0.
    m_deadDragStreak = 0;
    ++m_dropRebuildTick;
    Q_EMIT dropRebuildTickChanged();
    return true;
}

} // namespace mopsel
