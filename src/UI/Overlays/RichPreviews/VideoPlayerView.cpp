// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/RichPreviews/VideoPlayerView.h"

namespace mopsel {

// Keeps one function-local static set, whose thread-safe initialisation and unchanging contents
// let callers share the returned reference without a lock.
const QSet<QString> &VideoPlayerView::supportedExtensions()
{
    static const QSet<QString> set {
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
        QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
        QStringLiteral("aac"), QStringLiteral("aiff"), QStringLiteral("caf"),
    };
    return set;
}

} // namespace mopsel
