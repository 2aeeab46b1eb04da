// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/WindowLevels.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "Core/Support/Logging.h"

namespace mopsel::WindowLevels {

namespace {

constexpr char levelProperty[] = "mopselWindowLevel";
constexpr char shownProperty[] = "mopselWindowShown";
// Counts the showings of windows with a level, for their order among equals.
qint64 s_showings = 0;

// Brings the order back after any window with a level was shown. The restack waits for the
// next turn of the event loop, when the new window has been handed to the X server, because
// the window manager puts a newly mapped window on top of its layer.
class LevelEnforcer final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && level(*widget) > normal)
                widget->setProperty(shownProperty, ++s_showings);
            if (widget->isWindow() && level(*widget) > normal && !m_pending) {
                m_pending = true;
                QTimer::singleShot(0, this, [this] {
                    m_pending = false;
                    restack();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

QPointer<LevelEnforcer> s_enforcer;
bool s_screenSharingNoted = false;

} // namespace

void setLevel(QWidget &window, int level)
{
    window.setProperty(levelProperty, level);
    const bool onTop = level > normal;
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    window.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

int level(const QWidget &window)
{
    const QVariant value = window.property(levelProperty);
    return value.isValid() ? value.toInt() : normal;
}

void restack()
{
    QList<QWidget *> windows;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *window : all) {
        if (window->isVisible() && level(*window) > normal)
            windows.append(window);
    }
    // Among equals the window shown last stays on top, where the window manager put it.
    const auto shown
        = [](const QWidget *window) { return window->property(shownProperty).toLongLong(); };
    std::stable_sort(windows.begin(), windows.end(), [&shown](const QWidget *a, const QWidget *b) {
        return level(*a) != level(*b) ? level(*a) < level(*b) : shown(a) < shown(b);
    });
    for (QWidget *window : std::as_const(windows))
        window->raise();
}

void startEnforcing()
{
    if (s_enforcer || !qApp)
        return;
    s_enforcer = new LevelEnforcer(qApp);
    qApp->installEventFilter(s_enforcer);
}

void applyScreenSharingPolicyToAllWindows(bool showDuringScreenSharing)
{
    if (showDuringScreenSharing || s_screenSharingNoted)
        return;
    s_screenSharingNoted = true;
    qCInfo(lcUi) << "windows stay visible to screen capture: X11 cannot hide them; the setting "
                    "is kept";
}

} // namespace mopsel::WindowLevels
