// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ContentServices.h"

#include <QCryptographicHash>
#include <QFuture>

namespace mopsel {

// Derives the cache key of a link preview and supplies the recognizer that finds no text, whose
// futures are already finished when returned.
QString LinkMetadataProvider::cacheKey(const QString &urlString)
{
    // The address is hashed exactly as given, so two spellings of one address get two keys.
    const QByteArray digest
        = QCryptographicHash::hash(urlString.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QFuture<std::optional<QString>> NoTextRecognizer::recognizeText(const QByteArray &)
{
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

QFuture<std::optional<QString>> NoTextRecognizer::recognizeTextInFile(const QString &)
{
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

} // namespace mopsel
