// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/EditorPopover.h"

#include <algorithm>

#include <QScreen>
#include <QVBoxLayout>

#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

// Holds one content widget in a frameless popup and places it under an anchor control. The
// constructor reparents and lays out the content once; showBelow() measures, clamps and shows it,
// and hiding it emits closed() after the base class has handled the event.
EditorPopover::EditorPopover(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
{
    setFrameShape(QFrame::StyledPanel);
    // The press that closes the popover is not replayed: on the anchor it would open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
}

void EditorPopover::showBelow(QWidget *anchor)
{
    adjustSize();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    QPoint topLeft
        = anchor->mapToGlobal(QPoint((anchor->width() - size.width()) / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect available = WindowPlacement::popoverArea(screen->availableGeometry());
        // The inner max keeps std::clamp's bounds in order when the popover is wider than the
        // area; it then starts at the left edge. With left 0, width 1000 and a 300 wide popover, x
        // is at most 700.
        topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                std::max(available.left(), available.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), available.top(),
                                std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    resize(size);
    move(topLeft);
    show();
}

void EditorPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace mopsel
