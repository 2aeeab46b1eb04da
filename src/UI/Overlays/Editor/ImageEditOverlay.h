// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QSize>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Services/Content/ImageInfo.h"

namespace mopsel {

// The image editor. For now only the size its window opens at: the editing view itself is built
// on top of the editor window's content seam.
class ImageEditOverlay final
{
public:
    using ImageInfoLoader = std::function<std::optional<ImageInfo>(const QString &path)>;

    // The content size of an image editor window on a screen whose available area is
    // `available`: the image scaled to at most 72 % of its width and 75 % of its height (never
    // enlarged), at least 640 × 320, plus 90 in height for the tool bars. 640 × 560 when the
    // item has no image path, its facts cannot be read or a side is 0.
    static QSize windowSize(const ClipboardItem &item, const ImageInfoLoader &load,
                            QSize available);
    // The same rule over the image's pixel size.
    static QSize windowSize(QSize pixelSize, QSize available);
};

} // namespace mopsel
