// SPDX-License-Identifier: GPL-3.0-or-later
// Writing items back to the clipboard: the clipboard writer builds and writes the payload; the
// store adds the toast, the bump and the notice to the monitor. A text transform travels with the
// write that asked for it and with no other.
#include "Core/Store/ClipboardStore.h"

#include "Core/Localization/L10n.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardWriter.h"

namespace mopsel {

void ClipboardStore::finishWrite()
{
    Q_EMIT pasteboardWritten();
}

ClipboardStore::WriteStatus ClipboardStore::writeToPasteboard(const ClipboardItem &item,
                                                              WriteOptions options)
{
    const ClipboardWriter::Outcome outcome = m_clipboardWriter->write(
        item, { .plainText = options.plainText, .transform = options.transform });
    if (outcome.notice)
        m_ui->showToast(L10n::text(*outcome.notice));
    if (!outcome.written)
        return outcome.status;
    if (options.bump)
        m_history->bumpToTop(item);
    finishWrite();
    return outcome.status;
}

void ClipboardStore::writeStringToPasteboard(const QString &text)
{
    m_clipboardWriter->writeText(text);
    finishWrite();
}

ClipboardStore::WriteStatus ClipboardStore::writeToPasteboard(const QList<ClipboardItem> &items,
                                                              ListWriteOptions options)
{
    if (items.isEmpty())
        return WriteStatus::nothing;
    if (items.size() == 1)
        return writeToPasteboard(
            items.first(),
            { .plainText = false, .bump = options.bump, .transform = options.transform });

    const ClipboardWriter::Outcome outcome = m_clipboardWriter->write(items, options.transform);
    if (outcome.notice)
        m_ui->showToast(L10n::text(*outcome.notice));
    if (options.bump) {
        for (qsizetype i = items.size() - 1; i >= 0; --i)
            m_history->bumpToTop(items.at(i));
    }
    finishWrite();
    return outcome.status;
}

} // namespace mopsel
