// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QHash>
#include <QSize>
#include <QString>

#include "Core/Model/ItemId.h"

namespace mopsel {

// The two verdicts the preview's sizing rules keep because the panel and its card lists ask for
// them again and again: whether an item's text is markdown (by item id) and whether an image is
// small enough for the light popover (by image path). Entries go when the store saves an edit of
// the text or image behind them, and all of them when a restore replaces the history, since the
// restored database hands out its own ids and files. One instance, made by the composition root;
// GUI thread only.
class PreviewMemos final
{
    Q_DISABLE_COPY_MOVE(PreviewMemos)

public:
    PreviewMemos() = default;

    QHash<ItemId, bool> markdownCache;
    QHash<QString, bool> smallImageCache;

    // The light popover's size of the text measured last, keyed by the text's UTF-8 length and
    // its first 64 characters: the panel asks for one text's size again on every showing and
    // move. Keyed by text, not by item, so a restore leaves it valid.
    struct LightSize
    {
        QString key;
        QSize size;
        // The text measured, shared rather than copied: asked again with the same string, the
        // memo answers before forming the key, which reads the whole text.
        QString text;
    };
    std::optional<LightSize> lightSizeCache;
    // How many texts were measured for the popover, for the tests of the memo.
    int lightSizeMeasurements = 0;

    void forgetMarkdown(ItemId id) { markdownCache.remove(id); }
    void forgetSmallImage(const QString &imagePath) { smallImageCache.remove(imagePath); }
    void clear()
    {
        markdownCache.clear();
        smallImageCache.clear();
    }
};

} // namespace mopsel
