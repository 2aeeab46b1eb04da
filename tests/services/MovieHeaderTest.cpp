// SPDX-License-Identifier: GPL-3.0-or-later
// The movie header probe on movies assembled box by box: where the header lies, how the track
// is turned, tracks without pictures, and files that are no movie or are damaged.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "Services/Metadata/MovieHeader.h"

using namespace mopsel;

namespace {

// Numbers in a movie file are stored with the highest byte first, whatever the machine uses.
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size field counts its own eight bytes, so an empty box has size 8. The type must have four
// characters, since exactly four are copied.
QByteArray box(const char *type, const QByteArray &content)
{
    return be32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}

// A track header of version 0 or 1 with the matrix (a, b, c, d) in 16.16 and the size.
QByteArray trackHeader(int version, qint32 a, qint32 b, qint32 c, qint32 d, int width, int height)
{
    // The version takes the top byte and the flags the lower three, so version 1 gives 0x01000003.
    QByteArray content = be32(quint32(version) << 24 | 0x3); // enabled, in the movie
    // Version 1 widens both times and the duration from four to eight bytes, 12 bytes more in all.
    // The matrix therefore starts at byte 40 of the content in version 0 and at byte 52 in version
    // 1.
    content += QByteArray(version == 1 ? 32 : 20, '\0'); // times, id, reserved, duration
    content += QByteArray(16, '\0'); // reserved, layer, group, volume, reserved
    // Nine values row by row. The last has 30 fractional bits instead of 16, so 0x40000000 stands
    // for 1.
    for (const qint32 value : { a, b, 0, c, d, 0, 0, 0, 0x40000000 })
        content += be32(quint32(value));
    content += be32(quint32(width) << 16) + be32(quint32(height) << 16);
    return box("tkhd", content);
}

// The handler type, "vide" or "soun", tells the kind of track. It lies two levels below the trak
// box, beside the mdhd box, while the size and matrix lie in the header directly inside trak.
QByteArray track(const char *handler, const QByteArray &header)
{
    const QByteArray hdlr = box("hdlr",
                                be32(0) + be32(0) + QByteArray(handler, 4) + QByteArray(12, '\0')
                                    + QByteArray("\0", 1));
    return box("trak", header + box("mdia", box("mdhd", QByteArray(24, '\0')) + hdlr));
}

// 1.0 in 16.16 fixed point.
constexpr qint32 one = 0x10000;
const QByteArray fileType = box("ftyp", QByteArray("isom") + be32(512) + QByteArray("isomiso2"));
const QByteArray media = box("mdat", QByteArray(4000, 'x'));

MovieHeader::Probe probe(const QByteArray &bytes)
{
    QBuffer buffer;
    // The data is set before opening, because QBuffer does not accept new data while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return MovieHeader::read(buffer);
}

// The size is the stored one, before turning: a 1920 × 1080 track turned by 90 degrees is still
// expected as 1920 × 1080.
MovieHeader::Probe movie(int width, int height, int degrees)
{
    return { .isMovie = true, .video = MovieHeader::VideoTrack { QSize(width, height), degrees } };
}

} // namespace

TEST(MovieHeader, ReadsTheFirstVideoTrackWhereverTheHeaderLies)
{
    const QByteArray upright = track("vide", trackHeader(0, one, 0, 0, one, 1920, 1080));
    const QByteArray sound = track("soun", trackHeader(0, one, 0, 0, one, 0, 0));
    // A size field of 1 announces a 64-bit size after the type. The eight zero bytes keep its
    // place until the total, 116, is known and written at offset 8.
    QByteArray wideMedia
        = be32(1) + QByteArray("mdat") + QByteArray(8, '\0') + QByteArray(100, 'x');
    qToBigEndian(quint64(wideMedia.size()), wideMedia.data() + 8);
    // The matrix (0, 1, -1, 0) means 90 degrees, (-1, 0, 0, -1) means 180 and (0, -1, 1, 0) means
    // 270. A movie with sound only is still a movie, but has no video. Damaged headers give the
    // default Probe: the cut moov claims more bytes than remain, a size of 4 cannot even cover the
    // box's own header, and a trak of 5000 bytes does not fit in a moov of 36.
    const struct
    {
        const char *name;
        QByteArray bytes;
        MovieHeader::Probe expected;
    } cases[] = {
        { "header first", fileType + box("moov", upright) + media, movie(1920, 1080, 0) },
        { "header after the media", fileType + media + box("moov", upright), movie(1920, 1080, 0) },
        { "after media of 64-bit size", fileType + wideMedia + box("moov", upright),
          movie(1920, 1080, 0) },
        { "sound track first", fileType + box("moov", sound + upright), movie(1920, 1080, 0) },
        { "turned 90",
          fileType + box("moov", track("vide", trackHeader(0, 0, one, -one, 0, 1920, 1080))),
          movie(1920, 1080, 90) },
        { "turned 180",
          fileType + box("moov", track("vide", trackHeader(0, -one, 0, 0, -one, 640, 360))),
          movie(640, 360, 180) },
        { "turned 270, header version 1",
          fileType + box("moov", track("vide", trackHeader(1, 0, -one, one, 0, 1280, 720))),
          movie(1280, 720, 270) },
        { "sound only",
          fileType + box("moov", sound) + media,
          { .isMovie = true, .video = std::nullopt } },
        { "media still being written (size 0 runs to the end)",
          fileType + box("moov", upright) + be32(0) + QByteArray("mdat") + QByteArray(50, 'x'),
          movie(1920, 1080, 0) },
        { "no header", fileType + media, {} },
        { "not a movie", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(100, '\0'), {} },
        { "empty", QByteArray(), {} },
        { "header cut short", fileType + box("moov", upright).left(40), {} },
        { "box smaller than its own header", fileType + be32(4) + QByteArray("moov"), {} },
        { "track larger than the header",
          fileType + box("moov", be32(5000) + QByteArray("trak") + QByteArray(20, '\0')),
          {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
}

// The overload that takes a path must give the same answer as the one on an open device, and the
// default Probe for a directory or a missing file.
TEST(MovieHeader, ReadsOnlyRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fileType + box("moov", track("vide", trackHeader(0, one, 0, 0, one, 320, 240))));
    // Closing writes out buffered bytes before the file is opened a second time.
    file.close();
    EXPECT_EQ(MovieHeader::read(path), movie(320, 240, 0));
    EXPECT_EQ(MovieHeader::read(dir.path()), MovieHeader::Probe {});
    EXPECT_EQ(MovieHeader::read(dir.filePath(QStringLiteral("missing.mp4"))),
              MovieHeader::Probe {});
}
