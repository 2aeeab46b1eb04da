// SPDX-License-Identifier: GPL-3.0-or-later
// The sizing rules of the preview: popover or window, and the window's size per item type.
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPromise>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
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
#include "UI/OverlayWindow/FilePreviews/FilePreview.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"
#include "UI/OverlayWindow/RichPreviews/VideoPlayerView.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/MouseScreen.h"

namespace mopsel {

namespace {

constexpr qint64 kLightMaxWidth = 440;
constexpr qint64 kLightMaxHeight = 360;
constexpr int kVideoProbeMs = 3000;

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
    if (paths.size() != 1)
        return std::nullopt;
    return paths.first();
}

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

QSizeF webPageSize(const QRectF &frame)
{
    return { std::min(1200.0, 0.72 * frame.width()), std::min(900.0, 0.85 * frame.height()) };
}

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
        QSizeF size = maxW < maxH * aspect
            ? QSizeF(maxW, maxW * page->height() / page->width())
            : QSizeF(maxH * aspect, maxH);
        return QSizeF(std::max(420.0, size.width()), std::max(360.0, size.height()));
    }
    if (FileTextLoader::markdownExtensions().contains(ext)
        || FileTextLoader::textExtensions().contains(ext))
        return readingSize(maxW, maxH);
    return std::nullopt;
}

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

// What the standard frame puts around its content: the header row (12 points of padding about
// the title, the capture time and the close button) and the divider under it.
constexpr double kFrameHeaderPadding = 12;
constexpr double kFrameCloseButton = 24;
constexpr double kFrameTitleSize = 13; // the title's size in PreviewOverlayContent
// The insets of the text and markdown file views, and the text views' own sizes.
constexpr double kFileTextInset = 16;
constexpr double kFileCodeSize = 12.5;
constexpr double kMarkdownBlockSpacing = 10;
constexpr double kMarkdownTableCellPadding = 16;
// More text than this is not measured: such a file fills the reading window anyway.
constexpr qsizetype kMeasuredCharacters = 20'000;

double frameHeaderHeight()
{
    const QFontMetricsF title(Fonts::system(kFrameTitleSize, QFont::DemiBold));
    return 2 * kFrameHeaderPadding + std::max(kFrameCloseButton, std::ceil(title.height())) + 1;
}

// The vertical bar of a text file's view, always shown.
double scrollBarExtent()
{
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// A text as one document: its widest line unbroken, and its height once wrapped at `maxWidth`
// when it is wider.
QSizeF measuredText(QTextDocument &document, double maxWidth)
{
    document.setDocumentMargin(0);
    QTextOption noWrap = document.defaultTextOption();
    noWrap.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(noWrap);
    const double width = std::min(maxWidth, std::ceil(document.idealWidth()));
    QTextOption wrap = document.defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrap);
    document.setTextWidth(width);
    return { width, std::ceil(document.size().height()) };
}

QString measuredPart(const QString &text)
{
    return text.size() > kMeasuredCharacters ? text.left(kMeasuredCharacters) : text;
}

// A text or code file as its view lays it out: monospaced, inset on every side, beside the bar.
QSizeF textFileContent(const QString &text, double maxWidth)
{
    // Written as the view writes it, with its line spacing.
    const QWidget appearance;
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    MDBlocksView::fillDocument(document, MDText { measuredPart(text), {}, {} },
                               Fonts::monospaced(kFileCodeSize), appearance);
    const double chrome = 2 * kFileTextInset + scrollBarExtent();
    const QSizeF text_ = measuredText(document, maxWidth - chrome);
    return { text_.width() + chrome, text_.height() + 2 * kFileTextInset };
}

// Rendered markdown: its text blocks as the blocks view writes them, its tables by their widest
// cells, 10 points between blocks.
QSizeF markdownContent(const QList<MDBlock> &blocks, double maxWidth)
{
    const QWidget appearance;
    const QFont base = appearance.font();
    const double chrome = 2 * kFileTextInset + scrollBarExtent();
    const double room = maxWidth - chrome;
    double width = 0;
    double height = 0;
    const QFontMetricsF cells(base);
    for (const MDBlock &block : blocks) {
        if (height > 0)
            height += kMarkdownBlockSpacing;
        if (block.kind == MDBlock::Kind::text) {
            QTextDocument document;
            document.setUndoRedoEnabled(false);
            MDBlocksView::fillDocument(document, block.text, base, appearance);
            const QSizeF size = measuredText(document, room);
            width = std::max(width, size.width());
            height += size.height();
            continue;
        }
        QList<double> columns;
        const auto widen = [&](const QList<MDText> &row) {
            for (qsizetype i = 0; i < row.size(); ++i) {
                if (columns.size() <= i)
                    columns.append(0);
                columns[i] = std::max(columns[i], cells.horizontalAdvance(row[i].text)
                                          + kMarkdownTableCellPadding);
            }
        };
        widen(block.header);
        for (const QList<MDText> &row : block.rows)
            widen(row);
        double tableWidth = 0;
        for (const double column : std::as_const(columns))
            tableWidth += column;
        width = std::max(width, std::min(room, tableWidth));
        height += double(block.rows.size() + 1) * (cells.height() + kMarkdownTableCellPadding / 2);
    }
    return { width + chrome, height + 2 * kFileTextInset };
}

// The size a media player without outputs reads from the file's metadata, for movies whose
// header the program cannot read itself.
void probeWithPlayer(const QString &path, const PreviewServices &services,
                     const std::shared_ptr<QPromise<std::optional<QSizeF>>> &promise)
{
    auto *player = new QMediaPlayer(QCoreApplication::instance());
    auto *deadline = new QTimer(player);
    deadline->setSingleShot(true);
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
        if (player->mediaStatus() < QMediaPlayer::LoadedMedia)
            return;
        if (!player->hasVideo()) {
            answer(std::nullopt);
            return;
        }
        const QMediaMetaData meta = player->metaData();
        const QSize resolution = meta.value(QMediaMetaData::Resolution).toSize();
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
    player->setSource(QUrl::fromLocalFile(path));
}

} // namespace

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
        std::optional<QString> plain;
        // Only the program's own attachment is read, and only a regular file.
        if (services.ownsAttachment && services.ownsAttachment(item) && isRegularFile(item.content)) {
            QFile file(item.content);
            if (file.open(QIODevice::ReadOnly))
                plain = RichText::plainTextOfRtf(file.readAll());
        }
        if (!plain) {
            memo.insert(item.id, false);
            return false;
        }
        text = *plain;
    }
    const bool markdown = ContentRecognition::markdownHeuristic(text);
    memo.insert(item.id, markdown);
    return markdown;
}

void PreviewOverlay::invalidateMarkdownCache(ItemId id, const PreviewServices &services)
{
    services.memos.forgetMarkdown(id);
}

QSizeF PreviewOverlay::windowSize(const ClipboardItem &item, const PreviewServices &services)
{
    const QRectF frame = visibleFrame(services);
    const double maxW = 0.85 * frame.width();
    const double maxH = 0.85 * frame.height();

    if (const std::optional<QString> path = item.imagePath()) {
        if (const std::optional<ImageInfo> info = services.imageInfo.load(*path)) {
            // A picture is shown at most at its own size: enlarged, a small one turns blurred
            // and blocky. A large one is fitted into the screen.
            const double w = std::max<qint64>(1, info->pixelWidth);
            const double h = std::max<qint64>(1, info->pixelHeight);
            const double fit = std::min({ 1.0, maxW / w, maxH / h });
            return { std::max(320.0, fit * w), std::max(240.0, fit * h) };
        }
    }
    switch (item.type) {
    case ItemType::text:
    case ItemType::rtf:
        if (isMarkdownContent(item, services))
            return readingSize(maxW, maxH);
        return { 640, 560 };
    case ItemType::image:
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
    if (std::abs(rotationDegrees) % 180 == 90)
        std::swap(w, h);
    if (w <= 1 || h <= 1)
        return std::nullopt;
    const double s = std::min(1.0, std::min(0.72 * frame.width() / w, 0.75 * frame.height() / h));
    return QSizeF(std::max(480.0, s * w), std::max(270.0, s * h));
}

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
    return QStringView(text).sliced(at + 7).toInt();
}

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

QSizeF PreviewOverlay::contentFittedSize(QSizeF content, const QRectF &frame, bool wide)
{
    const double maxW = wide ? 0.85 * frame.width() : std::min(760.0, 0.85 * frame.width());
    const double maxH = 0.85 * frame.height();
    return { std::clamp(std::ceil(content.width()), 360.0, std::max(360.0, maxW)),
             std::clamp(std::ceil(content.height() + frameHeaderHeight()), 280.0,
                        std::max(280.0, maxH)) };
}

QFuture<std::optional<QSizeF>> PreviewOverlay::qlWindowSize(const ClipboardItem &item,
                                                            const PreviewServices &services)
{
    if (item.type == ItemType::file) {
        // The views the preview draws itself are as large as what they show, a short file in a
        // small window.
        const FilePreview::Choice choice = FilePreview::choose(item.content);
        const QRectF frame = visibleFrame(services);
        const auto fitted = [frame](bool wide) {
            return [frame, wide](const std::optional<QSizeF> &content) -> std::optional<QSizeF> {
                if (!content)
                    return std::nullopt;
                return contentFittedSize(*content, frame, wide);
            };
        };
        const double readingWidth = std::min(760.0, 0.85 * frame.width());
        switch (choice.kind) {
        case FilePreview::Kind::pathList:
            return QtFuture::makeReadyFuture(
                fitted(true)(QSizeF(FilePathList::preferredSize(item.content))));
        case FilePreview::Kind::table:
            return QtConcurrent::run(&services.workers.pool(), &CSVTableView::load, choice.path)
                .then(QCoreApplication::instance(),
                      [fitted](const std::optional<CSVTableView::Table> &table) {
                          if (!table)
                              return std::optional<QSizeF>();
                          const QSize grid = CSVTableView::preferredSize(*table);
                          return fitted(true)(
                              QSizeF(grid.width() + scrollBarExtent(),
                                     grid.height() + scrollBarExtent()));
                      });
        case FilePreview::Kind::markdown:
            return QtConcurrent::run(&services.workers.pool(),
                                     [path = choice.path]() -> std::optional<QList<MDBlock>> {
                                         const std::optional<QString> text
                                             = FileTextLoader::load(path);
                                         if (!text)
                                             return std::nullopt;
                                         return MarkdownRenderer::renderBlocks(
                                             measuredPart(*text));
                                     })
                .then(QCoreApplication::instance(),
                      [fitted, readingWidth](const std::optional<QList<MDBlock>> &blocks) {
                          if (!blocks)
                              return std::optional<QSizeF>();
                          return fitted(false)(markdownContent(*blocks, readingWidth));
                      });
        case FilePreview::Kind::text:
            return QtConcurrent::run(&services.workers.pool(),
                                     [path = choice.path] { return FileTextLoader::load(path); })
                .then(QCoreApplication::instance(),
                      [fitted, readingWidth](const std::optional<QString> &text) {
                          if (!text)
                              return std::optional<QSizeF>();
                          return fitted(false)(textFileContent(*text, readingWidth));
                      });
        default:
            break;
        }
    }
    const std::optional<QString> path = singlePath(item);
    if (!path || !isRegularFile(*path) || drawnByThePreview(lowerSuffix(*path)))
        return QtFuture::makeReadyFuture(std::optional<QSizeF>());
    // A picture's window follows the picture's own size (windowSize()); its thumbnail's shape
    // blown up to the screen would enlarge a small picture.
    if (item.imagePath() && services.imageInfo.load(*path))
        return QtFuture::makeReadyFuture(std::optional<QSizeF>());
    return services.fileThumbnails.thumbnail(*path).then(
        QCoreApplication::instance(),
        [services](const std::optional<QImage> &thumbnail) -> std::optional<QSizeF> {
            if (!thumbnail || thumbnail->width() <= 1 || thumbnail->height() <= 1)
                return std::nullopt;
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
