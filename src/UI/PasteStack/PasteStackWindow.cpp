// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/PasteStack/PasteStackWindow.h"

#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Services/PasteStack/PasteStackController.h"
#include "UI/PasteStack/StackView.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowLevels.h"

namespace mopsel {

// Holds one StackView in a fixed-size frameless window and turns the controller's active flag into
// showing or hiding. Every isActiveChanged runs follow(), which reads the flag from the
// controller. When it is set, showPanel() places the window, runs the pinner if there is one, and
// shows it last.
PasteStackWindow::PasteStackWindow(PasteStackController &controller, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    , m_controller(controller)
    , m_view(new StackView(controller, this))
{
    setObjectName(QStringLiteral("pasteStackWindow"));
    setWindowTitle(QStringLiteral("Paste Stack"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    WindowLevels::setLevel(*this, WindowLevels::floatingPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedSize(frameSize);

    connect(&m_controller, &PasteStackController::isActiveChanged, this, &PasteStackWindow::follow);
    // The signal tells only of changes; a stack already active is picked up here.
    follow();
}

PasteStackWindow::~PasteStackWindow() = default;

QRect PasteStackWindow::frameOn(const QRect &available)
{
    // QRect::right() is left + width - 1, hence the + 1: for x 0 and width 1920, 1919 + 1 - 12 -
    // 280 = 1628.
    return { QPoint(available.right() + 1 - margin - frameSize.width(), available.top() + margin),
             frameSize };
}

void PasteStackWindow::follow()
{
    if (m_controller.isActive())
        showPanel();
    else
        hide();
}

void PasteStackWindow::showPanel()
{
    // Without a screen the window keeps its last geometry.
    if (QScreen *screen = mouseScreen()) {
        const QRect frame = frameOn(screen->availableGeometry());
        if (windowHandle())
            windowHandle()->setScreen(screen);
        setGeometry(frame);
    }
    if (m_pinner) {
        // The native window must exist for the desktop to be told about it before it maps.
        winId();
        m_pinner(quint64(winId()));
    }
    show();
    raise();
}

} // namespace mopsel
