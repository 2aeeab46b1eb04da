// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/OverlayRouting/OverlayServices.h"

#include <QPromise>

#include "Services/Barcodes/QRCodeService.h"
#include "Services/Thumbnails/ThumbnailService.h"

namespace mopsel {

// Binds the overlay router's preview hooks to the barcode and thumbnail services, so the router
// works only with paths and futures. Each hook captures the services by reference, so both must
// outlive every copy of the returned struct. Decode callbacks are turned into futures through a
// promise that is started at once and finished in the callback.
OverlayServices OverlayServices::fromContentServices(QRCodeService &barcodes,
                                                     ThumbnailService &thumbnails)
{
    OverlayServices services;
    services.warmBarcodes = [&barcodes](const QString &path) { return barcodes.warm(path); };
    services.cachedBarcodes = [&barcodes](const QString &path) { return barcodes.cached(path); };
    services.isPreviewThumbnailCached = [&thumbnails](const QString &path) {
        return thumbnails.cached(path, ThumbnailService::previewDimension).has_value();
    };
    services.decodePreviewThumbnail = [&thumbnails](const QString &path) {
        // Shared so that the callback keeps the promise alive after this lambda returns; a
        // QPromise destroyed unfinished cancels its future.
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> future = promise->future();
        promise->start();
        const auto job = thumbnails.decodeTask(path, ThumbnailService::previewDimension,
                                               ThumbnailService::Priority::userInitiated);
        // The image is ignored: a failed decode finishes the future too, so a preview waiting for
        // it still opens.
        job->whenFinished(&thumbnails, [promise](const std::optional<QImage> &) {
            promise->finish();
        });
        return future;
    };
    services.warmBarcodesFromPreviewThumbnail = [&barcodes, &thumbnails](const QString &path) {
        // With a cached result no picture is needed, so no decode is requested.
        if (barcodes.cached(path))
            return barcodes.warm(path);
        auto promise = std::make_shared<QPromise<QStringList>>();
        QFuture<QStringList> future = promise->future();
        promise->start();
        const auto job = thumbnails.decodeTask(path, ThumbnailService::previewDimension,
                                               ThumbnailService::Priority::userInitiated);
        const auto scan = [promise, path, &barcodes](const std::optional<QImage> &image) {
            // No picture: the scan reads the file itself and fails or succeeds on its own.
            QFuture<QStringList> found = image ? barcodes.warm(path, *image) : barcodes.warm(path);
            found.then(&barcodes, [promise](const QStringList &payloads) {
                // Added before finish(), since a finished promise takes no more results; an empty
                // list still counts as one result.
                promise->addResult(payloads);
                promise->finish();
            });
        };
        job->whenFinished(&barcodes, scan);
        return future;
    };
    return services;
}

} // namespace mopsel
