// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "Services/Content/ImageInfo.h"

namespace mopsel {

// What the image metadata module hands the program: the EXIF reader over exiv2, whose static
// tables cost memory and start-up time at every launch while only a picture's preview or the
// image editor's information needs them. Loaded by the first image information read.
struct MetadataModuleInterface
{
    int version = 0;
    // Fills the EXIF fields of the properties from the image file at the path; a file without
    // EXIF, or one exiv2 cannot read, leaves them as they are.
    void (*readExif)(const QString &path, ImageInfo::Properties &properties) = nullptr;
};

namespace MetadataModule {

inline constexpr int version = 1;
// The module's one exported function: `const MetadataModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselMetadataModule";
inline constexpr const char *fileName = "mopsel-metadata.so";

// As RecognitionModule::get().
const MetadataModuleInterface *get();

} // namespace MetadataModule

} // namespace mopsel
