// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

// The identities of a card's background loaders: a loader runs again exactly when its key
// changes. A panel counter only reaches the keys that hold it, so a file-check tick restarts only
// file cards' checks and a link-preview tick only link and text cards' image loaders.

struct CardContentKey
{
    qint64 id = 0;
    ContentHash hash;

    bool operator==(const CardContentKey &) const = default;
};

struct FileExistenceKey
{
    qint64 id = 0;
    bool isFile = false;
    int tick = 0;

    bool operator==(const FileExistenceKey &) const = default;
};

struct LinkImageKey
{
    qint64 id = 0;
    bool isURL = false;
    int tick = 0;

    bool operator==(const LinkImageKey &) const = default;
};

// The four keys of one card.
struct CardTaskKeys
{
    CardContentKey content;
    FileExistenceKey fileExistence;
    // The favicon and preview image of a link.
    LinkImageKey linkImage;
    // The album artwork of a music (text) card.
    LinkImageKey albumArt;

    bool operator==(const CardTaskKeys &) const = default;

    struct Ticks
    {
        int fileCheckTick = 0;
        int linkPreviewTick = 0;
    };
    // The link-preview generation of a link's address (the content trimmed of white space and
    // line breaks); 0 when it has none.
    using LinkGeneration = std::function<int(const QString &address)>;

    static CardTaskKeys of(const ClipboardItem &item, Ticks ticks,
                           const LinkGeneration &linkGeneration);
};

} // namespace mopsel
