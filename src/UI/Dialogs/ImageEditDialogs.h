// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "Core/Model/ViewMode.h"
#include "Core/Store/ImageStoreServices.h"

namespace mopsel {

// What to do with unsaved image changes when the editor closes.
enum class CloseChoice { saveAndClose, discard, keepEditing };

// The questions that editing an image raises, each a modal alert. When the active window is one
// of ours with a title bar (the editor window), the alert is that window's dialog, centred on it;
// otherwise it is centred on the screen under the pointer above the panels. The first button
// answers Return, the last one Escape. Only one is up at a time: a question asked while another
// is up gets its negative answer at once. GUI thread only.
namespace ImageEditDialogs {

// True from the moment a question starts building its alert until its answer is back. The
// panels stay open and the editor passes keys on while it is set.
bool isPresenting();

// Whether an edit of an image shown in several lists changes it everywhere or splits it off
// for the list the user is in. First button everywhere, second onlyHere, anything else cancel.
SplitChoice askSplit(const ViewMode &viewMode, const std::optional<QString> &categoryName,
                     bool pinned);

// Unsaved changes when the image editor closes: Save & Close, Discard Changes, Keep Editing.
CloseChoice askClose();

// Whether a file card's image is first imported as an image item to be edited; true only for
// Convert & Edit.
bool askConvertToImage();

// The close answer for an alert's response code (1000, 1001, 1002 for the three buttons); any
// other code is logged and kept editing.
CloseChoice choice(int response);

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
