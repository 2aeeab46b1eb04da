// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ContentHasher.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QStringList>
#include <QStringView>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/URLCleaner.h"

namespace mopsel::ContentHasher {

namespace {

// Adds the UTF-8 of a text piece by piece: a copy of a huge text in one piece (and another one
// with the prefix) took twice its size again.
void addUtf8(QCryptographicHash &hash, QStringView text)
{
    constexpr qsizetype piece = 1 << 20;
    while (!text.isEmpty()) {
        qsizetype length = std::min(piece, text.size());
        // A surrogate pair stays in one piece, so the bytes are those of the whole text.
        if (length < text.size() && text.at(length - 1).isHighSurrogate())
            --length;
        hash.addData(text.first(length).toUtf8());
        text = text.sliced(length);
    }
}

QByteArray bytesOf(const CapturedContent &content)
{
    if (const auto *files = content.asFileURLs()) {
        QStringList paths;
        paths.reserve(files->urls.size());
        for (const QUrl &url : files->urls)
            paths.append(URLCleaner::fileSystemPath(url));
        return QByteArrayLiteral("file:") + paths.join(u'\n').toUtf8();
    }
    if (const auto *image = content.asImage())
        return image->pngData;
    if (const auto *rtf = content.asRtf())
        return rtf->data;
    return {};
}

} // namespace

ContentHash hash(const CapturedContent &content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (const auto *text = content.asText()) {
        hash.addData(QByteArrayView("text:"));
        if (!text->utf8.isEmpty())
            hash.addData(text->utf8);
        else
            addUtf8(hash, text->text);
    } else {
        hash.addData(bytesOf(content));
    }
    return ContentHash::fromSha256(hash.resultView());
}

} // namespace mopsel::ContentHasher
