// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QSize>
#include <QString>

class QIODevice;

namespace mopsel::MovieHeader {

// The picture of a movie's first video track as its header describes it.
struct VideoTrack
{
    // The presentation size before the rotation.
    QSize size;
    // Clockwise, one of 0, 90, 180 and 270.
    int rotationDegrees = 0;
    bool operator==(const VideoTrack &) const = default;
};

struct Probe
{
    // The file is an MP4 or QuickTime movie whose header was found.
    bool isMovie = false;
    // Its first video track; none for a movie of sound only.
    std::optional<VideoTrack> video;
    bool operator==(const Probe &) const = default;
};

// Reads only the boxes that lead to the track headers (no sample is decoded and the media data is
// skipped), so a probe takes a few small reads wherever the header lies in the file. A file
// that is not a regular MP4 or QuickTime movie, or whose header is damaged, is no movie here.
// Any thread.
Probe read(const QString &path);
Probe read(QIODevice &device);

} // namespace mopsel::MovieHeader
