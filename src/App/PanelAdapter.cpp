// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/PanelAdapter.h"

#include "App/EditorWindowAdapter.h"
#include "App/PreviewOverlayPresenter.h"

#include "App/PlatformFactory.h"
#include "Core/Model/HeldContent.h"
#include "Core/Store/ClipboardStore.h"
#include "Platform/CompositingManager.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/OverlayWindow/PreviewOverlay/LightPreviewPopover.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"
#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/CardLoading/CardServices.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Lists/CardStrip.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Lists/WheelSmoothScroller.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Panel/Tabs/TabRailView.h"
#include "UI/Panel/Window/PanelController.h"

namespace mopsel {

// Builds the floating panel and connects it to the rest of the program. The constructor collects
// widget factories, platform helpers and callbacks in one options bundle, moves that into the
// panel controller, and then attaches what needs a finished controller: the emoji host, the
// compositing handler and the keyboard map. Several callbacks capture the adapter and look up the
// controller, keyboard or previews when they run, because those members are still empty when the
// callbacks are written. The other methods forward to the controller, its session or its root
// view, and the destructor takes the parts down in dependency order.
PanelAdapter::PanelAdapter(ClipboardStore &store, PasteService &pasteService,
                           PlatformObjects &platform, AppSettings &settings, const Motion &motion,
                           CardServices *cards, const PreviewServices *previews)
    : m_dropGeometry(std::make_unique<DropGeometry>())
    , m_wheel(std::make_unique<WheelSmoothScroller>())
{
    // One set of services for the strip, the grid and the arrange view. Each factory below keeps
    // its own copy, so the loaders and the link generation are those read here, once. Without card
    // services the loaders stay empty and the generation is a default one.
    CardListView::Services lists {
        .settings = &settings,
        .motion = &motion,
        .dropGeometry = m_dropGeometry.get(),
        .loaders = cards ? std::optional(cards->loaders()) : std::nullopt,
        .linkGeneration = cards ? cards->linkGeneration() : CardTaskKeys::LinkGeneration {},
        .cards = cards,
        .compositing = platform.compositingManager.get(),
    };
    PanelController::Options options;
    // A menu's own grab of the keyboard ends the panel's: the panel takes it back.
    const auto menuClosed = [this] {
        // The controller pointer is null until its constructor has returned, and null again while
        // reset() destroys it, so a menu that closes at either time does nothing. The visibility
        // test keeps a hidden panel from taking the keyboard.
        if (m_controller && m_controller->isVisible())
            m_controller->reclaimKeyboard();
    };
    // A double click on a card pastes it, and so do the entries of its menu. A light item's
    // preview opens in the popover beside its card.
    const auto pasting = [this, &store, menuClosed, previews](CardListView *cards) -> QWidget * {
        // Both callbacks are set only when there are preview services, but m_previews is filled
        // further down, so the test looks at it on each call. An unreadable text passes the test
        // as light, reaches the content callback, fails to be read there too, and ends in the
        // store's message instead of a popover.
        if (previews) {
            cards->setLightPreviewTest([this, &store](const ClipboardItem &item) {
                if (!m_previews)
                    return false;
                // A text that cannot be read is taken for light: its popover tells.
                const std::optional<ClipboardItem> looked
                    = store.lookedAtItem(item, HeldContent::lookedAtBytes);
                return !looked || m_previews->isLightweight(*looked);
            });
            // The popover reads what it shows of a long text, and counts what it leaves out of
            // the whole where the text lies.
            cards->setLightPreviewContent(
                [&store, previews](const ClipboardItem &item, QWidget *parent) -> QWidget * {
                    // The read is bounded by kReadBytes, so a very long text is not loaded whole
                    // just to fill a popover.
                    const std::optional<ClipboardItem> shown
                        = store.wholeTexts().shownItem(item, LightPreviewPopover::kReadBytes);
                    // With nothing to show, the user is told through the store and no widget is
                    // made.
                    if (!shown) {
                        store.tellUnreadable(ClipboardStore::TextUse::preview);
                        return nullptr;
                    }
                    return new LightPreviewPopover(*shown, *previews, parent);
                });
        }
        // The list is both sender and context, so the connection ends with the list. Lists are
        // made anew by the factories below, and each one gets its own connection here.
        QObject::connect(cards, &CardListView::pasteRequested, cards,
                         [this](const QList<ClipboardItem> &items, bool plainText) {
                             m_controller->paste(items, plainText);
                         });
        // Menu pastes take a hook of their own because they can carry a text transform, for which
        // the signal above has no parameter.
        cards->setMenuHooks({ .paste =
                                  [this](const QList<ClipboardItem> &items, bool plainText,
                                         const PanelController::TextTransform &transform) {
                                      m_controller->paste(items, plainText, transform);
                                  },
                              .closed = menuClosed,
                              .sharing = nullptr });
        return cards;
    };
    // The factories run after this constructor's locals are gone, so they hold lists and pasting
    // by value; a reference to either would dangle. Every view passes through pasting(), which is
    // what gives it paste, menu and preview behaviour, and the Qt parent owns the result.
    options.parts.cardStrip
        = [lists, pasting](QWidget *parent, PanelSession &session) -> QWidget * {
        return pasting(new CardStrip(session, lists, parent));
    };
    options.parts.cardGrid = [lists, pasting](QWidget *parent, PanelSession &session) -> QWidget * {
        return pasting(new CardGrid(session, lists, parent));
    };
    options.parts.arrangeGrid
        = [&settings, lists, pasting](QWidget *parent, PanelSession &session) -> QWidget * {
        return pasting(new ArrangeCollectionView(session, lists, &settings.store(), parent));
    };
    options.dropGeometry = m_dropGeometry.get();
    options.parts.tabRail = [&settings, &motion, menuClosed, geometry = m_dropGeometry.get()](
                                QWidget *parent, PanelSession &session) -> QWidget * {
        return new TabRailView(session,
                               { .settings = &settings,
                                 .motion = &motion,
                                 .dropGeometry = geometry,
                                 .menuClosed = menuClosed },
                               parent);
    };
    options.parts.bar = { .dropGeometry = m_dropGeometry.get(), .menuClosed = menuClosed };
    // The controller knows the strip only as a QWidget. A widget that is not a CardStrip fails the
    // cast and keeps its gaps.
    options.parts.stripGaps = [](QWidget *strip, qreal gap, qreal leadingGap) {
        if (auto *cards = qobject_cast<CardStrip *>(strip))
            cards->setGaps(gap, leadingGap);
    };
    // The smoother is borrowed as a plain pointer. It belongs to the adapter rather than to a
    // strip, so it survives a rebuild of the content, and it must outlive the controller that
    // holds these two callbacks.
    options.smoothScroll = [wheel = m_wheel.get()](QAbstractScrollArea &area, qreal deltaY) {
        wheel->scroll(WheelScrollTarget::of(area), deltaY);
    };
    options.cancelSmoothScroll = [wheel = m_wheel.get()] { wheel->cancel(); };
    options.motion = &motion;
    options.windowSystem = platform.windowSystem.get();
    options.keyboardGrab = platform.keyboardGrab.get();
    options.pointerPressWatcher = platform.pointerPressWatcher.get();
    options.screenSaverWatcher = platform.screenSaverWatcher.get();
    options.compositing = platform.compositingManager.get();
    options.showOnAllDesktops = platform.showOnAllDesktops;
    options.keepOutOfTaskbar = platform.keepOutOfTaskbar;
    // The controller and the keyboard map get the same test, so they cannot disagree on whether a
    // dialog is open. It covers both the image edit dialogs and the store's save panel.
    const auto dialogPresenting
        = [&store] { return ImageEditDialogs::isPresenting() || store.isPresentingSavePanel(); };
    options.isDialogPresenting = dialogPresenting;
    // The controller needs a key handler and the keyboard map needs the controller. Capturing the
    // adapter breaks that circle: m_keyboard is looked up when a key arrives, and it is set as the
    // constructor's last step.
    options.keyHandler = [this](QKeyEvent &event) { return m_keyboard->handleKey(event); };
    // This assigns the whole overlays struct, so it has to come before the single fields set
    // below. Placed after them, it would wipe the previews, the frame memory and the editor window
    // factory.
    if (cards)
        options.overlays = OverlayServices::fromContentServices(cards->barcodes(),
                                                                cards->thumbnails());
    // The presenter must exist before the controller is made, since the options carry only a plain
    // pointer to it. Without preview services that pointer is left as it was.
    if (previews) {
        m_previews = std::make_unique<PreviewOverlayPresenter>(*previews);
        options.overlays.previews = m_previews.get();
    }
    options.overlays.frameMemory = &settings.store();
    // The editor windows are made when the factory is called, and the caller owns them. The image
    // info pointer is worked out now and is null without preview services.
    options.overlays.makeEditorWindows
        = [&store, &settings,
           imageInfo = previews ? &previews->imageInfo : nullptr]() -> std::unique_ptr<EditorWindows> {
        return std::make_unique<EditorWindowAdapter>(store, settings, imageInfo);
    };
    // The options are moved away here, so everything the controller needs must be set above this
    // line.
    m_controller = std::make_unique<PanelController>(store, pasteService, settings,
                                                     std::move(options));
    // The settings are read only elsewhere in the panel; the emoji row of the classic layout is
    // their one write.
    m_controller->session().setEmojiShownWriter(
        [&settings](bool shown) { settings.setEmojiShown(shown); });
    // The emoji picker pastes through the controller and keeps its recents in the settings; its
    // popover has a shadow only while a compositing manager runs.
    m_controller->rootView()->setEmojiHost(
        [controller = m_controller.get()](const QString &emoji) { controller->pasteEmoji(emoji); },
        &settings.store());
    // Asked anew on each call, so the answer follows a compositing manager that starts or stops
    // later. A missing manager object counts as none running.
    m_controller->rootView()->setCompositing([compositing = platform.compositingManager.get()] {
        return compositing && compositing->isRunning();
    });
    // A compositing manager that starts or stops while the program runs: the windows are cut to
    // their painted shapes, or no longer.
    if (platform.compositingManager) {
        // Kept so that the destructor can take the handler out again: the manager is borrowed from
        // the platform objects and outlives the adapter, while the handler holds a plain pointer
        // to the controller.
        m_compositing = platform.compositingManager.get();
        m_compositing->setChangeHandler(
            [controller = m_controller.get()](bool) { controller->compositingChanged(); });
    }
    // The keyboard map comes last because it takes a reference to the finished controller. Its
    // hooks reach the overlays through m_controller at the time of the key press.
    PanelKeyboard::Hooks keys;
    keys.isDialogPresenting = dialogPresenting;
    // Asked on every key: an editor never opened has no keyboard, and is not made for asking.
    keys.editorHasKeyboard = [this] {
        return m_controller->overlays().hasEditorController()
            && m_controller->overlays().editorController().isKeyWindow();
    };
    keys.askConvertToImage = [this](const ClipboardItem &) {
        return m_controller->overlays().editorController().askConvertToImage();
    };
    keys.arrangeColumns = [geometry = m_dropGeometry.get()] { return geometry->arrangeCols(); };
    keys.isInputMethodActive = platform.isInputMethodActive;
    m_keyboard = std::make_unique<PanelKeyboard>(*m_controller, store, settings, std::move(keys));
}

// The panel and its lists go before the smoother they use.
PanelAdapter::~PanelAdapter()
{
    // First of all, the borrowed manager lets go of its handler; a compositing change after this
    // point would otherwise call into a destroyed controller.
    if (m_compositing)
        m_compositing->setChangeHandler({});
    // The keyboard map refers to the controller, so it goes before it. The controller in turn goes
    // while the previews, the smoother and the drop geometry, which it holds as plain pointers,
    // are still alive.
    m_keyboard.reset();
    m_controller.reset();
}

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
    return m_controller->session().emojiVisible();
}

void PanelAdapter::setEmojiVisible(bool visible)
{
    m_controller->session().setEmoji(visible);
}

// The session is sender and context, so the handler lives as long as the session. Each call adds a
// connection and replaces none: called twice, both handlers run on one request.
void PanelAdapter::setOnOpenSettings(std::function<void()> handler)
{
    PanelSession &session = m_controller->session();
    QObject::connect(&session, &PanelSession::openSettingsRequested, &session, std::move(handler));
}

// As with the settings handler, these connections add up, so a second call would open each window
// or start each export twice.
void PanelAdapter::setMenuWindows(std::function<void()> showAbout, std::function<void()> showStats,
                                  std::function<void()> exportDiagnostics)
{
    PanelSession &session = m_controller->session();
    QObject::connect(&session, &PanelSession::showAboutRequested, &session, std::move(showAbout));
    QObject::connect(&session, &PanelSession::showStatsRequested, &session, std::move(showStats));
    QObject::connect(&session, &PanelSession::exportDiagnosticsRequested, &session,
                     std::move(exportDiagnostics));
}

void PanelAdapter::preheatOnLaunch()
{
    m_controller->session().preheatOnLaunch();
}

void PanelAdapter::clipboardContentRead()
{
    m_controller->clipboardContentRead();
}

// These two commands go to the root view's bar as one bundle, not through session signals like the
// menu windows above.
void PanelAdapter::setMenuCommands(std::function<void()> checkForUpdates,
                                   std::function<void()> quit)
{
    m_controller->rootView()->setBarCommands(
        { .checkForUpdates = std::move(checkForUpdates), .quit = std::move(quit) });
}

} // namespace mopsel
