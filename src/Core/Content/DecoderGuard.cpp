// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/DecoderGuard.h"

#include <algorithm>

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

namespace mopsel::DecoderGuard {

namespace {

quint32 bigEndian32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

} // namespace

bool pngChunksFit(QIODevice *device)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    constexpr qint64 signatureBytes = 8;
    if (device->isSequential() || device->peek(signatureBytes) != QByteArrayView(signature))
        return true;
    const qint64 start = device->pos();
    const qint64 end = device->size();
    qint64 at = start + signatureBytes;
    bool fit = true;
    // Each chunk: its length (4 bytes, big-endian), its type (4), its data and a CRC (4).
    // Bytes after the last whole chunk header are left to the decoder.
    while (at + 8 <= end && device->seek(at)) {
        const QByteArray head = device->read(8);
        if (head.size() < 8)
            break;
        const qint64 length = bigEndian32(head, 0);
        if (length > end - at - 12) {
            fit = false;
            break;
        }
        if (head.mid(4) == "IEND")
            break;
        at += 12 + length;
    }
    device->seek(start);
    return fit;
}

bool icnsBlocksFit(QIODevice *device)
{
    constexpr qint64 headerBytes = 8; // each block's type and length (its header included)
    if (device->isSequential() || device->peek(4) != "icns")
        return true;
    const qint64 start = device->pos();
    const qint64 end = device->size();
    qint64 at = start + headerBytes;
    bool fit = true;
    while (fit && at + headerBytes <= end && device->seek(at)) {
        const QByteArray head = device->read(headerBytes);
        if (head.size() < headerBytes)
            break;
        const qint64 length = bigEndian32(head, 4);
        if (length < headerBytes || length > end - at) {
            fit = false;
            break;
        }
        if (head.startsWith("TOC ")) {
            // Its entries: the blocks that follow it, in order.
            const QByteArray entries = device->read(length - headerBytes);
            qint64 entry = at + length;
            for (qsizetype i = 0; fit && i + headerBytes <= entries.size(); i += headerBytes) {
                const qint64 claimed = bigEndian32(entries, i + 4);
                fit = claimed >= headerBytes && claimed <= end - entry;
                entry += claimed;
            }
        }
        at += length;
    }
    device->seek(start);
    return fit;
}

bool mngSizesFit(QIODevice *device, qint64 limitBytes)
{
    const QByteArray signature = device->peek(8);
    if (device->isSequential()
        || (signature != QByteArrayView("\x8aMNG\r\n\x1a\n")
            && signature != QByteArrayView("\x8bJNG\r\n\x1a\n")))
        return true;
    const qint64 start = device->pos();
    const qint64 end = device->size();
    const quint64 limitPixels = quint64(std::max<qint64>(0, limitBytes / 4));
    qint64 at = start + 8;
    bool fit = true;
    // Each chunk as in PNG: its length, its type, its data and a CRC. The headers of the file,
    // of each PNG picture and of each JPEG one begin with the width and the height.
    while (fit && at + 8 <= end && device->seek(at)) {
        const QByteArray head = device->read(16);
        if (head.size() < 8)
            break;
        const qint64 length = bigEndian32(head, 0);
        if (length > end - at - 12) {
            fit = false;
            break;
        }
        const QByteArray type = head.mid(4, 4);
        if (head.size() == 16 && (type == "MHDR" || type == "IHDR" || type == "JHDR")) {
            const quint64 width = bigEndian32(head, 8);
            const quint64 height = bigEndian32(head, 12);
            fit = width == 0 || height <= limitPixels / width;
        }
        if (type == "MEND" || (type == "IEND" && signature.startsWith("\x8bJNG")))
            break;
        at += 12 + length;
    }
    device->seek(start);
    return fit;
}

bool claimsFit(QIODevice *device, qint64 limitBytes)
{
    return pngChunksFit(device) && icnsBlocksFit(device) && mngSizesFit(device, limitBytes);
}

} // namespace mopsel::DecoderGuard
