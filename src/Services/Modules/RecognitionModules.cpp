// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the recognition, cut-out, image metadata, archive, link page and PDF
// modules: one loader each, made on first use and kept for the rest of the run.
#include "Core/Support/Logging.h"
#include "Core/Support/RuntimeModule.h"
#include "Services/Modules/ArchiveModule.h"
#include "Services/Modules/CutoutModule.h"
#include "Services/Modules/LinkPageModule.h"
#include "Services/Modules/MetadataModule.h"
#include "Services/Modules/PdfModule.h"
#include "Services/Modules/RecognitionModule.h"

namespace mopsel {

const RecognitionModuleInterface *RecognitionModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "text recognition and barcodes are unavailable, the recognition "
                                "module did not load:",
          .category = &lcClipboard },
        {}, [](const void *loaded) {
            const auto *api = static_cast<const RecognitionModuleInterface *>(loaded);
            return api->recognizeText && api->barcodePayloads;
        });
    return static_cast<const RecognitionModuleInterface *>(module.load());
}

const CutoutModuleInterface *CutoutModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "the cut-out is unavailable, the cut-out module did not load:",
          .category = &lcEdit },
        {}, [](const void *loaded) {
            return static_cast<const CutoutModuleInterface *>(loaded)->cutOut != nullptr;
        });
    return static_cast<const CutoutModuleInterface *>(module.load());
}

const MetadataModuleInterface *MetadataModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "image metadata is unavailable, the metadata module did not load:",
          .category = &lcUi },
        {}, [](const void *loaded) {
            return static_cast<const MetadataModuleInterface *>(loaded)->readExif != nullptr;
        });
    return static_cast<const MetadataModuleInterface *>(module.load());
}

const ArchiveModuleInterface *ArchiveModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "backups, diagnostics archives and update checks are unavailable, "
                                "the archive module did not load:",
          .category = &lcBackup },
        {}, [](const void *loaded) {
            const auto *api = static_cast<const ArchiveModuleInterface *>(loaded);
            return api->writeZip && api->cancelledMessage && api->inspectBackup
                && api->extractBackup && api->verifySignature;
        });
    return static_cast<const ArchiveModuleInterface *>(module.load());
}

const LinkPageModuleInterface *LinkPageModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "link titles and images are unavailable, the link page module "
                                "did not load:",
          .category = &lcLink },
        {}, [](const void *loaded) {
            return static_cast<const LinkPageModuleInterface *>(loaded)->readHead != nullptr;
        });
    return static_cast<const LinkPageModuleInterface *>(module.load());
}

const PdfModuleInterface *PdfModule::get()
{
    static RuntimeModule module(
        { .fileName = fileName,
          .entryPoint = entryPoint,
          .version = version,
          .unavailableMessage = "PDF thumbnails and previews are unavailable, the PDF module did "
                                "not load:",
          .category = &lcUi },
        {}, [](const void *loaded) {
            const auto *api = static_cast<const PdfModuleInterface *>(loaded);
            return api->renderFirstPage && api->firstPageSize && api->createView
                && api->openDocument && api->showDocument && api->deleteDocument;
        });
    return static_cast<const PdfModuleInterface *>(module.load());
}

} // namespace mopsel
