// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mopsel {

// Text lengths, cuts and positions in user-perceived characters (grapheme clusters): a CR LF pair
// is one character, as are an emoji with its modifiers and a letter with combining marks. Pure;
// any thread.
namespace TextUtils {

// The number of grapheme clusters.
qsizetype graphemeCount(QStringView text);
// The first `count` grapheme clusters (the whole text when it has fewer).
QString graphemePrefix(QStringView text, qsizetype count);
// The UTF-16 offset at which grapheme cluster `index` starts (the text's length past the end).
qsizetype graphemeOffset(QStringView text, qsizetype index);

// Without white space and line breaks at both ends.
QString trimmed(QStringView text);
// Without spaces and tabs at both ends (line breaks stay).
QString trimmedSpacesAndTabs(QStringView text);
// Whether the text these UTF-8 bytes decode to is empty once trimmed, read only as far as its
// first character that is not white space.
bool isBlankUtf8(QByteArrayView utf8);

// The length in UTF-8, counted without encoding the text. A lone surrogate counts as the three
// bytes of U+FFFD, as a strict encoder writes it (QString::toUtf8 writes a one-byte '?').
qsizetype utf8Length(QStringView text);

// U+000A, U+000B, U+000C, U+000D, U+0085, U+2028 or U+2029.
bool isLineBreak(char16_t c);
bool containsLineBreak(QStringView text);

// The file manager's name order: locale-aware, digits compared as numbers.
bool finderLessThan(const QString &a, const QString &b);
void sortFinderOrder(QStringList &names);

} // namespace TextUtils
} // namespace mopsel
