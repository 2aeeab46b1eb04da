// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "Services/Metadata/ImageInfo.h"

// The exiv2 side of ImageInfo, which the rest of the program goes through.
namespace mopsel::ExifReader {

// Fills the EXIF fields of the properties (camera, lens, capture time, exposure, position,
// software) from the image file at the path through exiv2, each only when the file holds it with
// the expected kind of value. A file exiv2 cannot read, or one without EXIF, leaves them alone.
void read(const QString &path, ImageInfo::Properties &properties);

} // namespace mopsel::ExifReader
