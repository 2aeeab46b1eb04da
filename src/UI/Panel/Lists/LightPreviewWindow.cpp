// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/LightPreviewWindow.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/ElevatedSurfaceShadow.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/WindowLevels.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {

namespace {

// The bubble: the rounded body and the arrow at `arrowX`, on the top edge or the bottom edge.
QPainterPath bubblePath(QSizeF size, bool arrowOnTop, qreal arrowX)
{
    // Works in the surface's own coordinates, whose height includes the arrow. With a size of 300
    // × 200 the body spans y 10 to 200 when the arrow is on top, and 0 to 190 when it is at the
    // bottom.
    const qreal arrow = LightPreviewWindow::kArrowLength;
    const qreal half = LightPreviewWindow::kArrowHalfWidth;
    const QRectF body(0, arrowOnTop ? arrow : 0, size.width(), size.height() - arrow);
    QPainterPath path;
    path.addRoundedRect(body, LightPreviewWindow::kCornerRadius, LightPreviewWindow::kCornerRadius);
    QPainterPath tip;
    if (arrowOnTop) {
        // The triangle's base reaches 1 pixel into the body, so that the two shapes overlap and
        // united() gives one outline; otherwise the border could run across the arrow's base.
        tip.moveTo(arrowX - half, arrow + 1);
        tip.lineTo(arrowX, 0);
        tip.lineTo(arrowX + half, arrow + 1);
    } else {
        tip.moveTo(arrowX - half, body.bottom() - 1);
        tip.lineTo(arrowX, size.height());
        tip.lineTo(arrowX + half, body.bottom() - 1);
    }
    tip.closeSubpath();
    return path.united(tip);
}

} // namespace

// The raised surface the content lies on; it carries the shadow.
class LightPreviewWindow::Surface final : public QWidget
{
public:
    explicit Surface(LightPreviewWindow &owner)
        : QWidget(&owner)
        , m_owner(owner)
    {
        setObjectName(QStringLiteral("lightPreviewSurface"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Read anew at each paint: a changed `below` or `arrowX` shows only after an update(),
        // which moveTo() asks for.
        const Placement &placement = m_owner.m_placement;
        const QPainterPath path = bubblePath(size(), placement.below, placement.arrowX);
        painter.fillPath(path, DynamicColors::resolved(PanelSurface::elevated(), *this));
        QColor edge = DynamicColors::resolved(DynamicColors::primary(), *this);
        edge.setAlphaF(0.12f);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(path);
    }

private:
    LightPreviewWindow &m_owner;
};

LightPreviewWindow::Placement LightPreviewWindow::place(const QRect &card, QSize surfaceSize,
                                                        const QRect &workArea)
{
    const QRect available = WindowPlacement::popoverArea(workArea);
    const int width = surfaceSize.width();
    const int height = surfaceSize.height();
    const int centre = card.x() + card.width() / 2;
    // Edges are computed as x + width because QRect::right() lies one pixel short. The inner max()
    // keeps the clamp's bounds in order when the surface is wider than the area; it then starts at
    // the left edge.
    const int x = std::clamp(centre - width / 2, available.left(),
                             std::max(available.left(), available.x() + available.width() - width));
    const int roomAbove = card.y() - available.top();
    const int roomBelow = available.y() + available.height() - (card.y() + card.height());
    // Too tall for either side: the side with more room, the window kept on the screen even
    // though it then covers part of the card.
    const bool below = height > roomAbove && (height <= roomBelow || roomBelow > roomAbove);
    // For example, with 300 pixels above, 350 below and a height of 400, the surface goes below
    // and is then pushed up 50 pixels over the card.
    const int wanted = below ? card.y() + card.height() : card.y() - height;
    const int y
        = std::clamp(wanted, available.top(),
                     std::max(available.top(), available.y() + available.height() - height));
    // The arrow's whole base must stay on the straight part of the edge: 10 for the corner plus 10
    // for half the base, so 20 from either end.
    const int inset = int(kCornerRadius) + kArrowHalfWidth;
    // For a width of 300 the tip stays within 20 to 280: a card centred 10 pixels from the
    // surface's left edge gets its arrow at 20. For a width of 30 both bounds become 15, the
    // middle, so the clamp's bounds never cross.
    const int arrowX
        = std::clamp(centre - x, std::min(inset, width / 2), std::max(width / 2, width - inset));
    return { QRect(x, y, width, height), below, arrowX };
}

LightPreviewWindow::LightPreviewWindow(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                  | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Mopsel Preview"));
    setObjectName(QStringLiteral("lightPreviewWindow"));
    WindowLevels::setLevel(*this, WindowLevels::floatingPanel);
    m_surface = new Surface(*this);
}

LightPreviewWindow::~LightPreviewWindow()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

// Meaningful only with content set and already resized: without it QSize() gives −1 × −1. open()
// sets both first, and moveTo() returns early.
QSize LightPreviewWindow::surfaceSize() const
{
    const QSize content = m_content ? m_content->size() : QSize();
    return { content.width(), content.height() + kArrowLength };
}

void LightPreviewWindow::open(QWidget *content, const QRect &card, const QRect &available,
                              bool compositing)
{
    if (m_content && m_content != content)
        m_content->deleteLater();
    m_content = content;
    m_compositing = compositing;
    // Changing the parent hides a widget, hence the explicit show() further down.
    content->setParent(m_surface);
    content->resize(content->sizeHint());
    if (compositing) {
        // Reopening with an effect already in place reuses it; setting a null effect in the other
        // branch deletes it.
        if (!m_surface->graphicsEffect())
            new ElevatedSurfaceShadow(m_surface);
    } else {
        m_surface->setGraphicsEffect(nullptr);
    }
    m_placement = place(card, surfaceSize(), available);
    apply();
    content->show();
    show();
    raise();
    if (!m_filtering) {
        // A menu of the content takes the keyboard from the panel; its closing is watched.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
}

void LightPreviewWindow::moveTo(const QRect &card, const QRect &available)
{
    if (!m_content)
        return;
    const Placement placement = place(card, surfaceSize(), available);
    if (placement == m_placement)
        return;
    const bool reshaped
        = placement.below != m_placement.below || placement.arrowX != m_placement.arrowX;
    m_placement = placement;
    // apply() reads `m_placement`, so the new placement is stored first.
    apply();
    // A plain move leaves the bubble's outline as it was and needs no repaint.
    if (reshaped)
        m_surface->update();
}

void LightPreviewWindow::close()
{
    // The filter goes first, so that a menu going down with the content no longer emits
    // menuClosed().
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    hide();
    if (m_content) {
        m_content->hide();
        // Deleted later, since the close may have been started from one of the content's own event
        // handlers.
        m_content->deleteLater();
    }
    // Cleared at once, so that moveTo() does nothing while the deletion is pending.
    m_content = nullptr;
}

void LightPreviewWindow::apply()
{
    const int margin = m_compositing ? kShadowMargin : 0;
    const QRect surface = m_placement.surface;
    // The window grows by the margin on each side and the surface is set in by the same amount, so
    // the surface lands at its placement. A surface at (100, 50) of 300 × 200 gives a window at
    // (92, 42) of 316 × 216.
    setGeometry(surface.adjusted(-margin, -margin, margin, margin));
    m_surface->setGeometry(margin, margin, surface.width(), surface.height());
    if (m_content)
        m_content->move(0, m_placement.below ? kArrowLength : 0);
    if (m_compositing) {
        // A mask from an earlier opening without compositing would cut off the shadow.
        clearMask();
        // The arrow may have moved along an edge or to the other one at the same size.
        if (auto *shadow = qobject_cast<CachedDropShadow *>(m_surface->graphicsEffect()))
            shadow->outlineChanged();
    } else {
        // The margin is 0 here, so the surface's coordinates are also the window's, which
        // setMask() expects.
        const QPainterPath path = bubblePath(surface.size(), m_placement.below, m_placement.arrowX);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void LightPreviewWindow::notifyPress(const QPoint &globalPos)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *preview = qobject_cast<LightPreviewWindow *>(window);
        // The geometry includes the shadow margin, so a press within those 8 pixels counts as
        // inside.
        if (preview && preview->isVisible() && !preview->geometry().contains(globalPos))
            Q_EMIT preview->pressedOutside();
    }
}

void LightPreviewWindow::paintEvent(QPaintEvent *)
{
    // The window itself is see-through; the surface paints the bubble.
}

bool LightPreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application, this sees the events of every widget, so the cheap type test
    // comes first.
    if (event->type() == QEvent::Hide) {
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            QWidget *owner = menu->parentWidget();
            // The menu's parent is tested, not the menu: isAncestorOf() stops at window borders
            // and a menu is its own window. For the same reason a submenu, whose parent is a menu,
            // does not count.
            if (owner && (owner == this || isAncestorOf(owner)))
                Q_EMIT menuClosed();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace mopsel
