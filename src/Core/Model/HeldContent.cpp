// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/HeldContent.h"

#include <algorithm>

#include "Core/Model/ClipboardItem.h"

namespace mopsel::HeldContent {

namespace {

// The UTF-8 of the first units of `text`: all of it, or more than maxBytes bytes of its start
// (at least one byte per unit), without converting the rest of a huge text.
QByteArray startOf(QStringView text)
{
    qsizetype units = std::min(text.size(), maxBytes + 2);
    if (units < text.size() && text.at(units - 1).isHighSurrogate())
        --units;
    return text.first(units).toUtf8();
}

} // namespace

QByteArrayView head(QByteArrayView utf8, qsizetype bound)
{
    if (utf8.size() <= bound)
        return utf8;
    qsizetype cut = bound;
    // Back to a lead byte: the head stays valid UTF-8.
    while (cut > 0 && (static_cast<uchar>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.first(cut);
}

void assign(ClipboardItem &item, QByteArrayView content, QByteArrayView preview)
{
    if (!mayCut(item.type)) {
        item.contentIsHead = false;
        item.content = ItemText::fromUtf8(content);
        item.preview = preview == content ? item.content : ItemText::fromUtf8(preview);
        return;
    }
    const QByteArrayView heldPreview = head(preview);
    item.preview = ItemText::fromUtf8(heldPreview);
    item.contentIsHead = content.size() > maxBytes;
    if (item.contentIsHead ? !heldPreview.isEmpty() && content.startsWith(heldPreview)
                           : content == heldPreview)
        item.content = item.preview;
    else
        item.content = ItemText::fromUtf8(head(content));
}

void assign(ClipboardItem &item, QStringView content, QStringView preview)
{
    if (!mayCut(item.type)) {
        item.contentIsHead = false;
        item.content = ItemText(content);
        item.preview = preview == content ? item.content : ItemText(preview);
        return;
    }
    assign(item, QByteArrayView(startOf(content)), QByteArrayView(startOf(preview)));
}

} // namespace mopsel::HeldContent
