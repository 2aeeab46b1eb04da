// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QAbstractAnimation>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWindow>

#include "Core/Model/ClipboardItem.h"
#include "Core/Settings/AppSettings.h"
#include "Platform/WindowSystem.h"
#include "UI/Panel/Keyboard/KeyboardHost.h"
#include "UI/Panel/OverlayRouting/OverlayHost.h"
#include "UI/Panel/OverlayRouting/OverlayServices.h"
#include "UI/Panel/Window/PanelRootView.h"

class QAbstractScrollArea;
class QKeyEvent;
class QLineEdit;
class QScreen;
class QWheelEvent;
class QWidget;

namespace mopsel {

class ClipboardStore;
class CompositingManager;
class WindowShapeMask;
class DropGeometry;
class DropHostView;
class KeyboardGrab;
class Motion;
class OverlayRouter;
class PanelSession;
class PasteService;
class PointerPressWatcher;
class ScreenSaverWatcher;

// Owns the floating panel: its window and root view, the frame per layout and for arrange mode,
// showing and hiding with their animations, the keyboard (grabbed while shown, or the focus taken
// and given back where no grab can be had), the local monitors while shown (one application
// event filter: keys, wheel, Ctrl for the quick-paste badges, left-button releases), the 30 s
// clock, hiding on a press outside the program's windows, on losing the focus in the focus form
// and when the screen saver turns on, and the store's callbacks.
//
// Created once by the composition root; lives for the program's run. GUI thread only.
class PanelController final : public QObject, public KeyboardHost, private OverlayHost
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelController)

public:
    // The desktop and the children built elsewhere. Each missing piece degrades (no grab: the
    // focus form; no press watch: only losing the focus hides).
    struct Options
    {
        const Motion *motion = nullptr;
        WindowSystem *windowSystem = nullptr;
        KeyboardGrab *keyboardGrab = nullptr;
        PointerPressWatcher *pointerPressWatcher = nullptr;
        ScreenSaverWatcher *screenSaverWatcher = nullptr;
        const CompositingManager *compositing = nullptr;
        std::function<void(quint64 windowId)> showOnAllDesktops;
        std::function<void(quint64 windowId)> keepOutOfTaskbar;
        // The card lists of the bodies.
        PanelRootView::Parts parts;
        // The registry the lists and pills write and the drop host reads; none: drops find no
        // tab or card (drops from other programs still arrive).
        DropGeometry *dropGeometry = nullptr;
        // The strip's smooth wheel scroller: eases `area` sideways by 20 per unit of `deltaY`;
        // absent, the strip jumps there. `cancelSmoothScroll` stops a running ease.
        std::function<void(QAbstractScrollArea &area, qreal deltaY)> smoothScroll;
        std::function<void()> cancelSmoothScroll;
        // An editor dialog or the image save panel is up (the panel then stays on outside
        // presses); absent, none is.
        std::function<bool()> isDialogPresenting;
        // The keyboard map: true consumes the key. Absent, every key goes on to its widget.
        std::function<bool(QKeyEvent &event)> keyHandler;
        // The previews, the editors and the content services of the windows over the panel.
        OverlayServices overlays;
    };

    // How the panel holds the keyboard while shown.
    enum class KeyboardForm {
        none, // hidden, or still waiting for the window to be mapped
        grab, // the keyboard is grabbed: the target keeps the focus
        focus, // the panel took the focus and gives it back on hiding
    };
    Q_ENUM(KeyboardForm)

    // What decides the frame.
    struct FrameInputs
    {
        bool arrangeMode = false;
        PanelLayoutMode layout = PanelLayoutMode::mopselWindow;
        bool showPanelMascot = true;
        bool compactCards = true;
    };

    static constexpr std::chrono::milliseconds showDuration { 220 };
    static constexpr std::chrono::milliseconds hideDuration { 160 };
    static constexpr std::chrono::milliseconds relayoutDuration { 280 };
    static constexpr std::chrono::milliseconds clockInterval { 30000 };
    static constexpr std::chrono::milliseconds dragClearDelay { 150 };
    static constexpr std::chrono::milliseconds scrollClampDelay { 280 };
    // How long the grab is retried while the window is not yet viewable.
    static constexpr std::chrono::milliseconds grabRetryInterval { 10 };
    static constexpr int grabRetries = 50;

    // Every reference and pointer must outlive the controller.
    PanelController(ClipboardStore &store, PasteService &pasteService, const AppSettings &settings,
                    Options options, QObject *parent = nullptr);
    ~PanelController() override;

    void show();
    void hide() override;
    // A compositing manager started or stopped: the panel and the overlay window are cut to
    // what they paint, or no longer.
    void compositingChanged();
    void showArrangeMode();
    void handleLayoutChange();
    bool isVisible() const override { return m_visible; }
    // The panel's state that is not about items, and its requests to the application.
    PanelSession &session() const override { return *m_session; }

    KeyboardForm keyboardForm() const { return m_keyboardForm; }
    // Whether the panel has the keyboard now (the paste path waits for this to end).
    bool holdsKeyboard() const;
    // The window that was active when the panel was last shown: the target of pastes.
    const std::optional<ActiveWindow> &previousApp() const { return m_previousApp; }

    QWidget *window() const override;
    PanelRootView *rootView() const { return m_root; }
    QLineEdit *searchField() const override;
    QMetaObject::Connection connectShown(QObject *context, std::function<void()> slot) override;
    // The show, hide or re-layout animation running now (its frame and, in the window layout
    // under a compositing manager, its opacity); null when none runs.
    QAbstractAnimation *frameAnimation() const { return m_animation; }
    // The panel's frame on the screen: the window's, or less while the window layout's frame
    // grows into it or shrinks away.
    QRect shownFrame() const;
    // The panel's central widget, which receives every drag over the panel.
    DropHostView *dropHost() const { return m_dropHost; }
    // The preview window, the category prompt and the editor window over the panel.
    OverlayRouter &overlays() const { return *m_overlays; }
    // Closes the preview and the category prompt and ends an inline rename.
    void dismissAllOverlays();
    // Gives the keyboard back to the panel while it is shown (in the form it holds it).
    void makeKeyWindow() override;
    bool hasMonitors() const { return m_monitorsInstalled; }
    bool isClockRunning() const { return m_clock.isActive(); }

    // Pasting (PanelPasting.cpp). The cards: hides the panel and hands them to the paste
    // service for the remembered window, with the text transform of this paste (the card menu's
    // Chinese-script entries); an empty list leaves the panel open. A card whose stored text
    // cannot be read is refused with a message in the panel, which stays.
    using TextTransform = std::function<QString(const QString &)>;
    void paste(const QList<mopsel::ClipboardItem> &items, bool plainText,
               TextTransform transform = {});
    // The selected cards, in selection order.
    void pasteSelected(bool plainText) override;
    // The `number`-th shown card (from 1; only the first nine).
    void quickPaste(int number, bool plainText) override;
    // An emoji: written to the clipboard and, 0.12 s later, pasted into the remembered window
    // while the panel stays open for further picks.
    void pasteEmoji(const QString &emoji);
    // The target read what the program put on the clipboard: an emoji's paste is done.
    void clipboardContentRead();
    static constexpr std::chrono::milliseconds emojiPasteDelay { 120 };
    // How long the keyboard stays with the target after an emoji's paste at most.
    static constexpr std::chrono::milliseconds emojiRegrabLimit { 500 };

    // Takes the keyboard again after a dialog of the program had it.
    void reclaimKeyboard() override { acquireKeyboard(0); }

    // The frame in Qt's top-left coordinates on a screen's available geometry.
    static QRect targetFrame(const QRect &available, const FrameInputs &inputs);
    // The frame for the current settings and arrange mode on `screen`.
    QRect targetFrame(const QScreen *screen) const;

Q_SIGNALS:
    void shown();
    void hidden();
    void keyboardFormChanged(mopsel::PanelController::KeyboardForm form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The wheel redirection: whether the panel consumes a wheel event delivered to `receiver`
    // (it then scrolls the strip sideways).
    bool redirectWheel(QWidget *receiver, const QWheelEvent &event);

    bool animationsOn() const;
    bool usesOpacity() const;
    FrameInputs frameInputs() const;
    QScreen *panelScreen() const;
    // `growth` is the frame's size as a share of the window's, anchored at its bottom-right.
    void animateTo(const QRect &frame, qreal growth, std::chrono::milliseconds duration, int easing,
                   std::optional<qreal> opacity, std::function<void()> done = {});
    // Stops the frame's animation; a fade cut short leaves the window at the opacity it was
    // headed for, never half (or wholly) transparent.
    void stopAnimation();
    void acquireKeyboard(int attempt);
    void fallBackToFocus();
    void takeFocus(int attempt);
    void releaseKeyboard();
    void setKeyboardForm(KeyboardForm form);
    void installMonitors();
    void removeMonitors();
    void handleArrangeModeChange();
    void clampCardScrollAfterLayout();
    void onPointerPressed();
    void onFocusWindowChanged();
    void readControlKey();
    bool mayHideOnResign() const;
    // Whether a key that reached `widget` is the panel's: it came to the panel or the overlay
    // window (or, under the grab, to the window that had the focus when the panel showed), and
    // no modal window of the program is up.
    bool keyIsPanels(const QWidget &widget) const;
    // Whether `window` is one of the program's own windows that takes the keyboard from the
    // panel (a settings, statistics or about window, an alert), as opposed to the panel, the
    // overlay window, the popovers and the menus.
    bool takesKeyboardFromPanel(const QWindow &window) const;
    bool isOwnWindowAt(const QPoint &globalPos) const;
    bool handleKey(QKeyEvent &event);
    void sendEmojiPaste();
    void endEmojiPaste();
    // While an editor is open the panel's window is ordered out, and back after it, without
    // the panel counting as hidden.
    void stepAsideForEditor() override;
    void comeBackAfterEditor() override;

    ClipboardStore &m_store;
    PasteService &m_pasteService;
    const AppSettings &m_settings;
    Options d;
    // Made before the views that use it, which the window takes with it.
    std::unique_ptr<PanelSession> m_session;
    QWidget *m_window = nullptr;
    DropHostView *m_dropHost = nullptr;
    PanelRootView *m_root = nullptr;
    WindowShapeMask *m_shape = nullptr;
    QPointer<QAbstractAnimation> m_animation;
    // The opacity the window shows at, or fades towards, under a compositing manager.
    qreal m_opacityGoal = 1.0;
    std::optional<ActiveWindow> m_previousApp;
    bool m_visible = false;
    // Until the first paint after showing, which the log reports for timing the hot key.
    bool m_awaitingFirstFrame = false;
    // The list of a new query is there: its first painted frame is logged.
    bool m_awaitingCardsFrame = false;
    bool m_monitorsInstalled = false;
    bool m_hadFocus = false;
    // The window of the program that had the focus when the panel showed: under the grab the
    // keys meant for the panel arrive there.
    QPointer<QWindow> m_focusWindowAtShow;
    KeyboardForm m_keyboardForm = KeyboardForm::none;
    int m_showGeneration = 0;
    QTimer m_clock;
    // The key event last handed to the keyboard map: Qt offers an unaccepted key to every
    // parent of its receiver, and each offer passes the application's filters again.
    const QEvent *m_lastKeyEvent = nullptr;
    QPointer<QWidget> m_lastKeyReceiver;
    // An emoji's paste has lent the keyboard to the target; the panel takes it back after.
    bool m_emojiPasting = false;
    std::unique_ptr<OverlayRouter> m_overlays;
};

} // namespace mopsel
