// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace mopsel {

// The stored preview (and, for files, content) of a newly captured item, built the same way by
// every writer of items. Lengths count user-perceived characters.
namespace ItemPreview {

inline constexpr qsizetype textLength = 500;

// Text, link and rich-text cards: the text trimmed of white space and line breaks, then cut to
// its first 500 characters.
QString text(QStringView text);

// Image cards: "Image" in the current interface language, a space and the pixel size as
// "640×480"; only the word when the PNG cannot be read.
QString image(const QByteArray &pngData);

struct FileList
{
    // The paths sorted by file name in file-manager order, in the stored form of FilePaths.
    QString content;
    // The file names in the same order, joined by line feeds.
    QString preview;
};
// The paths must pass FilePaths::canStore().
FileList files(const QStringList &paths);

} // namespace ItemPreview
} // namespace mopsel
