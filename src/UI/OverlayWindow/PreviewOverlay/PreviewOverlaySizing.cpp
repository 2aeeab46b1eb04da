// SPDX-License-Identifier: GPL-3.0-or-later
// The sizing rules of the preview: popover or window, and the window's size per item type.
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPromise>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Model/FilePaths.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/RichText/RichText.h"
#include "Core/Settings/AppSettings.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Metadata/MovieHeader.h"
#include "Services/Pdf/PdfPageReader.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/Shared/MouseScreen.h"

namespace mopsel {

namespace {

// Both limits are inclusive: isLightweight still takes an image of 440 by 360 pixels as light,
// while 441 by 10 is too wide.
constexpr qint64 kLightMaxWidth = 440;
constexpr qint64 kLightMaxHeight = 360;
// In milliseconds. When it runs out, probeWithPlayer answers with no size, so that whoever waits
// on the future still gets a result.
constexpr int kVideoProbeMs = 3000;

// A callback in the services takes precedence over the screen under the pointer. With neither, the
// rectangle is null and every share of it is zero, so that a size rule falls back to its fixed
// minimum: generalSize then gives 720 by 480.
QRectF visibleFrame(const PreviewServices &services)
{
    if (services.visibleFrame)
        return services.visibleFrame();
    if (QScreen *screen = mouseScreen())
        return QRectF(screen->availableGeometry());
    return {};
}

// The one path of a file item: its content split at line feeds, empty pieces dropped.
std::optional<QString> singlePath(const ClipboardItem &item)
{
    if (item.type != ItemType::file)
        return std::nullopt;
    const QStringList paths = FilePaths::split(item.content);
    // An item of two or more files has no document to measure, so the callers take it like an item
    // without a path.
    if (paths.size() != 1)
        return std::nullopt;
    return paths.first();
}

// The suffix is what follows the last dot, so "a.tar.gz" gives "gz". It is lowered because the
// extension names it is compared with are written in lower case.
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Only a regular file is opened: a FIFO or device named like a document would block or be read
// without end.
bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile();
}

bool isWebLink(const ClipboardItem &item)
{
    return QRCodeService::asOpenableURL(item.content).has_value();
}

// There is an upper limit but no lower one. A frame of 1920 by 1080 gives 1382 by 918 before the
// limits and 1200 by 900 after them.
QSizeF webPageSize(const QRectF &frame)
{
    return { std::min(1200.0, 0.72 * frame.width()), std::min(900.0, 0.85 * frame.height()) };
}

// The inner maximum is the floor and the outer minimum the ceiling. A frame of 1920 by 1080 gives
// 1152 by 648; one 1000 wide would give 600 and is raised to 720.
QSizeF generalSize(const QRectF &frame)
{
    return { std::min(1200.0, std::max(720.0, 0.6 * frame.width())),
             std::min(800.0, std::max(480.0, 0.6 * frame.height())) };
}

QSizeF readingSize(double maxW, double maxH)
{
    return { std::min(760.0, maxW), maxH };
}

std::optional<QSizeF> pdfPageSize(const QString &path)
{
    return PdfPageReader::firstPageSize(path);
}

// An empty result means that no rule for documents applies, and windowSize then uses generalSize.
// That covers several paths, a path that is no regular file, a PDF whose first page gives no size,
// and any other extension.
std::optional<QSizeF> documentWindowSize(const ClipboardItem &item, double maxW, double maxH)
{
    const std::optional<QString> path = singlePath(item);
    if (!path || !isRegularFile(*path))
        return std::nullopt;
    const QString ext = lowerSuffix(*path);
    if (ext == u"pdf") {
        const std::optional<QSizeF> page = pdfPageSize(*path);
        if (!page)
            return std::nullopt;
        const double aspect = page->width() / page->height();
        // The page is fitted into the limits by the side that runs out first. With limits of 1632
        // by 918, a page of 600 by 800 has an aspect of 0.75; 918 * 0.75 = 688.5 fits the width,
        // so the size is 688.5 by 918.
        QSizeF size = maxW < maxH * aspect
            ? QSizeF(maxW, maxW * page->height() / page->width())
            : QSizeF(maxH * aspect, maxH);
        // The floors work on each side alone, after the fit, so a very narrow page loses its
        // proportions: 92 by 918 becomes 420 by 918.
        return QSizeF(std::max(420.0, size.width()), std::max(360.0, size.height()));
    }
    if (FileTextLoader::markdownExtensions().contains(ext)
        || FileTextLoader::textExtensions().contains(ext))
        return readingSize(maxW, maxH);
    return std::nullopt;
}

// qlWindowSize asks for no thumbnail of these extensions. An extension that gains its own view has
// to be found here too, or its window would be sized from a thumbnail.
bool drawnByThePreview(const QString &ext)
{
    static const QSet<QString> ownAndSpreadsheets {
        QStringLiteral("pdf"),  QStringLiteral("csv"),  QStringLiteral("tsv"),
        QStringLiteral("json"), QStringLiteral("xlsx"), QStringLiteral("xls"),
        QStringLiteral("xlsm"), QStringLiteral("xlsb"), QStringLiteral("numbers"),
        QStringLiteral("ods"),
    };
    return ownAndSpreadsheets.contains(ext) || VideoPlayerView::supportedExtensions().contains(ext)
        || FileTextLoader::markdownExtensions().contains(ext)
        || FileTextLoader::textExtensions().contains(ext);
}

// The size a media player without outputs reads from the file's metadata, for movies whose
// header the program cannot read itself.
void probeWithPlayer(const QString &path, const PreviewServices &services,
                     const std::shared_ptr<QPromise<std::optional<QSizeF>>> &promise)
{
    // The application is the parent because the player has to outlive this call. The timer is a
    // child of the player and goes away with it.
    auto *player = new QMediaPlayer(QCoreApplication::instance());
    auto *deadline = new QTimer(player);
    deadline->setSingleShot(true);
    // Status, metadata, error and deadline can each bring an answer, and only the first may count,
    // as the promise takes a single result. The player is deleted later and not at once, because
    // this often runs inside one of its own signals.
    const auto answer = [promise, player](std::optional<QSizeF> size) {
        if (promise->future().isFinished())
            return;
        promise->addResult(size);
        promise->finish();
        player->disconnect();
        player->deleteLater();
    };
    // The resolution may come with the loaded state or in a later metadata change.
    const auto measure = [answer, player, services] {
        // The status values are ordered, so this holds back while there is no media or it is still
        // loading. Invalid media would pass the comparison, which is why the status slot deals
        // with it first.
        if (player->mediaStatus() < QMediaPlayer::LoadedMedia)
            return;
        if (!player->hasVideo()) {
            answer(std::nullopt);
            return;
        }
        const QMediaMetaData meta = player->metaData();
        const QSize resolution = meta.value(QMediaMetaData::Resolution).toSize();
        // No answer is given here, so the probe stays open for the next metadata change or the
        // deadline.
        if (!resolution.isValid())
            return;
        // The screen is read when the answer is there, as the pointer may have moved.
        answer(PreviewOverlay::videoSize(
            QSizeF(resolution),
            PreviewOverlay::rotationDegrees(meta.value(QMediaMetaData::Orientation)),
            visibleFrame(services)));
    };
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                     [answer, measure](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::InvalidMedia)
                             answer(std::nullopt);
                         else
                             measure();
                     });
    QObject::connect(player, &QMediaPlayer::metaDataChanged, player, measure);
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [answer] { answer(std::nullopt); });
    QObject::connect(deadline, &QTimer::timeout, player, [answer] { answer(std::nullopt); });
    deadline->start(kVideoProbeMs);
    // The source is set last, when all the connections and the deadline are in place, so that an
    // early error or status change is not missed.
    player->setSource(QUrl::fromLocalFile(path));
}

} // namespace

// Text is light unless it reads as Markdown, rich text and links never are, and an image has to be
// small and without a known barcode. Only barcode results already in the cache are asked for; no
// scan is started here.
bool PreviewOverlay::isLightweight(const ClipboardItem &item, const PreviewServices &services)
{
    switch (item.type) {
    case ItemType::image:
    case ItemType::file: {
        if (item.videoPath())
            return false;
        const std::optional<QString> path = item.imagePath();
        if (!path)
            return false;
        // Before the memo: a scan that finished after the memo said "light" still wins.
        if (const std::optional<QStringList> payloads = services.barcodes.cached(*path);
            payloads && !payloads->isEmpty())
            return false;
        auto &memo = services.memos.smallImageCache;
        if (const auto hit = memo.constFind(*path); hit != memo.cend())
            return *hit;
        const std::optional<ImageInfo> info = services.imageInfo.load(*path);
        // The lower bound of 1 turns away images that report no size. An image whose information
        // cannot be loaded is remembered as not light too, so it is not loaded again for this
        // question.
        const bool light = info && info->pixelWidth >= 1 && info->pixelWidth <= kLightMaxWidth
            && info->pixelHeight >= 1 && info->pixelHeight <= kLightMaxHeight;
        memo.insert(*path, light);
        return light;
    }
    case ItemType::text:
        return !isMarkdownContent(item, services);
    case ItemType::rtf:
    case ItemType::url:
        return false;
    }
    return false;
}

// The image's own pixel size with a floor of 120 by 80: an icon of 32 by 32 gives 120 by 80. There
// is no upper limit here, as isLightweight is what holds the size down.
std::optional<QSizeF> PreviewOverlay::lightImageSize(const ClipboardItem &item,
                                                     const PreviewServices &services)
{
    if (item.type == ItemType::text)
        return std::nullopt;
    const std::optional<QString> path = item.imagePath();
    if (!path)
        return std::nullopt;
    const std::optional<ImageInfo> info = services.imageInfo.load(*path);
    if (!info)
        return std::nullopt;
    return QSizeF(std::max<qint64>(120, info->pixelWidth), std::max<qint64>(80, info->pixelHeight));
}

// The answer is kept by item id, not by content, so it survives a change of the content until the
// memo forgets that id.
bool PreviewOverlay::isMarkdownContent(const ClipboardItem &item, const PreviewServices &services)
{
    if (item.type != ItemType::text && item.type != ItemType::rtf)
        return false;
    auto &memo = services.memos.markdownCache;
    if (const auto hit = memo.constFind(item.id); hit != memo.cend())
        return *hit;
    QString text;
    if (item.type == ItemType::text) {
        text = item.content;
    } else {
        // The content of a rich text item is used as a file path. This stays empty when the
        // attachment is not owned, is no regular file or cannot be opened.
        std::optional<QString> plain;
        // Only the program's own attachment is read, and only a regular file.
        if (services.ownsAttachment && services.ownsAttachment(item) && isRegularFile(item.content)) {
            QFile file(item.content);
            if (file.open(QIODevice::ReadOnly))
                plain = RichText::plainTextOfRtf(file.readAll());
        }
        if (!plain) {
            // The failure is remembered as well, so that later calls do not try the file again.
            memo.insert(item.id, false);
            return false;
        }
        text = *plain;
    }
    const bool markdown = ContentRecognition::markdownHeuristic(text);
    memo.insert(item.id, markdown);
    return markdown;
}

// To be called when the content behind an id changes; isLightweight and windowSize both rest on
// the remembered answer.
void PreviewOverlay::invalidateMarkdownCache(ItemId id, const PreviewServices &services)
{
    services.memos.forgetMarkdown(id);
}

// An image with readable information is sized by its pixels whatever the item's type; only then
// does the type decide. The limits are 85 percent of the visible frame, while the fixed sizes and
// floors ignore the frame.
QSizeF PreviewOverlay::windowSize(const ClipboardItem &item, const PreviewServices &services)
{
    const QRectF frame = visibleFrame(services);
    const double maxW = 0.85 * frame.width();
    const double maxH = 0.85 * frame.height();

    if (const std::optional<QString> path = item.imagePath()) {
        if (const std::optional<ImageInfo> info = services.imageInfo.load(*path)) {
            // At least 1, since both sides are divisors below.
            const double w = std::max<qint64>(1, info->pixelWidth);
            const double h = std::max<qint64>(1, info->pixelHeight);
            // A small image is enlarged until it is 60 percent of the frame high, and a large one
            // keeps its scale of 1. In a frame of 1920 by 1080, an image of 600 by 400 gets 1.62
            // and becomes 972 by 648.
            const double s0 = std::max(1.0, 0.6 * frame.height() / h);
            const double w0 = s0 * w;
            const double h0 = s0 * h;
            // Above 1 the scaled image already fits and is not enlarged further. An image of 4000
            // by 3000 in the same frame gives min(0.408, 0.306), so it shrinks to 1224 by 918.
            const double fit = std::min(maxW / w0, maxH / h0);
            if (fit > 1)
                return { std::max(320.0, w0), std::max(240.0, h0) };
            return { std::max(320.0, fit * w0), std::max(240.0, fit * h0) };
        }
    }
    switch (item.type) {
    case ItemType::text:
    case ItemType::rtf:
        if (isMarkdownContent(item, services))
            return readingSize(maxW, maxH);
        return { 640, 560 };
    case ItemType::image:
        // Reached by an image item only when it has no path or its information could not be
        // loaded.
        return generalSize(frame);
    case ItemType::url:
        // Only web addresses are previewed as pages; any other link gets the link block's size.
        if (services.settings.generateLinkPreviews() && isWebLink(item))
            return webPageSize(frame);
        return { 560, 300 };
    case ItemType::file:
        if (const std::optional<QSizeF> size = documentWindowSize(item, maxW, maxH))
            return *size;
        return generalSize(frame);
    }
    return generalSize(frame);
}

// A resolved barcode replaces the item's own size. A link gets the page size only while link
// previews are on; otherwise the window is a fixed 640 by 420, in step with isQrLinkLayout, which
// then chooses the text layout.
QSizeF PreviewOverlay::windowSize(const ClipboardItem &item,
                                  const std::optional<QRCodeService::Resolved> &qrResolved,
                                  const PreviewServices &services)
{
    if (!qrResolved)
        return windowSize(item, services);
    if (qrResolved->kind == QRCodeService::Resolved::Kind::text)
        return { 640, 480 };
    if (services.settings.generateLinkPreviews())
        return webPageSize(visibleFrame(services));
    return { 640, 420 };
}

std::optional<QSizeF> PreviewOverlay::videoSize(QSizeF resolution, int rotationDegrees,
                                                const QRectF &frame)
{
    double w = std::abs(resolution.width());
    double h = std::abs(resolution.height());
    // A quarter turn exchanges the sides: 90, 270 and -90 all leave 90 here, while 0 and 180 do
    // not.
    if (std::abs(rotationDegrees) % 180 == 90)
        std::swap(w, h);
    if (w <= 1 || h <= 1)
        return std::nullopt;
    // A video is shrunk but never enlarged. A 1920 by 1080 movie turned by 90 degrees is 1080 by
    // 1920; in a frame of 1920 by 1080 the scale is 810 / 1920 = 0.42, which gives 456 by 810, and
    // the floor widens it to 480 by 810.
    const double s = std::min(1.0, std::min(0.72 * frame.width() / w, 0.75 * frame.height() / h));
    return QSizeF(std::max(480.0, s * w), std::max(270.0, s * h));
}

// Takes a number as it is and otherwise looks for the digits after the last "rotate-". A missing
// value or unreadable text counts as 0, and a flip is ignored because mirroring does not change
// the size.
int PreviewOverlay::rotationDegrees(const QVariant &orientation)
{
    bool isNumber = false;
    const int degrees = orientation.toInt(&isNumber);
    if (isNumber)
        return degrees;
    // GStreamer's image-orientation tag: "rotate-90", "flip-rotate-270", …
    const QString text = orientation.toString();
    const qsizetype at = text.lastIndexOf(u"rotate-");
    if (at < 0)
        return 0;
    // The marker is 7 characters long: in "flip-rotate-270" it is found at 5, so the number starts
    // at 12.
    return QStringView(text).sliced(at + 7).toInt();
}

// The future ends with one result on each path: at once for something that is no regular file,
// from the header, or from the player. An empty result means that no size could be found.
QFuture<std::optional<QSizeF>> PreviewOverlay::videoWindowSize(const QString &path,
                                                               const PreviewServices &services)
{
    auto promise = std::make_shared<QPromise<std::optional<QSizeF>>>();
    QFuture<std::optional<QSizeF>> future = promise->future();
    promise->start();
    if (!isRegularFile(path)) {
        promise->addResult(std::nullopt);
        promise->finish();
        return future;
    }
    // Starting a media player takes over a second; the movie's header answers in a few reads.
    // Only a file whose header cannot be read is left to the player.
    QtConcurrent::run(&services.workers.pool(), [path] { return MovieHeader::read(path); })
        .then(QCoreApplication::instance(),
              [promise, path, services](const MovieHeader::Probe &probe) {
                  if (!probe.isMovie) {
                      probeWithPlayer(path, services, promise);
                      return;
                  }
                  // Stays empty for a movie without a video track; the header has settled that, so
                  // no player is started.
                  std::optional<QSizeF> size;
                  if (probe.video) {
                      size = videoSize(QSizeF(probe.video->size), probe.video->rotationDegrees,
                                       visibleFrame(services));
                  }
                  promise->addResult(size);
                  promise->finish();
              });
    return future;
}

// Sizes the window of a single file that the preview does not draw itself, using its thumbnail. In
// all other cases the future is ready at once and empty.
QFuture<std::optional<QSizeF>> PreviewOverlay::qlWindowSize(const ClipboardItem &item,
                                                            const PreviewServices &services)
{
    const std::optional<QString> path = singlePath(item);
    if (!path || !isRegularFile(*path) || drawnByThePreview(lowerSuffix(*path)))
        return QtFuture::makeReadyFuture(std::optional<QSizeF>());
    return services.fileThumbnails.thumbnail(*path).then(
        QCoreApplication::instance(),
        [services](const std::optional<QImage> &thumbnail) -> std::optional<QSizeF> {
            if (!thumbnail || thumbnail->width() <= 1 || thumbnail->height() <= 1)
                return std::nullopt;
            // Only the proportions of the thumbnail matter, not its pixel count. One of 300 by 200
            // has an aspect of 1.5; in a frame of 1920 by 1080 that gives 918 * 1.5 = 1377 by 918.
            const double aspect = double(thumbnail->width()) / thumbnail->height();
            const QRectF frame = visibleFrame(services);
            const double maxW = 0.85 * frame.width();
            const double maxH = 0.85 * frame.height();
            const QSizeF size = maxW >= maxH * aspect ? QSizeF(maxH * aspect, maxH)
                                                      : QSizeF(maxW, maxW / aspect);
            return QSizeF(std::max(480.0, size.width()), std::max(360.0, size.height()));
        });
}

} // namespace mopsel
