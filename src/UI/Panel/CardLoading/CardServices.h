// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/CardLoading/CardTaskKeys.h"

namespace mopsel {

class AppIconProvider;
class CardContentLoader;
class ColorChipParser;
class FileCardLoader;
class FileThumbnailService;
class LinkCardLoader;
class LinkMetadataService;
class MusicArtworkService;
class QRCodeService;
class ThumbnailService;

// What the cards of every card list need from the content services: the four loaders for their
// schedulers, the link generations for their keys, and the icon look-ups of their captions. It
// owns the card-side loaders (content and file existence, file bodies, link images) and their
// pools; the services are AppDelegate's and must outlive it. Made once by AppDelegate and handed
// to the card lists. GUI thread.
class CardServices final
{
public:
    struct Services
    {
        ThumbnailService &thumbnails;
        FileThumbnailService &fileThumbnails;
        AppIconProvider &icons;
        LinkMetadataService &linkMetadata;
        MusicArtworkService &musicArtwork;
        QRCodeService &barcodes;
        const ColorChipParser &colors;
    };

    explicit CardServices(Services services);
    ~CardServices();
    CardServices(const CardServices &) = delete;
    CardServices &operator=(const CardServices &) = delete;

    // The loaders for one list's scheduler.
    CardLoaderScheduler::Loaders loaders();
    CardTaskKeys::LinkGeneration linkGeneration() const;

    AppIconProvider &icons() const { return m_services.icons; }
    QRCodeService &barcodes() const { return m_services.barcodes; }
    ThumbnailService &thumbnails() const { return m_services.thumbnails; }
    CardContentLoader &contentLoader() const { return *m_content; }

    // Waits for the loaders' pools, before the services they read go away.
    void waitForBackgroundWork();

private:
    Services m_services;
    std::unique_ptr<FileCardLoader> m_files;
    std::unique_ptr<LinkCardLoader> m_links;
    std::unique_ptr<CardContentLoader> m_content;
};

} // namespace mopsel
