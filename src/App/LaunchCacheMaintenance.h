// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/AppComponents.h"

namespace mopsel {

// The launch's upkeep of the content caches: the link-preview folder is normalised and the
// thumbnail folder trimmed, both in the background.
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
