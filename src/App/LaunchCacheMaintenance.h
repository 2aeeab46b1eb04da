// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/AppComponents.h"

namespace mopsel {

// The launch's upkeep of the content caches: the thumbnail folder is trimmed in the background.
// Link previews keep no disk cache yet, so there is nothing to normalise; the completion still
// runs, so the first cards are warmed after it as they will be.
class LaunchCacheMaintenance final : public ContentCacheMaintenance
{
public:
    explicit LaunchCacheMaintenance(const ContentCaches &caches);

    void normalizeLinkCache(std::function<void()> completion) override;
    void pruneThumbnailCache() override;

private:
    ContentCaches m_caches;
};

} // namespace mopsel
