// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QSet>
#include <QString>

namespace mopsel::FileTextLoader {

// Files larger than this are never read.
inline constexpr qint64 kMaxFileBytes = 2'000'000;
// At most this many user-perceived characters of a file are handed on.
inline constexpr qsizetype kMaxCharacters = 100'000;

// Extensions (lower case, without the dot) of files shown as plain text and as markdown. Callers
// lower-case a path's extension before testing it. Built once; any thread.
const QSet<QString> &textExtensions();
const QSet<QString> &markdownExtensions();

struct LoadedText
{
    QString text;
    // The file held more than kMaxCharacters characters and `text` is its beginning.
    bool wasCut = false;
};

// A file's text: a regular file of at most kMaxFileBytes (a symbolic link is followed and the
// cap applies to its target), decoded as strict UTF-8, else Big5, else GB 18030, else Latin-1,
// and cut to its first kMaxCharacters characters. Nothing when the file is missing, not a
// regular file (a FIFO or device gives nothing at once, without blocking), too large or
// unreadable. Stateless; any thread.
std::optional<QString> load(const QString &path);

// The text of a file's bytes, read as load() reads them; never fails.
LoadedText decode(const QByteArray &bytes);

// The same, telling whether the text was cut.
std::optional<LoadedText> loadText(const QString &path);

} // namespace mopsel::FileTextLoader
