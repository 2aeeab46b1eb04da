// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

struct CardViewState;

// The pure parts of an item card that its painter and its loaders share. GUI thread for the
// language; otherwise pure.
namespace ItemCardView {

// The footer line of a card: characters of a text or rich-text item (grapheme clusters, so CR LF
// is one; a rich text's preview stops at 500), the size line of an image, the host or file name
// of a link, the one path or the number of files of a file item.
QString footerMeta(const ClipboardItem &item);

// A plain note: text or rich text that is neither a colour nor code.
bool hasNoteColor(const ClipboardItem &item, const CardViewState &state);

} // namespace ItemCardView
} // namespace mopsel
