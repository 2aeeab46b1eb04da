// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/PanelAdapter.h"

#include "App/PlatformFactory.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Panel/PanelController.h"

namespace mopsel {

PanelAdapter::PanelAdapter(ClipboardStore &store, PasteService &pasteService,
                           PlatformObjects &platform, const AppSettings &settings,
                           const Motion &motion)
    : m_store(store)
{
    PanelController::Options options;
    options.motion = &motion;
    options.windowSystem = platform.windowSystem.get();
    options.keyboardGrab = platform.keyboardGrab.get();
    options.pointerPressWatcher = platform.pointerPressWatcher.get();
    options.screenSaverWatcher = platform.screenSaverWatcher.get();
    options.compositing = platform.compositingManager.get();
    options.showOnAllDesktops = platform.showOnAllDesktops;
    options.keepOutOfTaskbar = platform.keepOutOfTaskbar;
    options.isDialogPresenting
        = [&store] { return ImageEditDialogs::isPresenting() || store.isPresentingSavePanel(); };
    m_controller = std::make_unique<PanelController>(store, pasteService, settings,
                                                     std::move(options));
}

PanelAdapter::~PanelAdapter() = default;

bool PanelAdapter::isVisible() const
{
    return m_controller->isVisible();
}

void PanelAdapter::show()
{
    m_controller->show();
}

void PanelAdapter::hide()
{
    m_controller->hide();
}

void PanelAdapter::handleLayoutChange()
{
    m_controller->handleLayoutChange();
}

void PanelAdapter::showArrangeMode()
{
    m_controller->showArrangeMode();
}

bool PanelAdapter::isEmojiVisible() const
{
    return m_store.emojiVisible();
}

void PanelAdapter::setEmojiVisible(bool visible)
{
    m_store.setEmoji(visible);
}

void PanelAdapter::setOnOpenSettings(std::function<void()> handler)
{
    m_controller->setOnOpenSettings(std::move(handler));
}

} // namespace mopsel
