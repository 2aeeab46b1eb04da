// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/HeldContent.h"

#include "Core/Model/ClipboardItem.h"

namespace mopsel::HeldContent {

namespace {

// Decides how much of an item's texts stays in memory. Both assign() overloads branch on
// item.type, so the type must be set before they are called, and both end in holdNothing() for the
// types held empty.
void holdNothing(ClipboardItem &item, bool stored)
{
    item.content = {};
    item.preview = {};
    item.contentIsHead = stored;
}

} // namespace

QByteArrayView head(QByteArrayView utf8, qsizetype bound)
{
    if (utf8.size() <= bound)
        return utf8;
    // The byte at the cut is the first one left out. With "aé" (3 bytes) and a bound of 2 it is
    // 0xA9, a continuation byte, so the cut moves to 1 and "a" remains.
    qsizetype cut = bound;
    // Back to a lead byte: the head stays valid UTF-8.
    while (cut > 0 && (static_cast<uchar>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.first(cut);
}

void assign(ClipboardItem &item, QByteArrayView content, QByteArrayView preview)
{
    if (!isHeldEmpty(item.type)) {
        item.contentIsHead = false;
        item.content = ItemText::fromUtf8(content);
        // Equal texts share one block instead of taking two.
        item.preview = preview == content ? item.content : ItemText::fromUtf8(preview);
        return;
    }
    holdNothing(item, !content.isEmpty() || !preview.isEmpty());
}

void assign(ClipboardItem &item, QStringView content, QStringView preview)
{
    if (!isHeldEmpty(item.type)) {
        item.contentIsHead = false;
        item.content = ItemText(content);
        item.preview = preview == content ? item.content : ItemText(preview);
        return;
    }
    holdNothing(item, !content.isEmpty() || !preview.isEmpty());
}

} // namespace mopsel::HeldContent
