// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QRectF>

class QString;
class QWidget;

namespace mopsel {

class AppSettings;
class CompositingManager;
class FileThumbnailService;
class ImageInfoMemo;
class Motion;
class PreviewClipboard;
class PreviewMemos;
class PreviewWorkers;
class QRCodeService;
class ThumbnailService;
class Workspace;
struct ClipboardItem;

// Where a web page view reports its load: the estimated progress from 0 to 1, and whether a load
// is under way. Called on the GUI thread.
struct WebViewBindings
{
    std::function<void(double)> progress;
    std::function<void(bool)> isLoading;
};

// Makes the view of a live web page for a link text (trimmed by the view), already loading.
using WebViewFactory =
    std::function<QWidget *(const QString &urlString, WebViewBindings bindings, QWidget *parent)>;

// What the preview window's content and its sizing rules use of the rest of the program, made
// once by the composition root. Every reference outlives the previews. GUI thread only.
struct PreviewServices
{
    PreviewMemos &memos;
    ImageInfoMemo &imageInfo;
    QRCodeService &barcodes;
    FileThumbnailService &fileThumbnails;
    AppSettings &settings;
    PreviewWorkers &workers;
    PreviewClipboard &clipboard;
    // Where links inside rendered markdown go (web and mail addresses only).
    Workspace &workspace;
    // The store's open of an item: web links in the browser, a file link shown in the file
    // manager, other schemes refused.
    std::function<void(const ClipboardItem &)> openItem;
    // Whether the item's content is an attachment file of the program's own; only those are read.
    std::function<bool(const ClipboardItem &)> ownsAttachment;
    // Null: the surface is drawn opaque.
    const CompositingManager *compositing = nullptr;
    // The available geometry of the screen under the pointer, the basis of every window size;
    // empty: mouseScreen()'s. Tests put a fixed frame here.
    std::function<QRectF()> visibleFrame;
    // Runs on the pool before a text is analysed; tests slow the work down or count it here.
    std::function<void()> beforeTextAnalysis;
    // The preview-sized pictures of images; null: no picture is decoded.
    ThumbnailService *thumbnails = nullptr;
    // The web page view of links and link barcodes; empty: the page area stays empty, so tests
    // that do not look at pages run without the browser engine.
    WebViewFactory makeWebView;
    // The desktop's reduce-motion answer; null: motion is not reduced.
    const Motion *motion = nullptr;
    // Runs on the pool before the light popover decodes its image; tests hold the decode here.
    std::function<void()> beforeImageDecode;
    // Counts the characters of an item's stored text where it lies, for the light popover of a
    // text it shows only the start of (ClipboardItem::contentIsHead); runs on the pool. None when
    // it cannot be counted; empty: the start is counted.
    std::function<std::optional<qsizetype>(const ClipboardItem &)> storedCharacters;
};

} // namespace mopsel
