// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/LaunchCacheMaintenance.h"

#include <utility>

#include "Services/LinkPreview/LinkMetadataService.h"
#include "Services/Thumbnails/ThumbnailService.h"

namespace mopsel {

// Passes the launch's cache upkeep on to the link metadata and thumbnail services, leaving out a
// service that is null.
LaunchCacheMaintenance::LaunchCacheMaintenance(const ContentCaches &caches)
    : m_caches(caches)
{
}

void LaunchCacheMaintenance::normalizeLinkCache(std::function<void()> completion)
{
    // With no link service the completion runs right here, before the return, so that work waiting
    // for it still goes on. An empty completion is skipped, as calling one would throw.
    if (m_caches.linkMetadata)
        m_caches.linkMetadata->normalizeCache(std::move(completion));
    else if (completion)
        completion();
}

void LaunchCacheMaintenance::pruneThumbnailCache()
{
    if (m_caches.thumbnails)
        m_caches.thumbnails->pruneDiskCache();
}

} // namespace mopsel
