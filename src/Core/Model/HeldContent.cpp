// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/HeldContent.h"

#include <algorithm>

#include "Core/Model/ClipboardItem.h"

namespace mopsel::HeldContent {

QByteArrayView head(QByteArrayView utf8)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    qsizetype cut = maxBytes;
    // Back to a lead byte: the head stays valid UTF-8.
    while (cut > 0 && (static_cast<uchar>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.first(cut);
}

void assign(ClipboardItem &item, QByteArrayView utf8)
{
    item.contentIsHead = mayCut(item.type) && utf8.size() > maxBytes;
    item.content = ItemText::fromUtf8(item.contentIsHead ? head(utf8) : utf8);
}

void assign(ClipboardItem &item, QStringView text)
{
    // Three bytes at most per unit: this many units fit whatever they are.
    if (!mayCut(item.type) || text.size() <= maxBytes / 3) {
        item.content = ItemText(text);
        item.contentIsHead = false;
        return;
    }
    // At least one byte per unit: the head lies within the first maxBytes units, which are
    // converted alone (not the whole text), without half of a surrogate pair at their end.
    qsizetype units = std::min(text.size(), maxBytes);
    if (units < text.size() && text.at(units - 1).isHighSurrogate())
        --units;
    const QByteArray start = text.first(units).toUtf8();
    const bool whole = units == text.size() && start.size() <= maxBytes;
    item.content = whole ? ItemText::fromUtf8(start) : ItemText::fromUtf8(head(start));
    item.contentIsHead = !whole;
}

} // namespace mopsel::HeldContent
