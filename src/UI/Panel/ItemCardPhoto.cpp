// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/ItemCardPhoto.h"

namespace mopsel::ItemCardView {

// Small pictures grow too: in a 300 × 200 area, 50 × 40 becomes 200 × 160.
QSizeF framedThumbnailSize(QSizeF picture, QSizeF contentArea)
{
    if (picture.isEmpty() || contentArea.isEmpty())
        return {};
    return picture.scaled(contentArea.boundedTo(kFramedThumbnailMax), Qt::KeepAspectRatio);
}

} // namespace mopsel::ItemCardView
