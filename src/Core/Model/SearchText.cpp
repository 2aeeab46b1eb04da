// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/SearchText.h"

#include <algorithm>

#include "Core/Localization/ChineseConversion.h"
#include "Core/Model/ClipboardItem.h"

namespace mopsel::SearchText {

namespace {

// Traditional to Simplified for an already lower-cased text. The transform only ever changes
// Chinese characters, and it costs per character scanned, so only the runs of non-ASCII
// characters go through it: a search over a large history spends its time on the few Chinese
// words, not on the Latin text around them. The result equals transforming the whole text.
QString foldLowerCased(const QString &lower)
{
    const qsizetype size = lower.size();
    qsizetype i = 0;
    while (i < size && lower.at(i).unicode() < 0x80)
        ++i;
    if (i == size)
        return lower;
    QString folded;
    folded.reserve(size);
    folded.append(QStringView(lower).left(i));
    while (i < size) {
        const qsizetype start = i;
        while (i < size && lower.at(i).unicode() >= 0x80)
            ++i;
        folded.append(ChineseConversion::toSimplified(QStringView(lower).mid(start, i - start)));
        const qsizetype asciiStart = i;
        while (i < size && lower.at(i).unicode() < 0x80)
            ++i;
        folded.append(QStringView(lower).mid(asciiStart, i - asciiStart));
    }
    return folded;
}

// Appends foldLowerCased(text.toLower()) as UTF-8. The ASCII runs, most of a typical history,
// are lower-cased byte by byte straight into the buffer; only the other runs take the way
// through QString and the Chinese transform. Runs meet at ASCII characters, which neither
// lower-casing nor the transform joins to a neighbour, so the runs fold apart as they would
// together.
//
// `memo`, when given, keeps the folded form of short runs: words and application names come back
// in item after item, and the transform costs microseconds per run. Bounded, as a history of
// Chinese sentences repeats few runs.
void appendFoldedUtf8(QByteArray &utf8, QStringView text, FoldMemo *memo = nullptr)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype start = i;
        const qsizetype at = utf8.size();
        while (i < size && text.at(i).unicode() < 0x80)
            ++i;
        if (i > start) {
            utf8.resize(at + (i - start));
            char *out = utf8.data() + at;
            for (qsizetype k = start; k < i; ++k) {
                const char16_t c = text.at(k).unicode();
                *out++ = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
            }
        }
        const qsizetype other = i;
        while (i < size && text.at(i).unicode() >= 0x80)
            ++i;
        if (i == other)
            continue;
        const QStringView run = text.mid(other, i - other);
        if (!memo || run.size() > 32) {
            utf8 += foldLowerCased(run.toString().toLower()).toUtf8();
            continue;
        }
        const QString key = run.toString();
        auto known = memo->constFind(key);
        if (known == memo->cend()) {
            const QByteArray folded = foldLowerCased(key.toLower()).toUtf8();
            if (memo->size() >= 65536)
                memo->clear();
            known = memo->insert(key, folded);
        }
        utf8 += *known;
    }
}

// The same for a text held as UTF-8. Its non-ASCII runs are whole characters (every byte of a
// multi-byte sequence is 0x80 or above), so only they are decoded; the ASCII between them is
// lower-cased in place as above.
void appendFoldedUtf8(QByteArray &utf8, QUtf8StringView text, FoldMemo *memo = nullptr)
{
    const char *bytes = text.data();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype start = i;
        while (i < size && uchar(bytes[i]) < 0x80)
            ++i;
        if (i > start) {
            const qsizetype at = utf8.size();
            utf8.resize(at + (i - start));
            char *out = utf8.data() + at;
            for (qsizetype k = start; k < i; ++k) {
                const char c = bytes[k];
                *out++ = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
            }
        }
        const qsizetype other = i;
        while (i < size && uchar(bytes[i]) >= 0x80)
            ++i;
        if (i > other)
            appendFoldedUtf8(utf8, QStringView(QString::fromUtf8(bytes + other, i - other)), memo);
    }
}

bool searchesContent(ItemType type)
{
    return type == ItemType::text || type == ItemType::url;
}

} // namespace

QStringView searchablePart(QStringView content)
{
    qsizetype cut = std::min(content.size(), contentLimit);
    if (cut < content.size() && cut > 0 && content.at(cut - 1).isHighSurrogate())
        --cut;
    return content.first(cut);
}

QUtf8StringView searchablePart(QUtf8StringView content)
{
    // No more units than bytes: only a text of more bytes than the limit can be cut.
    if (content.size() <= contentLimit)
        return content;
    const char *bytes = content.data();
    qsizetype units = 0;
    qsizetype at = 0;
    while (at < content.size()) {
        const uchar lead = uchar(bytes[at]);
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Four bytes are a surrogate pair in UTF-16: both units fit, or neither is taken.
        const qsizetype width = length == 4 ? 2 : 1;
        if (units + width > contentLimit)
            break;
        units += width;
        at += length;
    }
    return content.first(std::min(at, content.size()));
}

QString fold(QStringView text)
{
    return foldLowerCased(text.toString().toLower());
}

QString of(const ClipboardItem &item)
{
    const QString preview = item.preview.toString();
    const QString content = searchesContent(item.type) ? item.content.toString() : QString();
    return of(Parts { .type = item.type,
                      .content = content,
                      .preview = preview,
                      .title = *item.title,
                      .appName = *item.appName() });
}

QString of(const Parts &parts)
{
    QString text = parts.preview + u'\n' + parts.title + u'\n' + parts.appName;
    if (searchesContent(parts.type)) {
        text += u'\n';
        text += searchablePart(parts.content);
    }
    return foldLowerCased(text.toLower());
}

QString compact(const ClipboardItem &item)
{
    if (item.content != item.preview)
        return of(item);
    const QString text = item.preview.toString() + u'\n' + item.title.value_or(QString()) + u'\n'
        + item.appName().value_or(QString());
    return foldLowerCased(text.toLower());
}

void appendCompact(QByteArray &utf8, const ClipboardItem &item, FoldMemo *memo)
{
    appendFoldedUtf8(utf8, item.preview.utf8(), memo);
    utf8 += '\n';
    if (item.title)
        appendFoldedUtf8(utf8, *item.title, memo);
    utf8 += '\n';
    if (item.appName())
        appendFoldedUtf8(utf8, *item.appName(), memo);
    if (item.content != item.preview && searchesContent(item.type)) {
        utf8 += '\n';
        appendFoldedUtf8(utf8, searchablePart(item.content.utf8()), memo);
    }
}

bool appendHeld(QByteArray &utf8, QByteArrayView head, bool whole)
{
    QByteArrayView text = head;
    if (whole) {
        // A text ending in a line feed and a copy of its own start (a short text is stored as
        // the preview and again as the content) holds every term in that start already: a term
        // holds no white space, so none lies across the line feed. The longest such end goes.
        const qsizetype size = head.size();
        for (qsizetype feed = size / 2; feed < size; ++feed) {
            const qsizetype copied = size - 1 - feed;
            if (head.at(feed) == '\n' && copied <= feed
                && head.sliced(feed + 1) == head.first(copied)) {
                text = head.first(feed);
                break;
            }
        }
        if (text.size() <= heldBytes) {
            utf8 += text;
            return false;
        }
    }
    qsizetype cut = std::min(text.size(), cutHeldBytes);
    // Back to a lead byte: the held text stays whole characters.
    while (cut > 0 && cut < text.size() && (uchar(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8 += text.first(cut);
    return true;
}

bool appHolds(const ClipboardItem &item, QStringView foldedApp)
{
    return item.appName() && fold(*item.appName()).contains(foldedApp);
}

} // namespace mopsel::SearchText
