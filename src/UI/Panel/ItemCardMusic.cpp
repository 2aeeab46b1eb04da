// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/ItemCardMusic.h"

#include <QStringList>

namespace mopsel::ItemCardView {

namespace {

// Recognises text items whose preview begins with their own title and builds a detail line from
// the two preview lines after it; lines end at a line feed, but a carriage return with line feed
// stays inside its line.
QStringList previewLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r')) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString withoutStoreAddress(const QString &line)
{
    return line.startsWith(u"https://") ? QString() : line;
}

} // namespace

bool isMusic(const ClipboardItem &item)
{
    if (item.type != ItemType::text || !item.title || item.title->isEmpty())
        return false;
    const QStringList lines = previewLines(item.preview);
    return lines.size() >= 2 && lines.first() == *item.title;
}

// An index past the last line gives an empty string, so callers need not count the lines first.
QString previewLine(const QString &text, int index)
{
    return previewLines(text).value(index);
}

QString musicMeta(const ClipboardItem &item)
{
    const QString first = withoutStoreAddress(previewLine(item.preview, 1));
    const QString second = withoutStoreAddress(previewLine(item.preview, 2));
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + QStringLiteral(" \u00B7 ") + second;
}

} // namespace mopsel::ItemCardView
