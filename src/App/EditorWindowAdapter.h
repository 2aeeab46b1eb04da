// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/OverlayWindow/Editor/EditorWindowController.h"
#include "UI/Panel/OverlayRouting/EditorWindows.h"

namespace mopsel {

class AppSettings;
class ClipboardStore;
class ImageInfoMemo;

// The editor window as the panel's overlay routing and keyboard map see it. Made by the panel
// on the first edit; GUI thread only.
class EditorWindowAdapter final : public EditorWindows
{
public:
    // The store, the settings and the launch's image facts memo (when given) must outlive the
    // adapter. Without the memo an image window's size reads the image's facts from disk.
    EditorWindowAdapter(ClipboardStore &store, AppSettings &settings,
                        ImageInfoMemo *imageInfo = nullptr);
    ~EditorWindowAdapter() override;

    void show(Kind kind, const ClipboardItem &item) override;
    void teardownWindow() override;
    bool hasWindow() const override;
    bool isTearingDown() const override;
    bool isKeyWindow() const override;
    bool askConvertToImage() override;

private:
    EditorWindowController m_controller;
};

} // namespace mopsel
