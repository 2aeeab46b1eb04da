// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

// The content services as the clipboard store uses them. The services live in higher layers
// (link previews, artwork, thumbnails and text recognition need the network, images or
// Tesseract), so the store sees them through these small interfaces, handed to it by the
// composition root. Each interface has a no-op implementation for a service that is not built or
// not wanted (tests, degraded runs). All calls and callbacks happen on the GUI thread.

// Link previews: page titles, preview images and icons of copied links.
class LinkMetadataProvider
{
public:
    // A fetch found a page title for the address it was given.
    using TitleHandler = std::function<void(const QString &urlString, const QString &title)>;
    // A fetch stored new preview data; cards showing links redraw.
    using UpdateHandler = std::function<void()>;

    LinkMetadataProvider() = default;
    virtual ~LinkMetadataProvider() = default;
    LinkMetadataProvider(const LinkMetadataProvider &) = delete;
    LinkMetadataProvider &operator=(const LinkMetadataProvider &) = delete;

    // One handler each; a new one replaces the old.
    virtual void setOnTitle(TitleHandler handler) = 0;
    virtual void setOnUpdate(UpdateHandler handler) = 0;

    // Starts fetching the preview of `urlString` unless `key` is in flight or fetched already, or
    // the address is not a web address. The results arrive through the two handlers.
    virtual void fetch(const QString &urlString, const QString &key) = 0;
    // Forgets that the address was fetched, so that the next fetch goes to the network again.
    virtual void invalidateForRefresh(const QString &urlString) = 0;
    // Loads the cached previews of these addresses into memory (no network).
    virtual void preheat(const QStringList &urlStrings) = 0;
    // Drops everything cached for the address (its item is gone or its title was wrong).
    virtual void evict(const QString &urlString) = 0;

    // The 32-character cache key of an address: the lowercase hexadecimal of the first 16 bytes
    // of the SHA-256 of its UTF-8.
    static QString cacheKey(const QString &urlString);
};

// Album artwork of music cards.
class MusicArtworkProvider
{
public:
    using ArtworkHandler = std::function<void()>;

    MusicArtworkProvider() = default;
    virtual ~MusicArtworkProvider() = default;
    MusicArtworkProvider(const MusicArtworkProvider &) = delete;
    MusicArtworkProvider &operator=(const MusicArtworkProvider &) = delete;

    // Called whenever artwork was obtained; music cards redraw.
    virtual void setOnArtwork(ArtworkHandler handler) = 0;
    // Looks the track's artwork up (cache, else catalogue search and download) in the background.
    virtual void fetch(const MusicMetadataService::Track &track) = 0;
};

// Thumbnails of images and image files.
class ThumbnailProvider
{
public:
    ThumbnailProvider() = default;
    virtual ~ThumbnailProvider() = default;
    ThumbnailProvider(const ThumbnailProvider &) = delete;
    ThumbnailProvider &operator=(const ThumbnailProvider &) = delete;

    // Decodes (or loads from the disk cache) the thumbnails of paths not yet in memory.
    virtual void preheat(const QStringList &paths, int maxDimension) = 0;
    // Forgets every thumbnail of the path, in memory and on disk, and any decode still running.
    virtual void evict(const QString &path) = 0;
};

// Text in images. The futures may finish on any thread; the store applies their results on the
// GUI thread.
class TextRecognizer
{
public:
    TextRecognizer() = default;
    virtual ~TextRecognizer() = default;
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // All text of the encoded image, joined by single spaces; nothing when there is none or the
    // recognition failed.
    virtual QFuture<std::optional<QString>> recognizeText(const QByteArray &imageBytes) = 0;
    // The same for an image file, read off the GUI thread; an unreadable file gives nothing.
    virtual QFuture<std::optional<QString>> recognizeTextInFile(const QString &path) = 0;
};

// Memos that previews, cards and the barcode scanner keep per image path or item id, dropped when
// the image or text behind them changes.
class ContentMemos
{
public:
    ContentMemos() = default;
    virtual ~ContentMemos() = default;
    ContentMemos(const ContentMemos &) = delete;
    ContentMemos &operator=(const ContentMemos &) = delete;

    // The barcodes found in the image.
    virtual void forgetBarcodes(const QString &imagePath) = 0;
    // The image's facts (size, format, EXIF).
    virtual void forgetImageInfo(const QString &imagePath) = 0;
    // Whether the image opens in the light popover.
    virtual void forgetSmallImage(const QString &imagePath) = 0;
    // Whether the item's text is shown as markdown.
    virtual void forgetMarkdown(ItemId id) = 0;
    // The history was replaced: the same ids and paths may now name other content, so the
    // preview's verdicts go, all of them.
    virtual void forgetPreviewVerdicts() = 0;
};

// The services handed to the store. A missing one is replaced by its no-op implementation; the
// given ones must outlive the store.
struct ContentServices
{
    LinkMetadataProvider *linkMetadata = nullptr;
    MusicArtworkProvider *musicArtwork = nullptr;
    ThumbnailProvider *thumbnails = nullptr;
    TextRecognizer *textRecognizer = nullptr;
    ContentMemos *memos = nullptr;
};

// Services that do nothing: links are never fetched, artwork never found, thumbnails never made,
// no text is ever recognised (the futures finish at once with nothing), memos are empty.
class NoLinkMetadata final : public LinkMetadataProvider
{
public:
    void setOnTitle(TitleHandler) override { }
    void setOnUpdate(UpdateHandler) override { }
    void fetch(const QString &, const QString &) override { }
    void invalidateForRefresh(const QString &) override { }
    void preheat(const QStringList &) override { }
    void evict(const QString &) override { }
};

class NoMusicArtwork final : public MusicArtworkProvider
{
public:
    void setOnArtwork(ArtworkHandler) override { }
    void fetch(const MusicMetadataService::Track &) override { }
};

class NoThumbnails final : public ThumbnailProvider
{
public:
    void preheat(const QStringList &, int) override { }
    void evict(const QString &) override { }
};

class NoTextRecognizer final : public TextRecognizer
{
public:
    QFuture<std::optional<QString>> recognizeText(const QByteArray &) override;
    QFuture<std::optional<QString>> recognizeTextInFile(const QString &) override;
};

class NoContentMemos final : public ContentMemos
{
public:
    void forgetBarcodes(const QString &) override { }
    void forgetImageInfo(const QString &) override { }
    void forgetSmallImage(const QString &) override { }
    void forgetMarkdown(ItemId) override { }
    void forgetPreviewVerdicts() override { }
};

} // namespace mopsel
