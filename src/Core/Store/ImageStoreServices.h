// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QString>
#include <QStringList>

#include "Core/Model/ViewMode.h"

namespace mopsel {

// What the clipboard store's image operations use of the image editing service and of the
// windows: the pixel work, the editor's split question and the save panels. They live in higher
// layers, so the composition root hands them to the store (ImageEdits::setServices() and
// ClipboardStore::setSavePanels()); until then nothing loads, the split question answers cancel
// and no panel opens.

// The pixel work of the image editing service. Both functions are pure and run on the store's
// workers (ImageEditWorkers), never on the GUI thread; an empty function behaves as a function that finds nothing.
struct ImageOperations
{
    // The image at full size with its orientation applied; nothing when the file is unreadable.
    std::function<std::optional<QImage>(const QString &path)> loadFullImage;
    // The same canvas with everything but the foreground subjects transparent; nothing when no
    // subject is found.
    std::function<std::optional<QImage>(const QImage &image)> backgroundRemoved;
};

// The answer to "change this image everywhere the card is shown, or only in this list?".
enum class SplitChoice {
    everywhere,
    onlyHere,
    cancel,
};

// The image editor's dialogs that the store asks. GUI thread; modal.
class ImageEditPrompts
{
public:
    ImageEditPrompts() = default;
    virtual ~ImageEditPrompts() = default;
    ImageEditPrompts(const ImageEditPrompts &) = delete;
    ImageEditPrompts &operator=(const ImageEditPrompts &) = delete;

    // The view the user is in, the name of the item's category (none when it has none) and its
    // pin state. The first button answers everywhere, the second onlyHere, anything else cancel.
    virtual SplitChoice askSplit(const ViewMode &viewMode,
                                 const std::optional<QString> &categoryName, bool pinned)
        = 0;
};

// The save and folder panels of saving images. GUI thread. A panel is shown at the modal-dialog
// level above the clipboard panel, centred on the screen under the pointer, with the program
// brought to the front; it is not modal: the answer comes later through the completion, exactly
// once, on the GUI thread (none for Cancel).
class SavePanels
{
public:
    using Completion = std::function<void(const std::optional<QString> &path)>;

    struct SaveFileRequest
    {
        // The name proposed in the name field: base, ".", extension.
        QString fileName;
        // The only type the panel allows (a file filter on it); "png" when the extension names
        // no known image type.
        QString ext;
        // The folder shown first; none leaves the panel's own choice.
        std::optional<QString> directory;
        // When given, the panel's filters in place of the one `ext` names, and the name is saved
        // as typed (no extension is added).
        QStringList nameFilters {};
    };

    struct FolderRequest
    {
        // The confirm button's text.
        QString prompt;
        // The line above the folder list.
        QString message;
        std::optional<QString> directory;
    };

    struct OpenFileRequest
    {
        // The panel's filters, the first one chosen.
        QStringList nameFilters;
        std::optional<QString> directory;
    };

    SavePanels() = default;
    virtual ~SavePanels() = default;
    SavePanels(const SavePanels &) = delete;
    SavePanels &operator=(const SavePanels &) = delete;

    // A save panel for one file; completes with the chosen path (after the panel's own
    // question about replacing an existing file).
    virtual void askSaveFile(const SaveFileRequest &request, Completion completion) = 0;
    // A panel that chooses one folder; completes with its path.
    virtual void askFolder(const FolderRequest &request, Completion completion) = 0;
    // A panel that chooses one existing file; completes with its path.
    virtual void askOpenFile(const OpenFileRequest &request, Completion completion) = 0;
};

} // namespace mopsel
