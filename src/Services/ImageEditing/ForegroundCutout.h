// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>

namespace mopsel::ForegroundCutout {

// Separates the foreground subjects from the background with OpenCV's GrabCut, seeded with the
// image border as certain background, on a reduced copy whose mask is then scaled back up to
// soften the edge. Every subject that GrabCut keeps stays, not only the largest. Nothing when
// the image is too small to seed or no distinct subject remains (a uniform image, or one where
// nothing stands apart from the border). Input and result are Format_ARGB32_Premultiplied, the
// result at the input's size.
std::optional<QImage> cutOut(const QImage &premultiplied);

} // namespace mopsel::ForegroundCutout
