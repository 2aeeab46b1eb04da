// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/CardServices.h"

#include "Services/LinkPreview/LinkMetadataService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/Panel/CardLoading/AlbumArtLoader.h"
#include "UI/Panel/CardLoading/CardContentLoader.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/CardLoading/LinkCardLoader.h"

namespace mopsel {

// Builds the card-side loaders on top of shared services and hands them to schedulers as plain
// functions. The content loader is given a pointer to the file loader, so the file loader is
// created before it and destroyed after it. The functions from loaders() hold raw pointers to
// loaders owned here and must not be called once this object is gone. Background work is waited
// for before the members are destroyed.
CardServices::CardServices(Services services)
    : m_services(services)
    , m_files(std::make_unique<FileCardLoader>(
          services.fileThumbnails, services.icons,
          [](const QString &path) { return FileTextLoader::load(path); }))
    , m_links(std::make_unique<LinkCardLoader>(services.fileThumbnails, services.icons,
                                               services.linkMetadata))
    , m_content(std::make_unique<CardContentLoader>(&services.thumbnails, &services.barcodes,
                                                    services.colors, m_files.get()))
{
}

CardServices::~CardServices()
{
    waitForBackgroundWork();
}

// Blocks the calling thread. The content loader comes first because it holds a pointer to m_files.
void CardServices::waitForBackgroundWork()
{
    m_content->waitForBackgroundWork();
    m_files->waitForBackgroundWork();
}

CardLoaderScheduler::Loaders CardServices::loaders()
{
    CardContentLoader *content = m_content.get();
    LinkCardLoader *links = m_links.get();
    return {
        .content = [content](const ClipboardItem &item) { return content->loadContent(item); },
        .fileExistence = [content](const ClipboardItem &item) { return content->checkFiles(item); },
        .linkImage = [links](const ClipboardItem &item) { return links->load(item); },
        .albumArt = albumArtLoader(m_services.musicArtwork, content->filePool()),
        .knownAtOnce = [content](const ClipboardItem &item) { return content->knownAtOnce(item); },
        .knownAtOnceOfMany
        = [content](const QList<ClipboardItem> &items) { return content->knownAtOnce(items); },
    };
}

CardTaskKeys::LinkGeneration CardServices::linkGeneration() const
{
    // The service's address is captured, not this object, so the returned function depends only on
    // the service staying alive. It is called each time a link card's keys are computed.
    LinkMetadataService *metadata = &m_services.linkMetadata;
    return [metadata](const QString &address) {
        return metadata->generation(LinkMetadataService::cacheKey(address));
    };
}

} // namespace mopsel
