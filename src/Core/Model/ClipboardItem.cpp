// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ClipboardItem.h"

#include <QHashFunctions>

#include "Core/Model/FilePaths.h"
#include "Core/Model/URLCleaner.h"

namespace mopsel {

namespace {

// The extension of a path's last component, as the file manager reads it: the text after the last
// dot, none for names that only start with a dot (".png" is a hidden file, not a PNG).
QString pathExtension(QStringView path)
{
    // Trailing slashes go first, so "/a/b.png/" is judged by "b.png"; the size check keeps the
    // root "/" from shrinking to nothing.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QStringView name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The index is -1 without a dot and 0 for a leading one, and both give an empty extension.
    // "a.tar.gz" gives "gz".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toString();
}

// Judges by the path text alone and never looks at the disk, so the returned path may name a file
// that is gone or a directory.
std::optional<QString> singleFileWithExtension(const ClipboardItem &item,
                                               const QSet<QString> &extensions)
{
    if (item.type != ItemType::file)
        return std::nullopt;
    const QStringList pieces = FilePaths::split(item.content.toString());
    if (pieces.size() != 1 || !extensions.contains(pathExtension(pieces.first()).toLower()))
        return std::nullopt;
    return pieces.first();
}

} // namespace

QString ClipboardItem::displayTitle() const
{
    if (title && !title->isEmpty())
        return *title;
    if (appName())
        return *appName();
    return label(type);
}

std::optional<QString> ClipboardItem::imagePath() const
{
    // An image item's path is returned as stored, whatever its extension; only file items go
    // through the extension check.
    if (type == ItemType::image)
        return content;
    return singleFileWithExtension(*this, imageExtensions());
}

std::optional<QString> ClipboardItem::videoPath() const
{
    return singleFileWithExtension(*this, videoExtensions());
}

QStringList ClipboardItem::localFilePaths() const
{
    // With no default case, a compiler can warn when a new ItemType is not handled here; the
    // return after the switch covers values outside the enumeration.
    switch (type) {
    case ItemType::url:
        if (const auto path = URLCleaner::localFilePath(content.toString()))
            return { *path };
        return {};
    case ItemType::file:
        return FilePaths::split(content.toString());
    case ItemType::text:
    case ItemType::rtf:
    case ItemType::image:
        return {};
    }
    return {};
}

const QSet<QString> &ClipboardItem::imageExtensions()
{
    // Entries must be lower case, because singleFileWithExtension lower-cases the path's extension
    // before the lookup. The set is built once, on the first call.
    static const QSet<QString> extensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("webp"),
    };
    return extensions;
}

const QSet<QString> &ClipboardItem::videoExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("mp4"),
        QStringLiteral("mov"),
        QStringLiteral("m4v"),
    };
    return extensions;
}

size_t qHash(const ClipboardItem &item, size_t seed) noexcept
{
    // Each step's result seeds the next, so all three calls count in the final value. A field
    // hashed here must also take part in operator==, or equal items could get different hashes.
    seed = qHashMulti(seed, item.id.value, toStorageString(item.type), item.content, item.preview,
                      item.hash, item.createdAt);
    seed = qHashMulti(seed, item.appBundleID(), item.appName(), item.title, item.categoryID,
                      item.sortOrder, item.pinned, item.inHistory, item.pinOrder,
                      item.contentIsHead);
    return qHash(item.mediaMeta, seed);
}

} // namespace mopsel
