// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewClipboard.h"

#include <QString>

#include "Platform/Pasteboard.h"

namespace mopsel {

// Passes each text to the pasteboard as a plain-text payload; holds a reference, so the pasteboard
// must outlive it.
PreviewClipboard::PreviewClipboard(Pasteboard &pasteboard) : m_pasteboard(pasteboard) { }

void PreviewClipboard::writeText(const QString &text)
{
    m_pasteboard.writeAsCopy(PasteboardPayload::plainText(text));
}

} // namespace mopsel
