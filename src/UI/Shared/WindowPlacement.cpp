// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/WindowPlacement.h"

#include <optional>
#include <utility>

#include <QBasicTimer>
#include <QEvent>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include "Core/Support/Logging.h"
#include "UI/Shared/MouseScreen.h"

namespace mopsel::WindowPlacement {

namespace {

// The placement of one window while it is shown, a child of the window. On X11 the window
// manager places a new window itself when it maps it, so a move made before the window is
// exposed can be undone; and a frame that comes after the exposure changes the size the window
// is placed by, or shifts the window by the frame's own width.
class Placement final : public QObject
{
public:
    Placement(QWidget &window, std::function<void()> place, Following following,
              std::function<void()> exposed)
        : QObject(&window)
        , m_widget(window)
        , m_place(std::move(place))
        , m_exposed(std::move(exposed))
        , m_following(following)
    {
        m_widget.installEventFilter(this);
        watchWindow();
    }

    bool settling() const { return !m_ended && (!m_placedWith || m_frameWatch.isActive()); }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_frameWatch.stop();
        m_widget.removeEventFilter(this);
        if (m_window)
            m_window->removeEventFilter(this);
        m_place = {};
        m_exposed = {};
        deleteLater();
    }

    static Placement *of(const QWidget &window)
    {
        for (QObject *child : window.children()) {
            if (auto *placement = dynamic_cast<Placement *>(child);
                placement && !placement->m_ended)
                return placement;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_ended)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (watched == &m_widget)
                watchWindow();
            break;
        case QEvent::Expose:
            if (watched == m_window && m_window->isExposed() && !m_placedWith)
                placeAtExposure();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == &m_widget && m_placedWith && m_window && *m_placedWith != frameAndSize())
                placeNow();
            break;
        case QEvent::Hide:
            if (watched == &m_widget)
                end();
            break;
        default:
            break;
        }
        return false;
    }

    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_frameWatch.timerId())
            return;
        // A frame put around the window where it stood, or the window manager's own placement,
        // moves the frame from where it was placed without a change of size.
        if (m_window
            && (*m_placedWith != frameAndSize()
                || m_widget.frameGeometry().topLeft() != m_placedAt))
            placeNow();
        if (--m_frameChecksLeft > 0)
            return;
        m_frameWatch.stop();
        // From here a move or a size is the user's own and stands: what a script that moves the
        // window (or a test) waits for.
        qCInfo(lcUi).noquote() << "window placement settled:" << m_widget.windowTitle();
        if (m_following == Following::theWatch)
            end();
    }

private:
    // The window manager frames a window it maps within moments; a second covers a loaded
    // machine, and is too soon after the window appears for a move by the user to be undone.
    static constexpr int frameCheckInterval = 10;
    static constexpr int frameChecks = 100;

    std::pair<QMargins, QSize> frameAndSize() const
    {
        return { m_window->frameMargins(), m_widget.size() };
    }

    void watchWindow()
    {
        QWindow *window = m_widget.windowHandle();
        if (!window || window == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_window->installEventFilter(this);
        // Shown and exposed before the watch began.
        if (m_window->isExposed() && !m_placedWith)
            placeAtExposure();
    }

    void placeAtExposure()
    {
        placeNow();
        m_frameChecksLeft = frameChecks;
        m_frameWatch.start(frameCheckInterval, this);
        if (m_exposed)
            m_exposed();
    }

    void placeNow()
    {
        m_placedWith = frameAndSize();
        m_place();
        m_placedAt = m_widget.frameGeometry().topLeft();
    }

    QWidget &m_widget;
    std::function<void()> m_place;
    std::function<void()> m_exposed;
    Following m_following;
    QPointer<QWindow> m_window;
    // Set by the placement at the exposure: what the window was placed with, and where.
    std::optional<std::pair<QMargins, QSize>> m_placedWith;
    QPoint m_placedAt;
    QBasicTimer m_frameWatch;
    int m_frameChecksLeft = 0;
    bool m_ended = false;
};

} // namespace

void placeWhenShown(QWidget &window, std::function<void()> place, Following following,
                    std::function<void()> exposed)
{
    endPlacement(window);
    if (!window.isVisible()) {
        // Sized as showing it sizes it, so the place is the one it keeps.
        if (!window.testAttribute(Qt::WA_Resized)) {
            window.adjustSize();
            window.setAttribute(Qt::WA_Resized, false);
        }
        place();
    }
    new Placement(window, std::move(place), following, std::move(exposed));
}

void endPlacement(QWidget &window)
{
    if (Placement *placement = Placement::of(window))
        placement->end();
}

bool isSettling(const QWidget &window)
{
    const Placement *placement = Placement::of(window);
    return placement && placement->settling();
}

void raiseAndActivate(QWidget &window)
{
    window.raise();
    window.activateWindow();
}

void showCentredOnMouseScreen(QWidget &window)
{
    if (window.isVisible()) {
        centreOnMouseScreen(window);
        raiseAndActivate(window);
        return;
    }
    placeWhenShown(
        window, [&window] { centreOnMouseScreen(window); }, Following::theWatch,
        [&window] { raiseAndActivate(window); });
    window.show();
    raiseAndActivate(window);
}

} // namespace mopsel::WindowPlacement
