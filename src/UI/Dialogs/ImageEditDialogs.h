// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "Core/Model/ViewMode.h"
#include "Core/Store/ImageStoreServices.h"

namespace mopsel {

// The questions that editing an image raises, each a modal alert centred on the screen under
// the pointer above the panels. The first button answers Return, the last one Escape. Only one
// is up at a time: a question asked while another is up gets its negative answer at once.
// GUI thread only.
namespace ImageEditDialogs {

// True from the moment a question starts building its alert until its answer is back. The
// panels stay open and the editor passes keys on while it is set.
bool isPresenting();

// Whether an edit of an image shown in several lists changes it everywhere or splits it off
// for the list the user is in. First button everywhere, second onlyHere, anything else cancel.
SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                     bool pinned);

} // namespace ImageEditDialogs

// The store's view of the editor's questions.
class ImageEditDialogPrompts final : public ImageEditPrompts
{
public:
    SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                         bool pinned) override
    {
        return ImageEditDialogs::askSplit(viewMode, categoryName, pinned);
    }
};

} // namespace mopsel
