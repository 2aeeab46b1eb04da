// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/OverlayPanelController.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "Core/Support/Logging.h"
#include "Platform/KeyboardGrab.h"
#include "UI/Shared/KeyboardRetry.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"
#include "UI/Shared/WindowShapeMask.h"

namespace mopsel {

namespace {

// Shows one overlay window at a time and gives it the keyboard. present() refills the open window
// when it is of the same kind, else hidePanel() closes it and makeWindow() builds another. A
// closed window that is still exposed waits in m_closing until eventFilter() sees it leave the
// screen. The keyboard comes by a grab, or by the focus where the grab fails, and m_keyboardForm
// records which. Showing or closing a window raises m_generation, which goes to KeyboardRetry with
// the attempts put off for later.
constexpr int screenInset = 20;
// Presses this close to a corner resize both ways.
constexpr int cornerReach = 14;

// The overlay window: frameless, above other windows, never activated by showing it or by a
// click (the keyboard comes by the grab), moved by its background.
class CenterPanel final : public QWidget
{
public:
    explicit CenterPanel(bool resizable)
        : QWidget(nullptr,
                  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(resizable ? QStringLiteral("mopselPreviewWindow")
                                : QStringLiteral("mopselPromptWindow"));
        setWindowTitle(QStringLiteral("Mopsel"));
        WindowLevels::setLevel(*this, WindowLevels::floatingPanel);
    }

protected:
    // Gets the presses that no child widget accepted, so a drag begun on a button or in a text
    // does not move the window. The window system runs the move from here on.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }
};

// A thin strip along one border of the preview window that resizes it from there (and from the
// neighbouring border near a corner).
class ResizeGrip final : public QWidget
{
public:
    ResizeGrip(Qt::Edge edge, QWidget *window)
        : QWidget(window)
        , m_edge(edge)
    {
        // Without tracking, move events come only while a button is held, and the cursor could not
        // change on its way to a corner.
        setMouseTracking(true);
        setCursor(vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        // The grip is in no layout, so it watches the window's own resizing to know when to place
        // itself again.
        window->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            place();
        return QWidget::eventFilter(watched, event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const Qt::Edges edges = edgesAt(event->position().toPoint());
        if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
            setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
            setCursor(Qt::SizeBDiagCursor);
        else
            setCursor(vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // The native handle is null until the window has been created; such a press, like one of
        // another button, takes the default path.
        QWindow *handle = window()->windowHandle();
        if (event->button() != Qt::LeftButton || !handle)
            return QWidget::mousePressEvent(event);
        handle->startSystemResize(edgesAt(event->position().toPoint()));
        event->accept();
    }

private:
    bool vertical() const { return m_edge == Qt::LeftEdge || m_edge == Qt::RightEdge; }

    // In a window of 600 by 400 with a border of 5, the right grip lies at x 595 and is 5 by 400,
    // the bottom one at y 395 and is 600 by 5. The strips overlap in the corners; whichever lies
    // on top there, edgesAt() gives the same two edges.
    void place()
    {
        const QRect area = parentWidget()->rect();
        const int b = OverlayPanelController::resizeBorder;
        switch (m_edge) {
        case Qt::LeftEdge:
            setGeometry(0, 0, b, area.height());
            break;
        case Qt::RightEdge:
            setGeometry(area.width() - b, 0, b, area.height());
            break;
        case Qt::TopEdge:
            setGeometry(0, 0, area.width(), b);
            break;
        case Qt::BottomEdge:
            setGeometry(0, area.height() - b, area.width(), b);
            break;
        }
        raise();
    }

    // The grip's own edge, joined by a neighbouring one within cornerReach of a corner. In a
    // window 400 high the left grip gives left and top for y 0 to 13, left alone for 14 to 385,
    // and left and bottom from 386. The point is mapped to the window first, since the right and
    // bottom grips do not start at its origin.
    Qt::Edges edgesAt(QPoint local) const
    {
        Qt::Edges edges = m_edge;
        const QPoint inWindow = mapToParent(local);
        const QRect area = parentWidget()->rect();
        if (vertical()) {
            if (inWindow.y() < cornerReach)
                edges |= Qt::TopEdge;
            else if (inWindow.y() >= area.height() - cornerReach)
                edges |= Qt::BottomEdge;
        } else {
            if (inWindow.x() < cornerReach)
                edges |= Qt::LeftEdge;
            else if (inWindow.x() >= area.width() - cornerReach)
                edges |= Qt::RightEdge;
        }
        return edges;
    }

    Qt::Edge m_edge;
};

} // namespace

OverlayPanelController::OverlayPanelController(Options options, QObject *parent)
    : QObject(parent)
    , d(std::move(options))
{
    // A single shot that each new size starts again, so a drag is written once, after it ends:
    // sizes at 0, 100 and 200 ms give one write at about 450 ms.
    m_resizeSettled.setSingleShot(true);
    m_resizeSettled.setInterval(resizeSettleDelay);
    connect(&m_resizeSettled, &QTimer::timeout, this, [this] { saveFrame(); });
}

// The keyboard goes back while the window still exists. Windows in m_closing are deleted at once,
// without waiting for the server; those already gone are null in their QPointer.
OverlayPanelController::~OverlayPanelController()
{
    releaseKeyboard();
    delete m_panel;
    for (const QPointer<QWidget> &window : std::as_const(m_closing))
        delete window.data();
}

// A default of 900 by 700 keeps its size on an available area of 1920 by 1080; on one of 1000 by
// 600 it becomes 900 by 580, as the height is cut to 600 less 20.
QRect OverlayPanelController::initialFrame(const QRect &available, QSize defaultSize)
{
    const int width = std::min(defaultSize.width(), available.width() - screenInset);
    const int height = std::min(defaultSize.height(), available.height() - screenInset);
    return { centredOrigin(available, { width, height }), QSize(width, height) };
}

QRect OverlayPanelController::initialFrame(QSize defaultSize, QSize) const
{
    // The remembered frame is written for the user's next look, never read back: every overlay
    // opens centred at its computed size.
    const QScreen *screen = mouseScreen();
    // With no screen to measure, the size is left uncut and the window goes to the origin.
    if (!screen)
        return { QPoint(0, 0), defaultSize };
    return initialFrame(screen->availableGeometry(), defaultSize);
}

// A frame of 900 by 700 at 510, 190 becomes "{{510, 190}, {900, 700}}".
QString OverlayPanelController::frameString(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

void OverlayPanelController::saveFrame()
{
    // An overlay presented without a key is not remembered. The checks also let callers run this
    // with no window open.
    if (!m_frameKey || !m_panel || !d.frameMemory)
        return;
    d.frameMemory->setValue(frameKeyPrefix.toString() + *m_frameKey,
                            frameString(m_panel->geometry()));
}

// The resize grips are children of the window but not in its layout, so the first layout item is
// the content. Null when the window is closed or empty.
QWidget *OverlayPanelController::content() const
{
    if (!m_panel || !m_panel->layout() || m_panel->layout()->count() == 0)
        return nullptr;
    return m_panel->layout()->itemAt(0)->widget();
}

QWidget *OverlayPanelController::makeWindow(bool resizable, QSize minSize)
{
    auto *window = new CenterPanel(resizable);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The frame rules the window: the content never changes its size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    window->setMinimumSize(minSize);
    if (resizable) {
        for (const Qt::Edge edge : { Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::BottomEdge })
            new ResizeGrip(edge, window);
    }
    // Lets eventFilter() see the window's moves and resizes, from which its frame is saved.
    window->installEventFilter(this);
    // Without a compositing manager the rounded corners and the clear margin around the prompt's
    // card would be black.
    m_shape = new WindowShapeMask(*window, d.isCompositing);
    return window;
}

// Needs an open window. A null content leaves it empty.
void OverlayPanelController::setContent(QWidget *content)
{
    QLayout *layout = m_panel->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // The old content may be what is running now (a button that closed it).
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands the item to the caller, and deleting it leaves its widget alone; that is
        // why the widget is dealt with separately above.
        delete item;
    }
    // Done before the return below, so that an emptied window does not keep the shape of the
    // content it lost.
    if (m_shape)
        m_shape->setShape({});
    if (!content)
        return;
    content->setParent(m_panel);
    layout->addWidget(content);
    // Giving a widget a new parent hides it, so it has to be shown again.
    content->show();
    // The cast gives null for a content that is no PaintedShape; the mask follows it all the same.
    if (m_shape)
        m_shape->follow(content, dynamic_cast<const PaintedShape *>(content));
    // The grips lie above whatever content comes.
    const auto grips = m_panel->findChildren<ResizeGrip *>(Qt::FindDirectChildrenOnly);
    for (ResizeGrip *grip : grips)
        grip->raise();
}

void OverlayPanelController::present(QWidget *content, QSize defaultSize, QSize minSize,
                                     bool resizable, const std::optional<QString> &frameKey)
{
    const QRect frame = initialFrame(defaultSize, minSize);
    // The opening size is never raised to the minimum, which only bounds the user's resizing.
    const QSize minimum = minSize.boundedTo(frame.size());
    if (m_panel && m_resizable == resizable) {
        // The old frame must be saved while m_frameKey still names the old content; after the next
        // line it would go under the new key.
        saveFrame();
        m_frameKey = frameKey;
        setContent(content);
        // Set before the geometry, because Qt raises a new size to the minimum in force, which may
        // still be the larger one of the previous content.
        m_panel->setMinimumSize(minimum);
        m_panel->setGeometry(frame);
    } else {
        // Comes before the new key is stored, since it saves under the old key and then clears it.
        // With no window open it does little more than that clearing.
        hidePanel();
        m_frameKey = frameKey;
        m_resizable = resizable;
        m_panel = makeWindow(resizable, minimum);
        setContent(content);
        m_panel->setGeometry(frame);
    }
    m_panel->show();
    m_panel->raise();
    // Taken after show(), when the native window exists; the desktop and taskbar callbacks work on
    // its id.
    const quint64 windowId = quint64(m_panel->winId());
    if (d.showOnAllDesktops)
        d.showOnAllDesktops(windowId);
    if (d.keepOutOfTaskbar)
        d.keepOutOfTaskbar(windowId);
    m_visible = true;
    // Marks a new showing, also when the window is re-used, to tell its keyboard attempts from
    // those of an earlier one.
    ++m_generation;
    acquireKeyboard(0);
}

void OverlayPanelController::hidePanel()
{
    // Must run first: it needs both m_panel and m_frameKey, which are cleared below.
    saveFrame();
    m_visible = false;
    // A resize still waiting to settle has just been saved; left running, the timer could fire for
    // the next window.
    m_resizeSettled.stop();
    if (m_panel) {
        ++m_generation;
        QWidget *window = m_panel;
        // The window is forgotten and its filter removed before it is hidden, so events caused by
        // the hiding are no longer taken for those of the open window.
        m_panel = nullptr;
        window->removeEventFilter(this);
        window->hide();
        retire(window);
    }
    m_frameKey.reset();
    // The focus goes with the window, but a grab stays recorded, so that a later releaseKeyboard()
    // still knows to end it.
    if (m_keyboardForm == KeyboardForm::focus)
        setKeyboardForm(KeyboardForm::none);
}

void OverlayPanelController::retire(QWidget *window)
{
    // Keys pressed before the server took the window away are still addressed to it, and Qt
    // drops those of a window that is gone: the window lives on until the server says it is
    // off the screen, which comes after them.
    QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed()) {
        // Later: the content may be what is running now (a button that closed it).
        window->deleteLater();
        return;
    }
    m_closing.append(window);
    // Installed on the QWindow, not the widget, because expose events are sent to the native
    // handle.
    handle->installEventFilter(this);
}

bool OverlayPanelController::ownsWindow(const QWidget *window) const
{
    // Needed because m_panel and entries of m_closing can be null themselves, and a null argument
    // would match them.
    if (!window)
        return false;
    return window == m_panel
        || std::any_of(m_closing.cbegin(), m_closing.cend(),
                       [window](const QPointer<QWidget> &closing) { return closing == window; });
}

void OverlayPanelController::refreshShape()
{
    if (m_shape)
        m_shape->refresh();
}

void OverlayPanelController::resignKey()
{
    if (!m_visible || (d.isDialogPresenting && d.isDialogPresenting()))
        return;
    // Hides nothing itself; closing is left to the handler.
    if (m_onDismiss)
        m_onDismiss();
}

void OverlayPanelController::setKeyboardForm(KeyboardForm form)
{
    if (m_keyboardForm == form)
        return;
    // Stored before the signal, so a slot that asks keyboardForm() gets the new form.
    m_keyboardForm = form;
    Q_EMIT keyboardFormChanged(form);
}

void OverlayPanelController::releaseKeyboard()
{
    // The grab object is shared with the panel, so it is released only if this overlay is recorded
    // as holding the keyboard by it.
    if (m_keyboardForm == KeyboardForm::grab && d.keyboardGrab)
        d.keyboardGrab->release();
    setKeyboardForm(KeyboardForm::none);
}

void OverlayPanelController::reacquireKeyboard()
{
    if (m_visible && m_panel)
        acquireKeyboard(0);
}

void OverlayPanelController::acquireKeyboard(int attempt)
{
    // A put-off attempt may run after the window was closed or hidden.
    if (!m_visible || !m_panel || !m_panel->isVisible())
        return;
    if (!d.keyboardGrab) {
        setKeyboardForm(KeyboardForm::focus);
        m_panel->windowHandle()->requestActivate();
        return;
    }
    switch (d.keyboardGrab->grab(quint64(m_panel->winId()))) {
    case KeyboardGrab::Status::grabbed:
        setKeyboardForm(KeyboardForm::grab);
        return;
    case KeyboardGrab::Status::notViewable:
        // A window just shown may not be viewable yet, so the grab is tried again later. When no
        // further attempt is scheduled, the focus is taken instead.
        if (KeyboardRetry::scheduleNext(this, m_generation, attempt,
                                        [this](int next) { acquireKeyboard(next); }))
            return;
        break;
    case KeyboardGrab::Status::heldElsewhere:
    case KeyboardGrab::Status::unavailable:
        break;
    }
    Logging::notice(lcUi, QStringLiteral("overlay takes the focus: the keyboard cannot be grabbed"));
    setKeyboardForm(KeyboardForm::focus);
    takeFocus(0);
}

void OverlayPanelController::takeFocus(int attempt)
{
    // Also ends the chain of attempts: once the window has the focus, or the keyboard is held in
    // another form, nothing more is asked.
    if (!m_panel || !m_panel->isVisible() || m_keyboardForm != KeyboardForm::focus
        || QGuiApplication::focusWindow() == m_panel->windowHandle())
        return;
    if (!d.keyboardGrab || !d.keyboardGrab->takeFocus(quint64(m_panel->winId()))) {
        m_panel->windowHandle()->requestActivate();
        return;
    }
    // A request that went through does not prove the focus arrived, so the next attempt checks
    // again.
    KeyboardRetry::scheduleNext(this, m_generation, attempt, [this](int next) { takeFocus(next); });
}

bool OverlayPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose) {
        if (auto *handle = qobject_cast<QWindow *>(watched); handle && !handle->isExposed()) {
            // Runs backwards because removeAt() shifts the later entries. Entries whose window is
            // already gone are dropped on the way.
            for (qsizetype i = m_closing.size() - 1; i >= 0; --i) {
                QWidget *closing = m_closing.at(i);
                if (!closing || closing->windowHandle() == handle) {
                    m_closing.removeAt(i);
                    if (closing) {
                        handle->removeEventFilter(this);
                        closing->deleteLater();
                    }
                }
            }
        }
    }
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::Move:
            // A move is written at once, while a resize waits for the timer.
            saveFrame();
            break;
        case QEvent::Resize:
            m_resizeSettled.start();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mopsel
