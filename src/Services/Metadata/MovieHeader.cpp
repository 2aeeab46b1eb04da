// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Metadata/MovieHeader.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include "Services/Images/ImageFileReader.h"

namespace mopsel::MovieHeader {

namespace {

constexpr quint32 fourCC(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
        | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// A damaged file could chain endless tiny boxes; a real header has a few dozen on the way.
constexpr int kMaxBoxes = 4096;

struct Box
{
    quint32 type = 0;
    qint64 payload = 0; // where the content starts
    qint64 end = 0;
};

class Reader
{
public:
    explicit Reader(QIODevice &device)
        : m_device(device)
        , m_size(device.size())
    {
    }

    qint64 size() const { return m_size; }

    // The box that starts at `at` and must end by `limit`; a top-level box of size 0 runs to the
    // end of the file, and a top-level box cut short (a movie still being written) is taken as
    // far as it goes.
    std::optional<Box> box(qint64 at, qint64 limit, bool topLevel)
    {
        if (++m_boxes > kMaxBoxes || limit - at < 8)
            return std::nullopt;
        const QByteArray head = bytes(at, 16 <= limit - at ? 16 : 8);
        if (head.size() < 8)
            return std::nullopt;
        const quint64 size32 = qFromBigEndian<quint32>(head.constData());
        Box result;
        result.type = qFromBigEndian<quint32>(head.constData() + 4);
        qint64 header = 8;
        quint64 size = size32;
        if (size32 == 1) {
            if (head.size() < 16)
                return std::nullopt;
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size32 == 0) {
            if (!topLevel)
                return std::nullopt;
            size = quint64(limit - at);
        }
        if (size < quint64(header))
            return std::nullopt;
        if (size > quint64(limit - at)) {
            if (!topLevel)
                return std::nullopt;
            size = quint64(limit - at);
        }
        result.payload = at + header;
        result.end = at + qint64(size);
        return result;
    }

    QByteArray bytes(qint64 at, qint64 count)
    {
        if (!m_device.seek(at))
            return {};
        return m_device.read(count);
    }

private:
    QIODevice &m_device;
    qint64 m_size;
    int m_boxes = 0;
};

quint32 handlerType(Reader &reader, const Box &media)
{
    for (qint64 at = media.payload; at < media.end;) {
        const std::optional<Box> child = reader.box(at, media.end, false);
        if (!child)
            return 0;
        if (child->type == fourCC("hdlr")) {
            // version and flags, pre_defined, then the handler type
            const QByteArray content = reader.bytes(child->payload, 12);
            return content.size() == 12 ? qFromBigEndian<quint32>(content.constData() + 8) : 0;
        }
        at = child->end;
    }
    return 0;
}

std::optional<VideoTrack> trackPicture(const QByteArray &header)
{
    if (header.isEmpty())
        return std::nullopt;
    // After version and flags: times, track id and duration (32 or 64 bits wide), 8 reserved
    // bytes, layer, group, volume and 2 reserved bytes, the 3 x 3 matrix, width and height.
    const int version = quint8(header.at(0));
    const qsizetype matrixAt = 4 + (version == 1 ? 32 : 20) + 16;
    if (header.size() < matrixAt + 36 + 8)
        return std::nullopt;
    const char *matrix = header.constData() + matrixAt;
    const qint32 a = qFromBigEndian<qint32>(matrix);
    const qint32 b = qFromBigEndian<qint32>(matrix + 4);
    const quint32 width = qFromBigEndian<quint32>(matrix + 36) >> 16;
    const quint32 height = qFromBigEndian<quint32>(matrix + 40) >> 16;
    if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000)
        return std::nullopt;
    // The matrix turns the picture in quarter turns: (a, b) is (cos, sin) of the angle.
    int degrees = 0;
    if (std::abs(qint64(b)) > std::abs(qint64(a)))
        degrees = b > 0 ? 90 : 270;
    else if (a < 0)
        degrees = 180;
    return VideoTrack { QSize(int(width), int(height)), degrees };
}

// The picture of the track when it is a video track.
std::optional<VideoTrack> videoOfTrack(Reader &reader, const Box &track)
{
    QByteArray header;
    quint32 handler = 0;
    for (qint64 at = track.payload; at < track.end;) {
        const std::optional<Box> child = reader.box(at, track.end, false);
        if (!child)
            return std::nullopt;
        if (child->type == fourCC("tkhd"))
            header
                = reader.bytes(child->payload, std::min<qint64>(child->end - child->payload, 96));
        else if (child->type == fourCC("mdia"))
            handler = handlerType(reader, *child);
        at = child->end;
    }
    if (handler != fourCC("vide"))
        return std::nullopt;
    return trackPicture(header);
}

bool opensAMovie(quint32 type)
{
    for (const quint32 known : { fourCC("ftyp"), fourCC("moov"), fourCC("mdat"), fourCC("free"),
                                 fourCC("skip"), fourCC("wide"), fourCC("pnot") }) {
        if (type == known)
            return true;
    }
    return false;
}

} // namespace

Probe read(QIODevice &device)
{
    Reader reader(device);
    bool first = true;
    for (qint64 at = 0; at < reader.size();) {
        const std::optional<Box> box = reader.box(at, reader.size(), true);
        if (!box || (first && !opensAMovie(box->type)))
            return {};
        first = false;
        if (box->type == fourCC("moov")) {
            Probe probe { .isMovie = true, .video = std::nullopt };
            for (qint64 inner = box->payload; inner < box->end;) {
                const std::optional<Box> child = reader.box(inner, box->end, false);
                if (!child)
                    return {};
                if (child->type == fourCC("trak")) {
                    if (const std::optional<VideoTrack> video = videoOfTrack(reader, *child)) {
                        probe.video = video;
                        break;
                    }
                }
                inner = child->end;
            }
            return probe;
        }
        at = box->end;
    }
    return {};
}

Probe read(const QString &path)
{
    QFile file;
    if (!ImageFileReader::openRegularFile(path, file, std::numeric_limits<qint64>::max()))
        return {};
    return read(file);
}

} // namespace mopsel::MovieHeader
