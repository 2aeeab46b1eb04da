// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QSize>
#include <QString>
#include <QWidget>

#include "Core/Model/ClipboardItem.h"
#include "Services/Metadata/ImageInfo.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"

namespace mopsel {

class ClipboardStore;
class ImageEditCanvas;
class ImageEditToolbar;
class MarkupBar;

// The image editor: the editor window's content for an image item. From top to bottom the
// toolbar strip, the markup bar and the canvas, over one ImageEditState that holds the whole
// edit. The item's image is read once the editor is first shown; a save that fails says so in
// the window's save-failure alert and leaves the edit open. GUI thread.
class ImageEditOverlay final : public QWidget
{
    Q_OBJECT

public:
    using ImageInfoLoader = std::function<std::optional<ImageInfo>(const QString &path)>;

    static constexpr int toolbarHeight = 50;
    static constexpr int markupBarHeight = 40;

    // The store must outlive the editor.
    ImageEditOverlay(const ClipboardItem &item, ClipboardStore &store,
                     ImageEditState::Prompts prompts = {}, QWidget *parent = nullptr);
    ~ImageEditOverlay() override;

    ImageEditState &state() { return *m_state; }
    ImageEditToolbar *toolbar() const { return m_toolbar; }
    MarkupBar *markupBar() const { return m_markupBar; }
    ImageEditCanvas *canvas() const { return m_canvas; }

    // The content size of an image editor window on a screen whose available area is
    // `available`: the image scaled to at most 72 % of its width and 75 % of its height (never
    // enlarged), at least 640 × 320, plus 90 in height for the tool bars. 640 × 560 when the
    // item has no image path, its facts cannot be read or a side is 0.
    static QSize windowSize(const ClipboardItem &item, const ImageInfoLoader &load,
                            QSize available);
    // The same rule over the image's pixel size.
    static QSize windowSize(QSize pixelSize, QSize available);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onSaveFailed(bool lockedOut);

    ImageEditState *m_state = nullptr;
    ImageEditToolbar *m_toolbar = nullptr;
    MarkupBar *m_markupBar = nullptr;
    ImageEditCanvas *m_canvas = nullptr;
    bool m_started = false;
};

} // namespace mopsel
