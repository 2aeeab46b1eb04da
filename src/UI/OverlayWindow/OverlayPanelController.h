// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QSettings;
class QWidget;

namespace mopsel {

class KeyboardGrab;
class WindowShapeMask;

// Owns the one overlay window over the panel, in which a card's preview (the preview window:
// resizable, its frame remembered) or the category prompt (the prompt window) is shown. The
// window is a frameless tool window at the panel's level that opens centred on the screen under
// the pointer and holds the keyboard the way the panel does (the grab moves to it; where no grab
// can be had it takes the focus), so that the application the user worked in stays active.
// Opening the other kind closes the open window and makes a new one.
//
// Created once by the panel controller's overlay routing; GUI thread only.
class OverlayPanelController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayPanelController)

public:
    struct Options
    {
        // Shared with the panel. Absent, the window takes the focus.
        KeyboardGrab *keyboardGrab = nullptr;
        // Where "overlayFrame.<key>" is written; absent, nothing is.
        QSettings *frameMemory = nullptr;
        std::function<void(quint64 windowId)> showOnAllDesktops;
        std::function<void(quint64 windowId)> keepOutOfTaskbar;
        // An editor dialog or the image save panel is up: losing the keyboard then closes
        // nothing.
        std::function<bool()> isDialogPresenting;
        // Whether a compositing manager runs; without one the window is cut to what its content
        // paints. Absent: none runs.
        std::function<bool()> isCompositing;
    };

    enum class KeyboardForm {
        none,
        grab,
        focus,
    };

    static constexpr QStringView frameKeyPrefix = u"overlayFrame.";
    // How close to the preview window's border a press resizes it.
    static constexpr int resizeBorder = 5;
    // A resize is over once no new size came for this long.
    static constexpr std::chrono::milliseconds resizeSettleDelay { 250 };

    explicit OverlayPanelController(Options options, QObject *parent = nullptr);
    ~OverlayPanelController() override;

    // Shows `content` (taking it) in the overlay window: re-uses the open window when it is of
    // the same kind (resizable or not), else closes it and makes a new one; sizes and centres
    // it, puts it in front and gives it the keyboard.
    void present(QWidget *content, QSize defaultSize, QSize minSize, bool resizable,
                 const std::optional<QString> &frameKey);
    // Closes the overlay window, if any (its frame saved), and forgets it. Leaves the keyboard
    // where it is: the caller hands it on or calls releaseKeyboard().
    void hidePanel();
    // The frame an overlay opens with, on the screen under the pointer.
    QRect initialFrame(QSize defaultSize, QSize minSize) const;
    // Centred on `available`, at most its size less 20 each way; `defaultSize` is never raised
    // to a minimum.
    static QRect initialFrame(const QRect &available, QSize defaultSize);
    // "{{x, y}, {w, h}}".
    static QString frameString(const QRect &frame);

    // The open overlay lost the keyboard: closes all overlays through the dismiss callback,
    // unless none is shown or an editor dialog or the save panel took it.
    void resignKey();
    void setOnDismiss(std::function<void()> handler) { m_onDismiss = std::move(handler); }

    // Cuts the open window to its content's painted shape again (a compositing manager started
    // or stopped).
    void refreshShape();

    // Ends the overlay's grab, if it holds the keyboard by one.
    void releaseKeyboard();
    // Grabs again for the open window (after a popup of ours ended the grab).
    void reacquireKeyboard();

    bool isVisible() const { return m_visible; }
    QWidget *window() const { return m_panel; }
    // The open window, or one closed whose keys addressed to it are still on their way.
    bool ownsWindow(const QWidget *window) const;
    QWidget *content() const;
    const std::optional<QString> &frameKey() const { return m_frameKey; }
    bool isResizable() const { return m_resizable; }
    KeyboardForm keyboardForm() const { return m_keyboardForm; }

Q_SIGNALS:
    void keyboardFormChanged(mopsel::OverlayPanelController::KeyboardForm form);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Remembers the open window's frame under its key.
    void saveFrame();

    QWidget *makeWindow(bool resizable, QSize minSize);
    void setContent(QWidget *content);
    void acquireKeyboard(int attempt);
    void takeFocus(int attempt);
    void setKeyboardForm(KeyboardForm form);
    void retire(QWidget *window);

    Options d;
    QPointer<QWidget> m_panel;
    QList<QPointer<QWidget>> m_closing;
    QPointer<WindowShapeMask> m_shape;
    bool m_visible = false;
    bool m_resizable = false;
    std::optional<QString> m_frameKey;
    std::function<void()> m_onDismiss;
    KeyboardForm m_keyboardForm = KeyboardForm::none;
    int m_generation = 0;
    QTimer m_resizeSettled;
};

} // namespace mopsel
