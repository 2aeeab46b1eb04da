// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QObject>

#include "Core/Model/ClipboardItem.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"

namespace mopsel {

class AppIconProvider;
class FileThumbnailService;
class LinkMetadataService;

// The link-image loader of link cards: the site's icon and the link's preview picture into the
// card's `faviconImage` and `ogImage`. A link to a local file gets the file's icon at once and
// its thumbnail when ready, whatever the link-preview setting; a web link gets what the
// link-metadata service has in memory at once, else what its loads answer (which may start the
// fetch; later data raises the link's generation, which restarts this loader). An image is set
// only when a source gives one, so a reload never blanks the face.
//
// Each load's future carries one result per image, as it arrives, and ends when the last source
// answered or the load was cancelled. Made by the owner of the card lists; the services must
// outlive it. GUI thread.
class LinkCardLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkCardLoader)

public:
    LinkCardLoader(FileThumbnailService &thumbnails, AppIconProvider &icons,
                   LinkMetadataService &linkMetadata, QObject *parent = nullptr);

    QFuture<CardLoaderScheduler::Apply> load(const ClipboardItem &item);

    // The side, in logical pixels, at which a local file's icon is drawn into its image.
    static constexpr int fileIconSide = 64;

private:
    FileThumbnailService &m_thumbnails;
    AppIconProvider &m_icons;
    LinkMetadataService &m_linkMetadata;
};

} // namespace mopsel
