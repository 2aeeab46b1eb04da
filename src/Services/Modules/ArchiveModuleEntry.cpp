// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the archive module, the shared library the program loads with the first backup,
// diagnostics archive or update feed it handles.
#include "Services/Backup/LibzipReader.h"
#include "Services/Backup/LibzipWriter.h"
#include "Services/Modules/ArchiveModule.h"
#include "Services/Update/FeedSignature.h"

namespace mopsel {
namespace {

constexpr ArchiveModuleInterface moduleInterface {
    .version = ArchiveModule::version,
    .writeZip = &LibzipWriter::write,
    .cancelledMessage = &LibzipWriter::cancelledMessage,
    .inspectBackup = &LibzipReader::inspect,
    .extractBackup = &LibzipReader::extract,
    .verifySignature = &FeedSignature::verify,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::ArchiveModuleInterface *mopselArchiveModule()
{
    return &mopsel::moduleInterface;
}
