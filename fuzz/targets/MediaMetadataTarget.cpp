// SPDX-License-Identifier: GPL-3.0-or-later
// The two readers of media a user copies: the header of a movie file (sizes and rotation of its
// first video track) and the track a music player offers on the clipboard, with the media
// metadata an item keeps of it.
#include <QBuffer>

#include "Core/Content/MusicMetadataService.h"
#include "FuzzTargets.h"
#include "Services/Metadata/MovieHeader.h"

namespace mopsel::fuzz {

void mediaMetadata(const QByteArray &data)
{
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const MovieHeader::Probe probe = MovieHeader::read(buffer);
    if (probe.video) {
        MOPSEL_FUZZ_CHECK(probe.isMovie);
        const int rotation = probe.video->rotationDegrees;
        MOPSEL_FUZZ_CHECK(rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270);
    }

    if (const std::optional<MusicMetadataService::Track> track = MusicMetadataService::parse(data)) {
        MOPSEL_FUZZ_CHECK(!track->name.isEmpty());
        (void)track->duration();
        (void)track->subtitle();
        (void)track->appleMusicURL();
        MOPSEL_FUZZ_CHECK(MusicMetadataService::displayText(*track).startsWith(track->name));
        if (const std::optional<QString> meta = MusicMetadataService::encodeMeta(*track)) {
            const std::optional<MusicMetadataService::MediaMeta> decoded
                = MusicMetadataService::decodeMediaMeta(*meta);
            MOPSEL_FUZZ_CHECK(decoded.has_value());
            (void)MusicMetadataService::storeURL(decoded->storeURL);
        }
    }
    (void)MusicMetadataService::decodeMediaMeta(QString::fromUtf8(data));
}

} // namespace mopsel::fuzz
