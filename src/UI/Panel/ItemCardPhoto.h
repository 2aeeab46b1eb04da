// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSizeF>

namespace mopsel::ItemCardView {

// The largest picture of an image file's card: framed in the middle of the content area.
inline constexpr QSizeF kFramedThumbnailMax { 225, 160 };

// The drawn size of an image file's thumbnail: the picture scaled to fit, its shape kept, into
// the content area and at most 225 × 160. An empty picture or area draws nothing.
QSizeF framedThumbnailSize(QSizeF picture, QSizeF contentArea);

} // namespace mopsel::ItemCardView
