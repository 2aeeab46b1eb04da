// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Window/PanelController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Platform/CompositingManager.h"
#include "Platform/KeyboardGrab.h"
#include "Platform/PointerPressWatcher.h"
#include "Platform/ScreenSaverWatcher.h"
#include "Services/Paste/PasteService.h"
#include "UI/Panel/DragDrop/DropHostView.h"
#include "UI/Panel/Lists/LightPreviewWindow.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/KeyboardRetry.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

constexpr int windowWidth = 990;
constexpr int windowHeightWithMascot = 640;
constexpr int windowHeightWithoutMascot = 584;
constexpr int windowMargin = 12;
constexpr int classicInset = 10;
constexpr int classicHeightCompact = 322;
constexpr int classicHeight = 352;
constexpr int arrangeInset = 14;
constexpr qreal windowShrink = 0.96;
// The strip eases by this many pixels per unit of wheel delta.
constexpr qreal wheelStep = 20;

QRect scaledFromBottomRight(const QRect &frame, qreal factor)
{
    const int width = int(std::lround(frame.width() * factor));
    const int height = int(std::lround(frame.height() * factor));
    return { frame.x() + frame.width() - width, frame.y() + frame.height() - height, width,
             height };
}

// The panel window: frameless, above other windows, on every desktop, never activated by
// showing it and never given the focus by the window manager (a click into it leaves the target
// active). Its content is the frame the user sees; the window layout's frame grows into place
// inside a window that already has its final size, because resizing an X window makes its
// backing store anew at each step of the animation (a fresh shared-memory image each frame).
class SlidePanel final : public QWidget
{
public:
    SlidePanel()
        : QWidget(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QStringLiteral("Mopsel"));
        setObjectName(QStringLiteral("mopselPanel"));
        WindowLevels::setLevel(*this, WindowLevels::floatingPanel);
    }

    void setContent(QWidget *content)
    {
        m_content = content;
        placeContent();
    }

    qreal growth() const { return m_growth; }

    // The frame's size as a share of the window's, anchored at its bottom-right corner.
    void setGrowth(qreal growth)
    {
        if (growth == m_growth)
            return;
        m_growth = growth;
        placeContent();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        placeContent();
    }

private:
    void placeContent()
    {
        if (m_content)
            m_content->setGeometry(scaledFromBottomRight(rect(), m_growth));
    }

    QWidget *m_content = nullptr;
    qreal m_growth = 1.0;
};

SlidePanel &slidePanel(QWidget *window)
{
    return *static_cast<SlidePanel *>(window);
}

} // namespace

PanelController::PanelController(ClipboardStore &store, PasteService &pasteService,
                                 const AppSettings &settings, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_pasteService(pasteService)
    , m_settings(settings)
    , d(std::move(options))
    , m_session(std::make_unique<PanelSession>(store, settings))
{
    // Before the views connect theirs: the window follows arrange mode first.
    connect(&m_store.ui(), &PanelUIState::arrangeModeChanged, this, [this] {
        if (m_visible)
            handleArrangeModeChange();
    });
    auto *window = new SlidePanel;
    m_window = window;
    // Every drag over the panel reaches the host: nothing inside it accepts drops. The frame
    // rules the window: the content fits itself into the strip's or the window's size.
    m_dropHost = new DropHostView(
        *m_session, { .settings = &m_settings, .motion = d.motion, .dropGeometry = d.dropGeometry },
        m_window);
    window->setContent(m_dropHost);
    auto *hostLayout = new QVBoxLayout(m_dropHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_root = new PanelRootView(*m_session, m_settings, d.motion, d.parts, m_dropHost);
    hostLayout->addWidget(m_root);
    // Without a compositing manager the clear band around the mascot would be black.
    m_shape = new WindowShapeMask(*m_window, [this] { return usesOpacity(); });
    m_shape->follow(m_root, m_root);
    // The growing frame moves the content without moving the root within it.
    m_shape->watch(m_dropHost);
    connect(m_root, &PanelRootView::contentRebuilt, this,
            [this] { m_shape->follow(m_root, m_root); });

    // The debug log times a typed character to its cards (never the words typed).
    SearchModel &search = m_store.search();
    connect(&search, &SearchModel::searchInputChanged, this, [this] {
        if (m_visible)
            qCInfo(lcUi, "search input changed");
    });
    const auto awaitCardsFrame = [this] {
        m_awaitingCardsFrame = m_visible && !m_store.search().isSearchPending();
    };
    connect(&search, &SearchModel::searchTextChanged, this, awaitCardsFrame);
    connect(&search, &SearchModel::pendingSearchAnswered, this, awaitCardsFrame);

    m_clock.setInterval(clockInterval);
    connect(&m_clock, &QTimer::timeout, this, [this] { m_store.ui().bumpClockTick(); });

    connect(&m_store.edit(), &EditFlow::renameEnded, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_visible && !m_store.edit().renamingItemID()) {
                if (QWidget *focused = m_window->focusWidget())
                    focused->clearFocus();
            }
        });
    });
    connect(&m_store, &ClipboardStore::itemsDeleted, this,
            [this] { clampCardScrollAfterLayout(); });
    if (d.pointerPressWatcher)
        d.pointerPressWatcher->setPressedHandler([self = QPointer(this)] {
            if (self)
                self->onPointerPressed();
        });
    if (d.screenSaverWatcher)
        d.screenSaverWatcher->setActivatedHandler([self = QPointer(this)] {
            // A panel left open must not keep a screen locker from the keyboard.
            if (self && self->m_visible) {
                Logging::notice(lcUi, QStringLiteral("panel hidden: the screen saver turned on"));
                self->hide();
            }
        });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            [this] { onFocusWindowChanged(); });

    // The router sees the panel only as its host; the base is private, so the cast is made here.
    m_overlays = std::make_unique<OverlayRouter>(
        static_cast<OverlayHost &>(*this), m_store, d.overlays,
        OverlayPanelController::Options { .keyboardGrab = d.keyboardGrab,
                                          .frameMemory = d.overlays.frameMemory,
                                          .showOnAllDesktops = d.showOnAllDesktops,
                                          .keepOutOfTaskbar = d.keepOutOfTaskbar,
                                          .isDialogPresenting = d.isDialogPresenting,
                                          .isCompositing = [this] { return usesOpacity(); } });
    connect(&m_store.ui(), &PanelUIState::overlayStateChanged, this,
            [this] { m_overlays->updateOverlay(); });
    connect(&m_store.edit(), &EditFlow::overlayStateChanged, this,
            [this] { m_overlays->updateOverlay(); });
}

PanelController::~PanelController()
{
    if (d.pointerPressWatcher) {
        d.pointerPressWatcher->stop();
        d.pointerPressWatcher->setPressedHandler({});
    }
    if (d.screenSaverWatcher)
        d.screenSaverWatcher->setActivatedHandler({});
    removeMonitors();
    m_overlays.reset();
    if (d.keyboardGrab)
        d.keyboardGrab->release();
    delete m_window;
}

QWidget *PanelController::window() const
{
    return m_window;
}

QLineEdit *PanelController::searchField() const
{
    return m_root ? m_root->searchField() : nullptr;
}

QMetaObject::Connection PanelController::connectShown(QObject *context,
                                                      std::function<void()> slot)
{
    return connect(this, &PanelController::shown, context, std::move(slot));
}

bool PanelController::animationsOn() const
{
    if (!d.motion)
        return m_settings.interfaceAnimations();
    return AnimationGate::isMotionOn(m_settings, *d.motion);
}

void PanelController::compositingChanged()
{
    // A compositing manager that comes while the panel is up shows it whole.
    if (m_visible && !m_animation)
        m_window->setWindowOpacity(1.0);
    m_shape->refresh();
    m_overlays->overlayController().refreshShape();
    qCInfo(lcUi, "compositing manager %s: the panel's surface follows",
           usesOpacity() ? "running" : "gone");
}

bool PanelController::usesOpacity() const
{
    // Without a compositing manager a window cannot be translucent: it comes and goes whole.
    return d.compositing && d.compositing->isRunning();
}

PanelController::FrameInputs PanelController::frameInputs() const
{
    return { .arrangeMode = m_store.ui().arrangeMode(),
             .layout = m_settings.panelLayoutMode(),
             .showPanelMascot = m_settings.showPanelMascot(),
             .compactCards = m_settings.compactCards() };
}

QRect PanelController::targetFrame(const QRect &available, const FrameInputs &inputs)
{
    if (inputs.arrangeMode)
        return available.adjusted(arrangeInset, arrangeInset, -arrangeInset, -arrangeInset);
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    if (inputs.layout == PanelLayoutMode::mopselWindow) {
        // A screen smaller than the window gets the window at its size less the margins.
        const int width = std::min(windowWidth, available.width() - 2 * windowMargin);
        const int height
            = std::min(inputs.showPanelMascot ? windowHeightWithMascot : windowHeightWithoutMascot,
                       available.height() - 2 * windowMargin);
        return { right - windowMargin - width, bottom - windowMargin - height, width, height };
    }
    const int height = inputs.compactCards ? classicHeightCompact : classicHeight;
    return { available.x() + classicInset, bottom - classicInset - height,
             available.width() - 2 * classicInset, height };
}

QRect PanelController::targetFrame(const QScreen *screen) const
{
    if (!screen)
        return m_window->geometry();
    return targetFrame(screen->availableGeometry(), frameInputs());
}

QScreen *PanelController::panelScreen() const
{
    if (m_window->isVisible()) {
        if (QScreen *screen = QGuiApplication::screenAt(m_window->geometry().center()))
            return screen;
    }
    return mouseScreen();
}

void PanelController::stopAnimation()
{
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
    }
    if (m_window->windowOpacity() != m_opacityGoal)
        m_window->setWindowOpacity(m_opacityGoal);
}

void PanelController::animateTo(const QRect &frame, qreal growth,
                                std::chrono::milliseconds duration, int easing,
                                std::optional<qreal> opacity, std::function<void()> done)
{
    // A move that does not fade (arrange mode entered while the panel still fades in) carries
    // on the fade it cuts short: stopped there, the window would stay transparent.
    if (!opacity && usesOpacity() && m_animation)
        opacity = m_opacityGoal;
    if (opacity)
        m_opacityGoal = *opacity;
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
    }
    SlidePanel &window = slidePanel(m_window);
    const bool fades = opacity && usesOpacity();
    if (duration.count() == 0) {
        if (fades)
            m_window->setWindowOpacity(*opacity);
        m_window->setGeometry(frame);
        window.setGrowth(growth);
        if (done)
            done();
        return;
    }
    // Both run their whole time even when one has nowhere to go: the hide's end waits for it.
    auto *group = new QParallelAnimationGroup(this);
    auto *move = new QPropertyAnimation(m_window, "geometry", group);
    move->setDuration(int(duration.count()));
    move->setStartValue(m_window->geometry());
    move->setEndValue(frame);
    move->setEasingCurve(QEasingCurve::Type(easing));
    group->addAnimation(move);
    auto *grow = new QVariantAnimation(group);
    grow->setDuration(int(duration.count()));
    grow->setStartValue(window.growth());
    grow->setEndValue(growth);
    grow->setEasingCurve(QEasingCurve::Type(easing));
    connect(grow, &QVariantAnimation::valueChanged, this,
            [&window](const QVariant &value) { window.setGrowth(value.toReal()); });
    group->addAnimation(grow);
    // The window layout fades along with its frame; without a compositing manager the window
    // cannot be translucent and only moves.
    if (fades) {
        auto *fade = new QPropertyAnimation(m_window, "windowOpacity", group);
        fade->setDuration(int(duration.count()));
        fade->setStartValue(m_window->windowOpacity());
        fade->setEndValue(*opacity);
        fade->setEasingCurve(QEasingCurve::Type(easing));
        group->addAnimation(fade);
    }
    if (done)
        connect(group, &QAbstractAnimation::finished, this, std::move(done));
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

QRect PanelController::shownFrame() const
{
    return m_dropHost->geometry().translated(m_window->geometry().topLeft());
}

void PanelController::show()
{
    if (m_visible)
        return;
    ++m_showGeneration;
    m_pasteService.renewPasteToken();
    m_previousApp = d.windowSystem ? d.windowSystem->activeWindow() : std::nullopt;
    m_store.ui().setPasteTargetAppName(m_previousApp ? std::optional(m_previousApp->app.name)
                                                     : std::nullopt);
    m_session->resetForShow();
    m_session->preheatVisuals();

    m_focusWindowAtShow = QGuiApplication::focusWindow();
    const QRect target = targetFrame(mouseScreen());
    const bool classic = m_settings.panelLayoutMode() == PanelLayoutMode::classic;
    stopAnimation();
    if (animationsOn()) {
        // The strip slides up into place; the window's frame grows into it.
        m_window->setGeometry(classic ? target.translated(0, target.height() + classicInset)
                                      : target);
        slidePanel(m_window).setGrowth(classic ? 1.0 : windowShrink);
        // Set also without a compositing manager: one that starts later must not find the
        // opacity the last fade-out left.
        m_window->setWindowOpacity(classic || !usesOpacity() ? 1.0 : 0.0);
        m_window->show();
        // Until then a press at a control's final place lands beside the sliding window.
        animateTo(target, 1.0, showDuration, QEasingCurve::OutCubic, 1.0,
                  [] { qCInfo(lcUi, "panel in place"); });
    } else {
        m_window->setGeometry(target);
        slidePanel(m_window).setGrowth(1.0);
        m_opacityGoal = 1.0;
        m_window->setWindowOpacity(1.0);
        m_window->show();
        qCInfo(lcUi, "panel in place");
    }
    m_window->raise();
    if (d.showOnAllDesktops)
        d.showOnAllDesktops(quint64(m_window->winId()));
    acquireKeyboard(0);
    readControlKey();

    installMonitors();
    m_clock.start();
    if (d.pointerPressWatcher)
        d.pointerPressWatcher->start();
    m_visible = true;
    m_awaitingFirstFrame = true;
    qCInfo(lcUi, "panel shown");
    Q_EMIT shown();
}

void PanelController::hide()
{
    if (!m_visible)
        return;
    PanelUIState &ui = m_store.ui();
    ui.setSearchBarExpanded(false);
    ui.setEmojiPopoverShown(false);
    // The current card is remembered before the search is emptied: emptying it selects the
    // first card of the whole history, and the card found and pasted is the one to come back to.
    m_store.selection().noteHide();
    m_store.search().clearSearch();
    m_visible = false;
    removeMonitors();
    if (d.cancelSmoothScroll)
        d.cancelSmoothScroll();
    m_clock.stop();
    if (d.pointerPressWatcher)
        d.pointerPressWatcher->stop();
    ui.setQuickPasteBadgesVisible(false);
    ui.setDropIndicatorIndex(std::nullopt);
    ui.setTargetedTabKey(std::nullopt);
    // The overlays close with the panel; an editor stays.
    dismissAllOverlays();
    // The keyboard goes back before the window leaves, so that a paste can follow at once.
    releaseKeyboard();

    const int generation = m_showGeneration;
    const auto orderOut = [this, generation] {
        // A show() during the animation keeps the window.
        if (!m_visible && generation == m_showGeneration)
            m_window->hide();
    };
    if (animationsOn()) {
        const QRect frame = m_window->geometry();
        const bool classic = m_settings.panelLayoutMode() == PanelLayoutMode::classic;
        animateTo(classic ? frame.translated(0, frame.height()) : frame,
                  classic ? 1.0 : windowShrink, hideDuration, QEasingCurve::InCubic,
                  classic ? std::nullopt : std::optional<qreal>(0.0), orderOut);
    } else {
        stopAnimation();
        orderOut();
    }
    qCInfo(lcUi, "panel hidden");
    Q_EMIT hidden();
}

void PanelController::showArrangeMode()
{
    if (!m_visible)
        show();
    QTimer::singleShot(0, this, [this] { m_store.ui().setArrangeMode(true); });
}

void PanelController::handleLayoutChange()
{
    if (m_visible)
        handleArrangeModeChange();
}

void PanelController::handleArrangeModeChange()
{
    animateTo(targetFrame(panelScreen()), 1.0,
              animationsOn() ? relayoutDuration : std::chrono::milliseconds(0),
              QEasingCurve::InOutCubic, std::nullopt, [] { qCInfo(lcUi, "panel in place"); });
}

bool PanelController::holdsKeyboard() const
{
    switch (m_keyboardForm) {
    case KeyboardForm::grab:
        return d.keyboardGrab && d.keyboardGrab->isHeld();
    case KeyboardForm::focus:
        return QGuiApplication::focusWindow() != nullptr;
    case KeyboardForm::none:
        break;
    }
    return false;
}

void PanelController::setKeyboardForm(KeyboardForm form)
{
    if (m_keyboardForm == form)
        return;
    m_keyboardForm = form;
    Q_EMIT keyboardFormChanged(form);
}

void PanelController::acquireKeyboard(int attempt)
{
    if (!m_window->isVisible() || (attempt > 0 && !m_visible))
        return;
    if (!d.keyboardGrab) {
        fallBackToFocus();
        return;
    }
    const quint64 windowId = quint64(m_window->winId());
    switch (d.keyboardGrab->grab(windowId)) {
    case KeyboardGrab::Status::grabbed:
        readControlKey();
        if (m_keyboardForm != KeyboardForm::grab) {
            qCInfo(lcUi, "panel holds the keyboard (grab)");
            // Qt writes the window's states when it maps it; these go on once it is mapped.
            if (d.keepOutOfTaskbar)
                d.keepOutOfTaskbar(windowId);
        }
        setKeyboardForm(KeyboardForm::grab);
        return;
    case KeyboardGrab::Status::notViewable:
        // The window manager has not mapped the window yet.
        if (KeyboardRetry::scheduleNext(this, m_showGeneration, attempt,
                                        [this](int next) { acquireKeyboard(next); }))
            return;
        break;
    case KeyboardGrab::Status::heldElsewhere:
    case KeyboardGrab::Status::unavailable:
        break;
    }
    fallBackToFocus();
}

void PanelController::fallBackToFocus()
{
    Logging::notice(lcUi, QStringLiteral("panel takes the focus: the keyboard cannot be grabbed"));
    setKeyboardForm(KeyboardForm::focus);
    m_hadFocus = false;
    if (d.keepOutOfTaskbar)
        d.keepOutOfTaskbar(quint64(m_window->winId()));
    takeFocus(0);
}

void PanelController::takeFocus(int attempt)
{
    if (!m_window->isVisible() || m_keyboardForm != KeyboardForm::focus
        || QGuiApplication::focusWindow() == m_window->windowHandle())
        return;
    if (!d.keyboardGrab || !d.keyboardGrab->takeFocus(quint64(m_window->winId()))) {
        m_window->windowHandle()->requestActivate();
        return;
    }
    // The server refuses the focus to a window that is not mapped yet: asked again until it
    // arrives.
    KeyboardRetry::scheduleNext(this, m_showGeneration, attempt,
                                [this](int next) { takeFocus(next); });
}

void PanelController::releaseKeyboard()
{
    const KeyboardForm form = m_keyboardForm;
    setKeyboardForm(KeyboardForm::none);
    if (form == KeyboardForm::grab && d.keyboardGrab) {
        d.keyboardGrab->release();
    } else if (form == KeyboardForm::focus && m_previousApp && d.windowSystem) {
        // The focus goes back to where the user was.
        d.windowSystem->activate(*m_previousApp);
    }
}

bool PanelController::keyIsPanels(const QWidget &widget) const
{
    if (QApplication::activeModalWidget())
        return false;
    const QWidget *window = widget.window();
    if (window == m_window || m_overlays->overlayController().ownsWindow(window))
        return true;
    // Under the grab every key comes to the panel, through whichever window of the program
    // had the focus before it showed.
    const QWindow *handle = window->windowHandle();
    return m_keyboardForm == KeyboardForm::grab && handle && handle == m_focusWindowAtShow
        && handle == QGuiApplication::focusWindow();
}

bool PanelController::takesKeyboardFromPanel(const QWindow &window) const
{
    if (&window == m_window->windowHandle() || &window == m_focusWindowAtShow)
        return false;
    if (const QWidget *overlay = m_overlays->overlayController().window();
        overlay && &window == overlay->windowHandle())
        return false;
    if (window.flags() & Qt::WindowDoesNotAcceptFocus)
        return false;
    const Qt::WindowType type = window.type();
    return type != Qt::Popup && type != Qt::ToolTip;
}

void PanelController::onFocusWindowChanged()
{
    // An overlay that lost the focus closes first; then the panel's own rule runs.
    if (m_visible)
        m_overlays->focusWindowChanged();
    if (!m_visible)
        return;
    // Another window of the program took the keyboard (an alert, the settings opened from the
    // bar): the panel gives way, as it does to another program.
    if (const QWindow *now = QGuiApplication::focusWindow();
        now && takesKeyboardFromPanel(*now) && mayHideOnResign()) {
        qCInfo(lcUi).noquote() << QStringLiteral("panel hidden: %1 took the keyboard")
                                      .arg(now->objectName().isEmpty() ? now->title()
                                                                       : now->objectName());
        hide();
        return;
    }
    if (m_keyboardForm != KeyboardForm::focus)
        return;
    if (QGuiApplication::focusWindow()) {
        m_hadFocus = true;
        if (QGuiApplication::focusWindow() == m_window->windowHandle())
            readControlKey();
        return;
    }
    // The focus left the program's windows: the panel lost the keyboard.
    if (m_hadFocus && mayHideOnResign()) {
        qCInfo(lcUi, "the focus left the program's windows: the panel hides");
        hide();
    }
}

void PanelController::readControlKey()
{
    // Keys pressed or released while another window held the keyboard never reached the panel:
    // the quick-paste badges follow the keyboard's real state whenever the keys come back.
    m_store.ui().setQuickPasteBadgesVisible(QGuiApplication::queryKeyboardModifiers()
                                            & Qt::ControlModifier);
}

bool PanelController::mayHideOnResign() const
{
    // An emoji's paste lends the focus to the target for a moment.
    if (m_emojiPasting)
        return false;
    if (d.isDialogPresenting && d.isDialogPresenting())
        return false;
    return !m_session->hasActiveOverlay();
}

bool PanelController::isOwnWindowAt(const QPoint &globalPos) const
{
    // The window's own area as well as its frame: Qt may take the frame's size while the window
    // manager's frame around a newly shown window is still a 1x1 stub, and keep a frame smaller
    // than the window until the window moves.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [&](const QWidget *window) {
        return window->isVisible()
            && (window->geometry().contains(globalPos)
                || window->frameGeometry().contains(globalPos));
    });
}

void PanelController::onPointerPressed()
{
    if (!m_visible)
        return;
    // Qt closes its own popup on a press outside it; that press does nothing more.
    if (QApplication::activePopupWidget())
        return;
    const QPoint pressed = QCursor::pos();
    const bool onOwnWindow = isOwnWindowAt(pressed);
    // A light preview closes on any press beside it, in the panel too.
    LightPreviewWindow::notifyPress(pressed);
    // An overlay pressed beside closes first; then the panel's own rule runs.
    m_overlays->pointerPressed(pressed, onOwnWindow);
    if (onOwnWindow || !mayHideOnResign())
        return;
    qCInfo(lcUi, "panel hidden: a press outside it");
    hide();
}

void PanelController::dismissAllOverlays()
{
    m_overlays->dismissAllOverlays();
}

void PanelController::makeKeyWindow()
{
    if (!m_visible)
        return;
    if (m_keyboardForm == KeyboardForm::focus)
        takeFocus(0);
    else
        acquireKeyboard(0);
}

void PanelController::stepAsideForEditor()
{
    if (!m_window->isVisible())
        return;
    if (QWidget *focused = m_window->focusWidget())
        focused->clearFocus();
    // The panel comes back in place, not where an animation cut short left it.
    stopAnimation();
    m_window->setGeometry(targetFrame(panelScreen()));
    slidePanel(m_window).setGrowth(1.0);
    // The editor takes the keyboard; the grab would end with the window anyway.
    if (m_keyboardForm == KeyboardForm::grab && d.keyboardGrab
        && m_overlays->overlayController().keyboardForm()
            != OverlayPanelController::KeyboardForm::grab)
        d.keyboardGrab->release();
    m_window->hide();
}

void PanelController::comeBackAfterEditor()
{
    if (m_window->isVisible())
        return;
    readControlKey();
    // Its frame on the screen again tells, as after a show, that the keys reach it.
    m_awaitingFirstFrame = true;
    m_window->show();
    m_window->raise();
    if (d.showOnAllDesktops)
        d.showOnAllDesktops(quint64(m_window->winId()));
}

void PanelController::installMonitors()
{
    removeMonitors();
    qApp->installEventFilter(this);
    m_monitorsInstalled = true;
}

void PanelController::removeMonitors()
{
    if (!m_monitorsInstalled)
        return;
    qApp->removeEventFilter(this);
    m_monitorsInstalled = false;
}

bool PanelController::handleKey(QKeyEvent &event)
{
    if (event.key() == Qt::Key_Control)
        m_store.ui().setQuickPasteBadgesVisible(event.type() == QEvent::KeyPress);
    else if (event.key() == Qt::Key_Shift || event.key() == Qt::Key_Alt
             || event.key() == Qt::Key_Meta || event.key() == Qt::Key_Super_L
             || event.key() == Qt::Key_Super_R)
        m_store.ui().setQuickPasteBadgesVisible(event.modifiers() & Qt::ControlModifier);
    if (event.type() != QEvent::KeyPress || !d.keyHandler)
        return false;
    return d.keyHandler(event);
}

bool PanelController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A key reaches a window first, then its focus widget, then (unaccepted) each parent of
        // that widget: the keyboard map sees it once, at the widget.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_visible || !widget)
            break;
        // An alert, the settings or another window of the program works its own keys.
        if (!keyIsPanels(*widget))
            break;
        // An open menu (a card's or a tab's) works its own keys: Escape closes it, not the panel.
        if (QApplication::activePopupWidget())
            break;
        const bool offeredToParent = event == m_lastKeyEvent && m_lastKeyReceiver
            && widget != m_lastKeyReceiver && widget->isAncestorOf(m_lastKeyReceiver);
        m_lastKeyEvent = event;
        m_lastKeyReceiver = widget;
        if (offeredToParent)
            break;
        if (handleKey(static_cast<QKeyEvent &>(*event)))
            return true;
        break;
    }
    case QEvent::Wheel:
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            if (redirectWheel(widget, static_cast<QWheelEvent &>(*event)))
                return true;
        }
        break;
    case QEvent::Paint:
        if (m_awaitingFirstFrame && watched == m_root) {
            m_awaitingFirstFrame = false;
            // The frame reaches the screen when this paint's update request returns.
            QTimer::singleShot(0, this, [] { qCInfo(lcUi, "panel first frame painted"); });
        }
        if (m_awaitingCardsFrame) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == m_window) {
                m_awaitingCardsFrame = false;
                QTimer::singleShot(0, this, [] { qCInfo(lcUi, "search cards painted"); });
            }
        }
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            QTimer::singleShot(dragClearDelay, m_session.get(), [session = m_session.get()] {
                session->setDraggingCategoryID(std::nullopt);
            });
        }
        break;
    case QEvent::Hide:
        // A popup menu took the keyboard from the panel and gave it back to no one.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget->isWindow() && widget->windowType() == Qt::Popup) {
            QTimer::singleShot(0, this, [this] {
                if (!m_visible || m_keyboardForm != KeyboardForm::grab
                    || QApplication::activePopupWidget())
                    return;
                OverlayPanelController &overlay = m_overlays->overlayController();
                if (overlay.isVisible()
                    && overlay.keyboardForm() == OverlayPanelController::KeyboardForm::grab)
                    overlay.reacquireKeyboard();
                else
                    acquireKeyboard(0);
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool PanelController::redirectWheel(QWidget *receiver, const QWheelEvent &event)
{
    if (!m_visible || m_settings.panelLayoutMode() != PanelLayoutMode::classic
        || m_store.ui().arrangeMode() || !receiver || receiver->window() != m_window)
        return false;
    const QPoint pixels = event.pixelDelta();
    const QPoint angle = event.angleDelta();
    const bool precise = !pixels.isNull();
    const QPoint delta = precise ? pixels : angle;
    if (std::abs(delta.y()) <= std::abs(delta.x()))
        return false;
    QAbstractScrollArea *area = nullptr;
    for (QWidget *widget = receiver; widget && widget != m_window; widget = widget->parentWidget()) {
        if ((area = qobject_cast<QAbstractScrollArea *>(widget)))
            break;
    }
    if (!area || area->horizontalScrollBar()->maximum() <= 0)
        return false;
    QScrollBar *bar = area->horizontalScrollBar();
    if (!precise) {
        // A mouse wheel: one notch is one unit of delta.
        const qreal deltaY = angle.y() / 120.0;
        if (d.smoothScroll)
            d.smoothScroll(*area, deltaY);
        else
            bar->setValue(std::clamp(int(std::lround(bar->value() - wheelStep * deltaY)), 0,
                                     bar->maximum()));
        return true;
    }
    if (d.cancelSmoothScroll)
        d.cancelSmoothScroll();
    bar->setValue(std::clamp(bar->value() - pixels.y(), 0, bar->maximum()));
    return true;
}

void PanelController::clampCardScrollAfterLayout()
{
    QTimer::singleShot(scrollClampDelay, this, [this] {
        if (!m_visible)
            return;
        const auto areas = m_window->findChildren<QAbstractScrollArea *>();
        for (QAbstractScrollArea *area : areas) {
            const QWidget *content = area->viewport();
            QScrollBar *bar = area->horizontalScrollBar();
            if (!content || bar->maximum() + content->width() <= content->height())
                continue;
            const int clamped = std::clamp(bar->value(), 0, std::max(0, bar->maximum()));
            if (clamped != bar->value())
                bar->setValue(clamped);
        }
    });
}

} // namespace mopsel
