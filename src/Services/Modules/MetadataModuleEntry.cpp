// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the image metadata module, the shared library the program loads with the first
// image information it reads.
#include "Services/Content/ExifReader.h"
#include "Services/Modules/MetadataModule.h"

namespace mopsel {
namespace {

constexpr MetadataModuleInterface moduleInterface {
    .version = MetadataModule::version,
    .readExif = &ExifReader::read,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::MetadataModuleInterface *mopselMetadataModule()
{
    return &mopsel::moduleInterface;
}
