// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/QuitConfirmation.h"

#include <QStringList>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "UI/Shared/Alert.h"

namespace mopsel {

// Decides whether the program may quit, and asks the user when no rule settles it. decide() goes
// through the rules and returns the one that applied with its answer; the last rule calls the ask
// input, which by default opens the alert. The text of that alert is put together from the notes
// on waiting copies and unsaved edits.
QuitConfirmation::QuitConfirmation(Inputs inputs)
    : m_inputs(std::move(inputs))
{
    if (!m_inputs.now)
        m_inputs.now = [] { return Clock::now(); };
    // The default captures a copy of the waitingCopies input and not this object, and it counts
    // when the question is asked. Without that input the count is 0 and the alert has no waiting
    // note.
    if (!m_inputs.ask)
        m_inputs.ask = [waiting = m_inputs.waitingCopies](const EditFlow &edit) {
            return askShouldQuit(edit, waiting ? waiting() : 0);
        };
}

// The first rule that fits decides, so the order matters: a system quit is let through before the
// relaunch and update inputs are even called. An empty input skips its rule.
QuitConfirmation::Decision QuitConfirmation::decide(Source source) const
{
    const EditFlow *edit = m_inputs.editFlow ? m_inputs.editFlow() : nullptr;
    if (!edit)
        return { Rule::noStore, true };
    if (source == Source::system)
        return { Rule::systemQuit, true };
    // The comparison is strict: a relaunch started exactly relaunchGrace ago no longer counts, and
    // neither does an input that returns no start time.
    if (m_inputs.relaunchStartedAt) {
        if (const std::optional<Clock::time_point> started = m_inputs.relaunchStartedAt();
            started && m_inputs.now() - *started < relaunchGrace)
            return { Rule::recentRelaunch, true };
    }
    if (m_inputs.isInstallingUpdate && m_inputs.isInstallingUpdate())
        return { Rule::installingUpdate, true };
    return { Rule::asked, m_inputs.ask(*edit) };
}

QuitConfirmation::UnsavedWork QuitConfirmation::unsavedWork(const EditFlow &edit)
{
    // Text counts as unsaved only when an item is being edited, a draft exists and the two differ.
    // Typing a letter and deleting it again leaves nothing unsaved.
    const std::optional<ClipboardItem> &item = edit.editingItem();
    // The rich-text draft is not looked at: the plain draft follows every edit.
    return { .imageEdits = edit.imageEditDirty(),
             .textEdits = item && edit.editingDraft() && *edit.editingDraft() != item->content };
}

// With both kinds of edits the English note reads "Your unsaved image edits and text edits will be
// saved first."; with one kind the joining word drops out, and with none there is no note.
std::optional<QString> QuitConfirmation::unsavedNote(const EditFlow &edit)
{
    const UnsavedWork unsaved = unsavedWork(edit);
    QStringList parts;
    if (unsaved.imageEdits)
        parts.append(L10n::text({ .en = u"image edits", .zh = u"圖片編輯" }));
    if (unsaved.textEdits)
        parts.append(L10n::text({ .en = u"text edits", .zh = u"文字編輯" }));
    if (parts.isEmpty())
        return std::nullopt;
    return L10n::text({ .en = u"Your unsaved ", .zh = u"尚未儲存的" })
        + parts.join(L10n::text({ .en = u" and ", .zh = u"與" }))
        + L10n::text({ .en = u" will be saved first.", .zh = u"會先自動存起來。" });
}

std::optional<QString> QuitConfirmation::waitingNote(qsizetype count)
{
    if (count <= 0)
        return std::nullopt;
    const QString number = QString::number(count);
    // English needs a singular form for exactly 1, while the Chinese sentence below serves every
    // count. A count of 3 gives "3 copies are still waiting to be saved".
    const QString english = count == 1
        ? QStringLiteral("1 copy is still waiting to be saved: quitting keeps it, and it is "
                         "saved the next time Mopsel starts.")
        : QString(number
                  + u" copies are still waiting to be saved: quitting keeps them, and they are "
                    u"saved the next time Mopsel starts.");
    const QString chinese
        = QString(u"還有 " + number
                  + u" 筆複製的內容等著存進資料庫：結束時會先留著，下次啟動 Mopsel 時再存進來。");
    return L10n::text({ .en = english, .zh = chinese });
}

QString QuitConfirmation::informativeText(const EditFlow &edit, qsizetype waitingCopies)
{
    QString text = L10n::text(
        { .en = u"Once it quits, Mopsel stops recording your clipboard, so nothing you copy will "
                u"land in the history. It normally just sits in the system tray, out of your way.",
          .zh = u"結束之後就不再記錄剪貼簿 —— 你複製的東西不會進歷史。Mopsel "
                u"平常待在系統匣，不佔畫面也不搶焦點。" });
    // Each note is put in front of the text so far, so the order on screen is the reverse of the
    // order here: unsaved edits first, then waiting copies, then the general explanation.
    if (const std::optional<QString> note = waitingNote(waitingCopies))
        text = *note + u"\n\n" + text;
    if (const std::optional<QString> note = unsavedNote(edit))
        text = *note + u"\n\n" + text;
    return text;
}

bool QuitConfirmation::askShouldQuit(const EditFlow &edit, qsizetype waitingCopies)
{
    Alert alert(AlertStyle::informational);
    alert.setMessageText(L10n::text({ .en = u"Quit Mopsel?", .zh = u"要結束 Mopsel 嗎？" }));
    alert.setInformativeText(informativeText(edit, waitingCopies));
    // Neither button answers Escape: the alert gives the first the accept role (Return) and the
    // second the action role, which Qt never picks for Escape.
    alert.addButton(L10n::text({ .en = u"Keep Running", .zh = u"繼續在背景執行" }));
    alert.addButton(L10n::text({ .en = u"Quit Mopsel", .zh = u"結束 Mopsel" }));
    // Only the second button quits, so the order of the two addButton() calls above carries the
    // meaning. Any other response keeps the program running, as does Return, which picks the first
    // button.
    return alert.runModalCentered(true) == AlertResponse::secondButton;
}

} // namespace mopsel
