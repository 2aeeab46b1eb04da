// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Emoji/EmojiPopover.h"

#include <algorithm>

#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

// Keeps one emoji picker at a time in a frameless tool window shown without activation. An opening
// sets margins, size and mask for the compositing mode, swaps the new picker in for the old one,
// then places and shows the window. The picker is held through a QPointer, which turns null by
// itself once the picker is destroyed.
EmojiPopover::EmojiPopover(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                  | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Mopsel Emoji"));
    setObjectName(QStringLiteral("emojiPopover"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

EmojiPopover::~EmojiPopover() = default;

void EmojiPopover::open(EmojiPane *pane, const QPoint &topRight, bool compositing)
{
    const int margin = compositing ? shadowMargin : 0;
    layout()->setContentsMargins(margin, margin, margin, margin);
    setFixedSize(paneSize + QSize(2 * margin, 2 * margin));
    if (compositing) {
        // A mask left by an earlier opening without compositing would cut the shadow off.
        clearMask();
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(paneSize)), cornerRadius, cornerRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    if (m_pane)
        m_pane->deleteLater();
    m_pane = pane;
    pane->setParent(this);
    layout()->addWidget(pane);
    // The picker, not the window, meets topRight: with margin 8 the window is 356 wide, so
    // topRight (1000, 100) gives (652, 92).
    QPoint topLeft(topRight.x() - width() + margin, topRight.y() - margin);
    if (const QScreen *screen = QGuiApplication::screenAt(topRight)) {
        const QRect area = WindowPlacement::popoverArea(screen->availableGeometry());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires; a window wider than the area starts at its left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(),
                                std::max(area.left(), area.right() - width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(),
                                std::max(area.top(), area.bottom() - height() + 1)));
    }
    move(topLeft);
    show();
    raise();
}

void EmojiPopover::close()
{
    hide();
    // The picker's own close button may be what closes it.
    if (m_pane)
        m_pane->deleteLater();
    m_pane = nullptr;
}

} // namespace mopsel
