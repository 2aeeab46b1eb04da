// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QString>
#include <QStringList>

class QSettings;

namespace mopsel {

class EditorWindows;
class PreviewPresenter;
class QRCodeService;
class ThumbnailService;

// What the overlay routing reaches of the content services, the previews and the editors. Each
// piece left empty degrades: no presenter is the stand-in that presents nothing, no editor
// factory is the stand-in editor, no barcode functions mean no barcode is ever known, no
// thumbnail functions mean nothing is decoded ahead, no frame memory writes nothing.
struct OverlayServices
{
    // Borrowed; must outlive the panel controller.
    PreviewPresenter *previews = nullptr;
    // Called once, on the first use of the editor.
    std::function<std::unique_ptr<EditorWindows>()> makeEditorWindows;

    // The barcode payloads of an image file, scanned once and remembered.
    std::function<QFuture<QStringList>(const QString &path)> warmBarcodes;
    // The remembered payloads; none when the path was never scanned. Never scans.
    std::function<std::optional<QStringList>(const QString &path)> cachedBarcodes;
    // Whether the preview-sized thumbnail of the image is in memory.
    std::function<bool(const QString &path)> isPreviewThumbnailCached;
    // Decodes the preview-sized thumbnail into memory at user-initiated priority (joining a
    // decode already running); finishes when it is there.
    std::function<QFuture<void>(const QString &path)> decodePreviewThumbnail;

    // The barcode payloads as warmBarcodes gives them, scanned from the preview-sized thumbnail
    // once decodePreviewThumbnail has it, so that the picture is decoded once; empty: the two
    // decode on their own.
    std::function<QFuture<QStringList>(const QString &path)> warmBarcodesFromPreviewThumbnail;

    // Where the preview window's frame is remembered.
    QSettings *frameMemory = nullptr;

    // The four content functions over the program's barcode and thumbnail services, which must
    // outlive the functions.
    static OverlayServices fromContentServices(QRCodeService &barcodes,
                                               ThumbnailService &thumbnails);
};

} // namespace mopsel
