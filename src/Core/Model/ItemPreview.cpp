// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ItemPreview.h"

#include <algorithm>

#include <QBuffer>
#include <QImageReader>

#include "Core/Model/FilePaths.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/TextUtils.h"

namespace mopsel::ItemPreview {

namespace {

// Builds the texts stored with a new item: a trimmed and shortened text, an image's size in words,
// or a sorted file list. files() takes each path's last component from fileName(), where trailing
// slashes are ignored, so "/home/docs/" gives "docs" and "/" gives an empty name.
QString fileName(const QString &path)
{
    QStringView view = path;
    while (view.size() > 1 && view.endsWith(u'/'))
        view.chop(1);
    return view.mid(view.lastIndexOf(u'/') + 1).toString();
}

} // namespace

QString text(QStringView text)
{
    return TextUtils::graphemePrefix(text.trimmed(), textLength);
}

QString image(const QByteArray &pngData)
{
    // The word is fixed at capture and stored, not translated again later.
    const QString word = label(ItemType::image);
    // QBuffer wants a non-const array; this copy shares the bytes.
    QByteArray data = pngData;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // Asks for the size alone, so the pixels need not be decoded.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return word;
    return word + u' ' + QString::number(size.width()) + u'×' + QString::number(size.height());
}

FileList files(const QStringList &paths)
{
    struct Entry
    {
        QString path;
        QString name;
    };
    // Path and name are sorted as one entry, which keeps line n of the content and line n of the
    // preview about the same file.
    std::vector<Entry> entries;
    entries.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        entries.push_back({ path, fileName(path) });
    // Stable, so files of equal name from different folders keep their capture order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return TextUtils::finderLessThan(a.name, b.name);
    });
    QStringList sortedPaths;
    QStringList names;
    for (const Entry &entry : entries) {
        sortedPaths.append(entry.path);
        names.append(entry.name);
    }
    return { FilePaths::joined(sortedPaths), names.join(u'\n') };
}

} // namespace mopsel::ItemPreview
