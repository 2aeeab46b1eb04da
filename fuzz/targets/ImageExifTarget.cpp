// SPDX-License-Identifier: GPL-3.0-or-later
// A copied picture's file as the previews read its facts: the header through Qt's image readers,
// the PNG and JPEG headers through the program's own readers, and the EXIF through exiv2, turned
// into the rows the preview shows.
#include <QFile>
#include <QTemporaryDir>

#include "FuzzTargets.h"
#include "Services/Metadata/ImageInfo.h"

namespace mopsel::fuzz {

void imageExif(const QByteArray &data)
{
    static const QTemporaryDir dir;
    // The suffix is only the last word on the format, when no reader names it.
    const QString path = dir.filePath(QStringLiteral("copied.jpg"));
    {
        QFile file(path);
        MOPSEL_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        MOPSEL_FUZZ_CHECK(file.write(data) == data.size());
    }
    const std::optional<ImageInfo> info = ImageInfo::readFromDisk(path);
    if (!info)
        return;
    MOPSEL_FUZZ_CHECK(info->fileSize == data.size());
    MOPSEL_FUZZ_CHECK(info->pixelWidth >= 0 && info->pixelHeight >= 0);
    MOPSEL_FUZZ_CHECK(!info->format.isEmpty());
    for (const ImageInfo::Row &row : info->exif)
        MOPSEL_FUZZ_CHECK(!row.label.isEmpty());
}

} // namespace mopsel::fuzz
