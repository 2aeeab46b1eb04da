// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>

namespace mopsel {

// The player of video and audio files in the preview. Only its set of playable extensions exists
// so far: the file dispatch, the window sizing and the file card read it before the player's
// widget is built with the media previews.
class VideoPlayerView
{
public:
    // Lower case, without the dot; callers lower-case a path's extension first. Audio formats are
    // members too. Built once; any thread.
    static const QSet<QString> &supportedExtensions();
};

} // namespace mopsel
