// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "App/AppComponents.h"

namespace mopsel {

class AppSettings;
class ClipboardStore;
class CompositingManager;
class Motion;
class PanelController;
class PanelKeyboard;
class PasteService;
class PreviewPresenter;
struct PreviewServices;
class CardServices;
class DropGeometry;
class WheelSmoothScroller;
struct PlatformObjects;

// The floating panel behind the delegate's interface. The emoji picker's switch is the store's.
class PanelAdapter final : public PanelControl
{
public:
    // Every reference must outlive the adapter; the platform objects' grab, watchers and
    // window helpers are borrowed. Without preview services nothing is previewed.
    PanelAdapter(ClipboardStore &store, PasteService &pasteService, PlatformObjects &platform,
                 AppSettings &settings, const Motion &motion, CardServices *cards,
                 const PreviewServices *previews);
    ~PanelAdapter() override;

    bool isVisible() const override;
    void show() override;
    void hide() override;
    void handleLayoutChange() override;
    void showArrangeMode() override;
    bool isEmojiVisible() const override;
    void setEmojiVisible(bool visible) override;
    void setOnOpenSettings(std::function<void()> handler) override;
    void setMenuWindows(std::function<void()> showAbout, std::function<void()> showStats,
                        std::function<void()> exportDiagnostics) override;
    void preheatOnLaunch() override;
    void clipboardContentRead() override;
    void setMenuCommands(std::function<void()> checkForUpdates,
                         std::function<void()> quit) override;

    PanelController &controller() const { return *m_controller; }
    PanelKeyboard &keyboard() const { return *m_keyboard; }

private:
    // Where cards and tab pills lie, for the drops; the panel's lists and pills register here.
    std::unique_ptr<DropGeometry> m_dropGeometry;
    // The strip's wheel smoother, shared by the strips of every rebuild of the content.
    std::unique_ptr<WheelSmoothScroller> m_wheel;
    // The preview window's content, made before the controller that routes to it.
    std::unique_ptr<PreviewPresenter> m_previews;
    std::unique_ptr<PanelController> m_controller;
    CompositingManager *m_compositing = nullptr;
    // The keyboard map, installed as the controller's key handler.
    std::unique_ptr<PanelKeyboard> m_keyboard;
};

} // namespace mopsel
