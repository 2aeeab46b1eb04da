// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/LinkCardLoader.h"

#include <memory>

#include <QGuiApplication>
#include <QIcon>
#include <QPromise>

#include "Core/Model/URLCleaner.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/LinkPreview/LinkMetadataService.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/FileIcons.h"

namespace mopsel {

namespace {

using Apply = CardLoaderScheduler::Apply;
using Promise = std::shared_ptr<QPromise<Apply>>;

// Adds an image to the card's state unless the load was cancelled; false when it was.
bool report(const Promise &promise, QImage CardViewState::*field, const QImage &image)
{
    if (promise->isCanceled())
        return false;
    // A source that answered without an image adds no result but still counts as success, so the
    // caller goes on to its next source.
    if (!image.isNull())
        promise->addResult(Apply([field, image](CardViewState &state) { state.*field = image; }));
    return true;
}

// Draws the icon at `side` logical pixels for the screen's scale: 64 at a ratio of 2 asks for 128
// device pixels. Without an application object the ratio is 1.
QImage iconImage(const QIcon &icon, int side)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage image = icon.pixmap(QSize(side, side), dpr).toImage();
    return image;
}

} // namespace

LinkCardLoader::LinkCardLoader(FileThumbnailService &thumbnails, AppIconProvider &icons,
                               LinkMetadataService &linkMetadata, QObject *parent)
    : QObject(parent)
    , m_thumbnails(thumbnails)
    , m_icons(icons)
    , m_linkMetadata(linkMetadata)
{
}

QFuture<CardLoaderScheduler::Apply> LinkCardLoader::load(const ClipboardItem &item)
{
    // Shared because a QPromise cannot be copied, while callbacks need it after this method has
    // returned. If the last holder goes without finish(), the promise ends its future as
    // cancelled.
    const auto promise = std::make_shared<QPromise<Apply>>();
    promise->start();
    QFuture<Apply> answer = promise->future();
    if (item.type != ItemType::url) {
        promise->finish();
        return answer;
    }
    const QString address = item.content;

    if (const auto path = URLCleaner::localFilePath(address)) {
        // Reported before the return, so the caller's future already holds the icon while the
        // thumbnail is pending.
        report(promise, &CardViewState::faviconImage,
               iconImage(FileIcons::file(m_icons, *path), fileIconSide));
        m_thumbnails.thumbnail(*path).then(this, [promise](const std::optional<QImage> &image) {
            if (image)
                report(promise, &CardViewState::ogImage, *image);
            promise->finish();
        });
        return answer;
    }

    // Runs only after the favicon step has answered, straight from load() or from the favicon's
    // callback, so the two web images are asked for in turn. The captures are by value since the
    // callback outlives this call.
    const auto loadPreview = [this, promise, address] {
        if (promise->isCanceled())
            return promise->finish();
        if (const QImage cached = m_linkMetadata.cachedImage(address); !cached.isNull()) {
            report(promise, &CardViewState::ogImage, cached);
            return promise->finish();
        }
        m_linkMetadata.loadImageAsync(address, this, [promise](const QImage &image) {
            report(promise, &CardViewState::ogImage, image);
            promise->finish();
        });
    };
    if (const QImage cached = m_linkMetadata.cachedFavicon(address); !cached.isNull()) {
        report(promise, &CardViewState::faviconImage, cached);
        loadPreview();
        return answer;
    }
    m_linkMetadata.loadFaviconAsync(address, this, [promise, loadPreview](const QImage &image) {
        // False means cancelled, not that the favicon is missing: a null image still leads to the
        // preview.
        if (!report(promise, &CardViewState::faviconImage, image))
            return promise->finish();
        loadPreview();
    });
    return answer;
}

} // namespace mopsel
