// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/AlbumArtLoader.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "Services/Artwork/MusicArtworkService.h"
#include "Services/Images/ImageFileReader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardMusic.h"

namespace mopsel {

namespace {

using Apply = CardLoaderScheduler::Apply;

Apply showArt(const QImage &art)
{
    return [art](CardViewState &state) {
        if (!state.swatchColor)
            state.albumArt = art;
    };
}

} // namespace

CardLoaderScheduler::Loader albumArtLoader(MusicArtworkService &artwork, QThreadPool &pool)
{
    return [&artwork, &pool](const ClipboardItem &item) -> QFuture<Apply> {
        // Only a music card draws art: any other card has nothing to learn, and a write that
        // changes nothing would still paint it again.
        if (item.type != ItemType::text || !ItemCardView::isMusic(item))
            return QtFuture::makeReadyFuture(Apply {});
        const auto query = MusicArtworkService::cardQuery(item.title, item.preview);
        if (!query)
            return QtFuture::makeReadyFuture(showArt({}));
        // The file's name is worked out here, where the service lives; only the read is moved.
        return QtConcurrent::run(&pool, [path = artwork.cacheFile(*query)] {
            if (!QFileInfo::exists(path))
                return showArt({});
            const auto image = ImageFileReader::decodeFile(path);
            return showArt(image ? *image : QImage());
        });
    };
}

} // namespace mopsel
