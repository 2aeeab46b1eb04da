// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/CardTaskKeys.h"

#include "Core/Model/TextUtils.h"

namespace mopsel {

// Builds the four keys whose inequality restarts loaders, holding counters that do not concern an
// item at 0. When fileCheckTick goes from 3 to 4, item 7 changes from {7, true, 3} to {7, true, 4}
// as a file but stays {7, false, 0} as text.
CardTaskKeys CardTaskKeys::of(const ClipboardItem &item, Ticks ticks,
                              const LinkGeneration &linkGeneration)
{
    const qint64 id = item.id.value;
    const bool isFile = !item.localFilePaths().isEmpty();
    const bool isURL = item.type == ItemType::url;
    int generation = 0;
    if (isURL && linkGeneration)
        generation = linkGeneration(TextUtils::trimmed(item.content.toString()));
    return {
        .content = { id, item.hash },
        .fileExistence = { id, isFile, isFile ? ticks.fileCheckTick : 0 },
        .linkImage = { id, isURL, generation },
        .albumArt = { id, false, item.type == ItemType::text ? ticks.linkPreviewTick : 0 },
    };
}

} // namespace mopsel
