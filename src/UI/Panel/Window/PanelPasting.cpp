// SPDX-License-Identifier: GPL-3.0-or-later
// Pasting from the panel: cards go through the paste service into the window that was active
// when the panel opened; an emoji is pasted while the panel stays open.
#include "UI/Panel/Window/PanelController.h"

#include <QTimer>

#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Platform/KeyboardGrab.h"
#include "Services/Paste/PasteService.h"

namespace mopsel {

namespace {

// Only the first nine shown cards have a quick-paste key.
constexpr int quickPasteCount = 9;

} // namespace

void PanelController::paste(const QList<ClipboardItem> &items, bool plainText,
                            TextTransform transform)
{
    if (items.isEmpty())
        return;
    // A text that cannot be read is refused where the user still sees the message; the texts
    // themselves are read as each is written (a long one away from the interface).
    if (!m_store.wholeTexts().canRead(items)) {
        m_store.tellUnreadable(ClipboardStore::TextUse::copy);
        return;
    }
    const std::optional<ActiveWindow> target = m_previousApp;
    // Hiding hands the keyboard back (the grab released, or the focus returned to the target).
    hide();
    m_pasteService.paste(
        items, target, plainText, [self = QPointer(this)] { return self && self->holdsKeyboard(); },
        std::move(transform));
}

void PanelController::pasteSelected(bool plainText)
{
    const QList<ClipboardItem> selected = m_store.selection().selectedItems();
    qCInfo(lcPaste, "paste of the selected card(s): %d", int(selected.size()));
    paste(selected, plainText);
}

void PanelController::quickPaste(int number, bool plainText)
{
    const int index = number - 1;
    if (index < 0 || index >= quickPasteCount)
        return;
    const FilteredItems shown = m_store.search().filtered();
    if (index >= shown.size())
        return;
    paste({ shown.at(index) }, plainText);
}

void PanelController::pasteEmoji(const QString &emoji)
{
    // Written outside the history; the write's notice keeps the monitor from capturing it.
    m_store.writeStringToPasteboard(emoji);
    if (!m_settings.pasteToClipboardOnly() && m_pasteService.promptAccessibilityOnce()
        && m_previousApp) {
        QTimer::singleShot(emojiPasteDelay, this, [this] { sendEmojiPaste(); });
        return;
    }
    qCInfo(lcPaste, "emoji copied: no paste follows");
    if (m_settings.soundEffects())
        m_store.playSound(ClipboardStore::copySound);
}

void PanelController::sendEmojiPaste()
{
    const std::optional<ActiveWindow> target = m_previousApp;
    const bool wasHolding = m_visible && m_keyboardForm != KeyboardForm::none;
    const bool focusForm = m_keyboardForm == KeyboardForm::focus;
    // The keystroke must reach the target, not the panel: the grab is lent to it, or the focus
    // given back to it, until the target has fetched the emoji.
    if (wasHolding) {
        m_emojiPasting = true;
        releaseKeyboard();
    }
    const auto send = [this, target] {
        const bool sent = target && m_pasteService.sendCmdV(target);
        if (m_settings.soundEffects())
            m_store.playSound(sent ? PasteService::pasteSound : ClipboardStore::copySound);
        if (!sent) {
            qCInfo(lcPaste, "emoji only copied: the remembered window is no longer active");
            endEmojiPaste();
            return;
        }
        QTimer::singleShot(emojiRegrabLimit, this, [this] { endEmojiPaste(); });
    };
    if (focusForm)
        // The window manager activates the target asynchronously.
        QTimer::singleShot(PasteService::sendWindowDelay, this, send);
    else
        send();
}

void PanelController::clipboardContentRead()
{
    endEmojiPaste();
}

void PanelController::endEmojiPaste()
{
    if (!m_emojiPasting)
        return;
    m_emojiPasting = false;
    if (m_visible)
        acquireKeyboard(0);
}

} // namespace mopsel
