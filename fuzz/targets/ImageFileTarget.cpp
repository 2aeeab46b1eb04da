// SPDX-License-Identifier: GPL-3.0-or-later
// A copied picture file as its card reads it: the pixel size its header names, and the picture
// decoded to at most the size of a file card's thumbnail. The first byte picks the file's name,
// whose suffix is the decoder's first guess; the rest are the file's bytes.
#include <algorithm>
#include <iterator>

#include <QFile>
#include <QTemporaryDir>

#include "FuzzTargets.h"
#include "Services/Images/ImageFileReader.h"

namespace mopsel::fuzz {

void imageFile(const QByteArray &data)
{
    static const char *const names[] = {
        "copied.png", "copied.jpg", "copied.gif",  "copied.bmp",  "copied.webp", "copied.tiff",
        "copied.svg", "copied.ico", "copied.tga",  "copied.ppm",  "copied.pgm",  "copied.pbm",
        "copied.xpm", "copied.xbm", "copied.wbmp", "copied.icns", "copied.mng",  "copied",
    };
    // The longer side of the thumbnail a file card decodes a picture for.
    constexpr int thumbnailSide = 580;
    if (data.isEmpty())
        return;
    static const QTemporaryDir dir;
    const unsigned name = static_cast<unsigned char>(data.at(0)) % std::size(names);
    const QString path = dir.filePath(QLatin1String(names[name]));
    {
        QFile file(path);
        MOPSEL_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        MOPSEL_FUZZ_CHECK(file.write(data.sliced(1)) == data.size() - 1);
    }
    (void)ImageFileReader::storedSize(path);
    const auto image = ImageFileReader::decodeFile(path, { .maxPixelSide = thumbnailSide });
    QFile::remove(path);
    if (!image) {
        reached(name, kErrorOutcomes + unsigned(image.error()));
        return;
    }
    reachedPicture(name, image->format(), image->size());
    MOPSEL_FUZZ_CHECK(!image->isNull());
    MOPSEL_FUZZ_CHECK(std::max(image->width(), image->height()) <= thumbnailSide);
}

} // namespace mopsel::fuzz
