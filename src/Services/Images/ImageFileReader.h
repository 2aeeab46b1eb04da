// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include "Core/Support/Result.h"

class QFile;
class QIODevice;

namespace mopsel::ImageFileReader {

// Files handed to the image services come from the clipboard and from file cards, so they may
// name anything: a FIFO would block a worker for ever and a huge file would fill memory. Only
// regular files up to this size are read.
inline constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;

// The decoder refuses images whose pixels need more than this (about 128 megapixels at four
// bytes each), instead of Qt's implicit default.
inline constexpr int kAllocationLimitMB = 512;

enum class ReadError {
    notARegularFile,
    fileTooLarge,
    unreadable,
    tooManyPixels,
    notAnImage,
};

// Why an image could not be had, for the callers that log it.
QString describe(ReadError error);

// Opens a regular file of at most `maxBytes` for reading into `file`, without blocking on a FIFO
// and with the type checked on the opened descriptor. Readers that need only part of a file (a
// header, the metadata) open it this way too.
Result<void, ReadError> openRegularFile(const QString &path, QFile &file,
                                        qint64 maxBytes = kMaxFileBytes);

// The pixel size stored in the image's header, before orientation; no pixel is decoded.
Result<QSize, ReadError> storedSize(const QString &path);

// Reads a whole regular file of at most `maxBytes`. The type is checked on the opened
// descriptor, so a path swapped between check and read cannot slip a device in.
Result<QByteArray, ReadError> readRegularFile(const QString &path, qint64 maxBytes = kMaxFileBytes);

struct DecodeOptions
{
    // When set, the image is scaled down (never up) so that its longer side is at most this.
    int maxPixelSide = 0;
    // When set, the image is scaled down (never up, keeping its shape) to at most this many
    // pixels.
    qint64 maxPixels = 0;
    // When set, an image whose decoding would make more pixels than this is refused before any
    // pixel is decoded: its stored size counts, or the scaled size for the decoders that scale
    // while they decode. An image whose header names no size is refused too, and so is one
    // that decodes into more than its header named, with the decoder's allocations held to
    // the budget meanwhile. For images from elsewhere (the web), whose size only their use
    // bounds.
    qint64 maxDecodedPixels = 0;
};

// The texts of a PNG's tEXt and uncompressed iTXt chunks before its pixels, by keyword; a later
// chunk of a keyword wins. Qt's reader cuts keywords at their first colon, which the shared
// thumbnail cache's "Thumb::..." keys all have. Empty for data that is no PNG.
QHash<QByteArray, QByteArray> pngTexts(const QByteArray &png);

// Decodes with the stored orientation applied and the allocation limit above. Images whose
// stored size already exceeds the limit are refused before any pixel is decoded, and SVG that
// refers to anything outside itself (see SvgGuard), or a file whose claims do not fit (see
// DecoderGuard), is no image here.
Result<QImage, ReadError> decode(QIODevice *device, DecodeOptions options = {});
Result<QImage, ReadError> decode(const QByteArray &bytes, DecodeOptions options = {});
Result<QImage, ReadError> decodeFile(const QString &path, DecodeOptions options = {});

} // namespace mopsel::ImageFileReader
