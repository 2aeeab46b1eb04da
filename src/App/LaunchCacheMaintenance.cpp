// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/LaunchCacheMaintenance.h"

#include "Services/Content/ThumbnailService.h"

namespace mopsel {

LaunchCacheMaintenance::LaunchCacheMaintenance(const ContentCaches &caches)
    : m_caches(caches)
{
}

void LaunchCacheMaintenance::normalizeLinkCache(std::function<void()> completion)
{
    if (completion)
        completion();
}

void LaunchCacheMaintenance::pruneThumbnailCache()
{
    if (m_caches.thumbnails)
        m_caches.thumbnails->pruneDiskCache();
}

} // namespace mopsel
