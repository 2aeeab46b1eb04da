// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QRectF>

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
    // Null: the desktop is taken not to ask for less motion.
    const Motion *motion = nullptr;
};

} // namespace mopsel
