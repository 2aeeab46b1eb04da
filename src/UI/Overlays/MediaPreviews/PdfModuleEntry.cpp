// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the PDF module, the shared library the program loads with the first PDF file it
// draws a thumbnail of or previews.
#include "Services/Content/PdfPageReader.h"
#include "Services/Modules/PdfModule.h"
#include "UI/Overlays/MediaPreviews/PdfPageViews.h"

namespace mopsel {
namespace {

constexpr PdfModuleInterface moduleInterface {
    .version = PdfModule::version,
    .renderFirstPage = &PdfPageReader::renderFirstPage,
    .firstPageSize = &PdfPageReader::firstPageSize,
    .createView = &PdfPageViews::createView,
    .openDocument = &PdfPageViews::openDocument,
    .showDocument = &PdfPageViews::showDocument,
    .deleteDocument = &PdfPageViews::deleteDocument,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::PdfModuleInterface *mopselPdfModule()
{
    return &mopsel::moduleInterface;
}
