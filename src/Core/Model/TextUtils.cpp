// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/TextUtils.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace mopsel::TextUtils {

namespace {

// Plain ASCII needs no boundary finder: every character is one cluster except CR LF.
bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

qsizetype graphemeOffset(QStringView text, qsizetype index)
{
    if (index <= 0)
        return 0;
    if (isAscii(text)) {
        qsizetype offset = 0;
        qsizetype clusters = 0;
        while (offset < text.size() && clusters < index) {
            const bool crlf
                = text[offset] == u'\r' && offset + 1 < text.size() && text[offset + 1] == u'\n';
            offset += crlf ? 2 : 1;
            ++clusters;
        }
        return offset;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    qsizetype offset = 0;
    while (clusters < index) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        offset = next;
        ++clusters;
    }
    return offset;
}

qsizetype graphemeCount(QStringView text)
{
    if (isAscii(text)) {
        qsizetype count = text.size();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\r' && text[i + 1] == u'\n')
                --count;
        }
        return count;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    return text.left(graphemeOffset(text, count)).toString();
}

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool isBlankUtf8(QByteArrayView utf8)
{
    // As QString::fromUtf8() decodes: a byte-order mark in front dropped, a bad sequence a
    // replacement character (never white space). Piece by piece, each cut before a lead byte so
    // that no character is split: a huge text usually answers in its first piece.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    constexpr qsizetype piece = 4096;
    while (!utf8.isEmpty()) {
        qsizetype length = std::min(piece, utf8.size());
        while (length > piece - 4 && length < utf8.size()
               && (static_cast<uchar>(utf8.at(length)) & 0xC0) == 0x80)
            --length;
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless
                                   | QStringDecoder::Flag::ConvertInitialBom);
        const QString decoded = decoder(utf8.first(length));
        if (!decoded.trimmed().isEmpty())
            return false;
        utf8 = utf8.sliced(length);
    }
    return true;
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size()
                   && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool isLineBreak(char16_t c)
{
    switch (c) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool containsLineBreak(QStringView text)
{
    for (QChar c : text) {
        if (isLineBreak(c.unicode()))
            return true;
    }
    return false;
}

namespace {

QCollator &finderCollator()
{
    // QCollator is not safe to share between threads; one per thread is cheap enough.
    thread_local QCollator collator = [] {
        // The "C" locale collates by code unit and has no numeric mode; names then sort as in
        // English.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

bool finderLessThan(const QString &a, const QString &b)
{
    return finderCollator().compare(a, b) < 0;
}

void sortFinderOrder(QStringList &names)
{
    QCollator &collator = finderCollator();
    std::stable_sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    });
}

} // namespace mopsel::TextUtils
