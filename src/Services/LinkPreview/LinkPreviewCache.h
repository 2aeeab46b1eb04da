// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace mopsel::LinkPreviewCache {

// The files of the link-preview folder and the encoders that make them. Link previews are
// derived data: everything here may be deleted at any time and is rebuilt by fetching. None of
// these functions keeps state; all may run on any thread.

inline constexpr int kMaxPreviewPixels = 640;
inline constexpr int kMaxFaviconPixels = 64;
inline constexpr int kJpegQuality = 85;
// The most pixels a picture from a web page may decode into. A preview is at most 320 points
// wide and an icon 32, drawn from at most 640 and 64 pixels; these leave room for generous
// sources while keeping one decode to tens of megabytes, not the half gigabyte a small file of
// a huge blank picture would ask for.
inline constexpr qint64 kMaxRemotePreviewDecodedPixels = qint64(4096) * 4096;
inline constexpr qint64 kMaxRemoteIconDecodedPixels = qint64(512) * 512;

// Encoded bytes with the extension ("jpg" or "png") of the file they belong in.
struct EncodedImage
{
    QByteArray data;
    QString ext;
};

// "<key>.jpg" or "<key>.png" of the folder, the ".jpg" when both exist (older data); empty when
// there is neither.
QString ogCachePath(const QString &dir, const QString &key);
QString faviconPath(const QString &dir, const QString &key);

// Decodes encoded bytes from the web with their stored orientation applied, at most 640 pixels
// on the longer side (smaller images keep their size); a null image when the bytes make no
// image or would decode into more than kMaxRemotePreviewDecodedPixels.
QImage downsampleForCache(const QByteArray &bytes);
// Decodes an icon's bytes from the web; a null image when they make no image or would decode
// into more than kMaxRemoteIconDecodedPixels.
QImage decodeRemoteIcon(const QByteArray &bytes);

// Whether any of 12 × 12 evenly spread samples has an alpha below 0.99.
bool hasVisibleTransparency(const QImage &image);

// PNG for images with visible transparency; otherwise the smaller of JPEG (quality 85) and PNG,
// PNG on a tie. Nothing when no encoding worked.
std::optional<EncodedImage> encodeOg(const QImage &image);
// The choice between the two encodings of an opaque image; either may be missing (empty).
std::optional<EncodedImage> smallerEncoding(const QByteArray &png, const QByteArray &jpeg);

// A favicon larger than 64 pixels redrawn with its longer side at 64, as PNG; nothing when it is
// not larger or cannot be redrawn.
std::optional<QByteArray> shrunkFaviconPNG(const QImage &image);

// The favicon bytes to store: the shrunk PNG, or the image itself as PNG when it is small enough.
std::optional<QByteArray> faviconPNG(const QImage &image);

// What the log says for a link's key: a short tag of the key salted with a secret of this run.
// The key is an unsalted hash of the address, with which a reader of the log could confirm a
// guessed address; the tag stays the same for one link through a run and tells nothing after it.
QString logTag(const QString &key);

// Writes `bytes` to `path` atomically; the file is private (0600) from its creation on.
bool writePrivateFile(const QString &path, const QByteArray &bytes);

// Replaces the key's preview file atomically and removes the one of the other extension. A
// failure is logged with the key's tag and leaves the other file in place.
bool writeOgCache(const QString &dir, const EncodedImage &image, const QString &key);

// A wide picture padded with black bands into a 4:3 frame.
bool looksLetterboxed(const QImage &image);
// Cuts an eighth of the height off the top and the bottom (the bands of a 4:3 frame); images
// under 8 pixels high are returned as they are.
QImage croppedLetterbox(const QImage &image);

// Rewrites the files of the folder left by older writers in the current formats and makes every
// regular file of it private; returns the number of files rewritten.
int normalizeOgFiles(const QString &dir);
// Sets 0600 on every regular file of the folder; returns how many were changed.
int tightenCachePermissions(const QString &dir);

} // namespace mopsel::LinkPreviewCache
