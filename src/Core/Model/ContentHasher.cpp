// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ContentHasher.h"

#include <QCryptographicHash>
#include <QStringList>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/URLCleaner.h"

namespace mopsel::ContentHasher {

namespace {

QByteArray bytesOf(const CapturedContent &content)
{
    if (const auto *text = content.asText())
        return QByteArrayLiteral("text:") + text->text.toUtf8();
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

QString hash(const CapturedContent &content)
{
    const QByteArray digest
        = QCryptographicHash::hash(bytesOf(content), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

} // namespace mopsel::ContentHasher
