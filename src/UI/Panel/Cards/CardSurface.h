// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Model/DynamicColor.h"

namespace mopsel {

// The paper-and-ink colours of the index card style: warm off-white paper with brown ink in the
// light appearance, dark warm paper with cream ink in the dark one. Resolve them with
// DynamicColors::resolved() where they are drawn. GUI thread only.
namespace CardSurface {

// The card's ground; also the onboarding window's sample cards.
DynamicColor indexPaper();
// The ground of the paper under a photo.
DynamicColor indexPhotoMat();
// Title, pin mark and rename field on the coloured index tab.
DynamicColor indexTabInk();
// The dashed rule above the foot and the ruled lines of the index note.
DynamicColor indexRule();
// The index note's text.
DynamicColor indexInk();
// The foot's texts and the outline of its time stamp.
DynamicColor indexInkSecondary();
// The card's outline when it draws no emphasised one.
DynamicColor indexBorder();
// At opacity 0.55, the 2-pixel rule along the paper's top.
DynamicColor indexTabNeutral();

} // namespace CardSurface
} // namespace mopsel
