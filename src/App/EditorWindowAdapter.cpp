// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/EditorWindowAdapter.h"

#include "Services/Metadata/ImageInfo.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/OverlayWindow/Editor/EditOverlay.h"
#include "UI/OverlayWindow/Editor/ImageEditOverlay.h"

namespace mopsel {

namespace {

// Connects the panel's editor interface to an EditorWindowController that the adapter owns by
// value. editorOptions() hands the controller its callbacks: two build the text or image overlay
// for an item, the third gets an image's facts from its path. Calls about the window are then
// passed straight to the controller, while the question about converting to an image goes to the
// dialogs.
EditorWindowController::Options editorOptions(ClipboardStore &store, ImageInfoMemo *memo)
{
    EditorWindowController::Options options;
    // The capture refers to the caller's store, not to anything local to this function, so the
    // callback stays usable after the return for as long as the store lives.
    options.textContent = [&store](const EditorWindowController::Kind &kind, QWidget *parent) {
        return new EditOverlay(kind.item, store, parent);
    };
    options.imageContent = [&store](const EditorWindowController::Kind &kind, QWidget *parent) {
        return new ImageEditOverlay(kind.item, store, {}, parent);
    };
    // For the default size of an image window.
    if (memo)
        options.imageInfo = [memo](const QString &path) { return memo->load(path); };
    else
        options.imageInfo = [](const QString &path) { return ImageInfo::readFromDisk(path); };
    return options;
}

} // namespace

EditorWindowAdapter::EditorWindowAdapter(ClipboardStore &store, AppSettings &settings,
                                         ImageInfoMemo *imageInfo)
    : m_controller(store, settings, editorOptions(store, imageInfo))
{
}

EditorWindowAdapter::~EditorWindowAdapter() = default;

void EditorWindowAdapter::show(Kind kind, const ClipboardItem &item)
{
    // Kind::image is the only value tested; any other kind opens as text.
    m_controller.show(kind == Kind::image ? EditorWindowController::Kind::image(item)
                                          : EditorWindowController::Kind::text(item));
}

void EditorWindowAdapter::teardownWindow()
{
    m_controller.teardownWindow();
}

bool EditorWindowAdapter::hasWindow() const
{
    return m_controller.hasWindow();
}

bool EditorWindowAdapter::isTearingDown() const
{
    return m_controller.isTearingDown();
}

bool EditorWindowAdapter::isKeyWindow() const
{
    return m_controller.isKeyWindow();
}

bool EditorWindowAdapter::askConvertToImage()
{
    return ImageEditDialogs::askConvertToImage();
}

} // namespace mopsel
