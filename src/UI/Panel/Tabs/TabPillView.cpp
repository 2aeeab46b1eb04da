// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Tabs/TabPillView.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDrag>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Draws one tab as a capsule with an optional dot or icon, a title and an optional count, and
// turns mouse input into a click, a context menu or a category drag. Two levels from 0 to 1, for
// hover and for being the drop target, carry the changing look: animateLevel() moves them, the
// animations' signals store them, and paintEvent() mixes colours by them. The target state comes
// from the panel UI state's targeted key, which each pill compares with its own. setFields() swaps
// the content in place and renews the drop anchor when the key, category or acceptance changes.
constexpr qreal padX = 12;
constexpr qreal padY = 6;
constexpr qreal spacing = 6;
constexpr qreal dotSide = 9;
constexpr qreal countGap = 4;
constexpr qreal hoverResponse = 0.15;
constexpr qreal targetResponse = 0.2;
constexpr qreal dragThreshold = 4;

QFont titleFont()
{
    return Fonts::system(13.5, QFont::Medium);
}

QFont countFont()
{
    return Fonts::system(10.5, QFont::Medium);
}

// Blends the four channels separately, opacity included: a quarter of the way from alpha 0 to
// alpha 0.8 gives 0.2.
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// Scales the opacity the colour already has rather than replacing it: 0.2 applied to a colour at
// 0.5 gives 0.1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// A colour at no opacity that blends towards `color` without passing through black.
QColor clearOf(const QColor &color)
{
    return withAlpha(color, 0);
}

} // namespace

TabPillView::TabPillView(PanelSession &session, Services services, Fields fields, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(services)
    , m_fields(std::move(fields))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // A click on a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(OutsideText::toolTip(m_fields.title));
    // A pill with a count may grow beyond its hint, others keep to it. setFields() repeats this
    // because a count can come or go.
    setSizePolicy(m_fields.count ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QVariantAnimation *animation : { &m_hoverAnimation, &m_targetAnimation }) {
        animation->setEasingCurve(SpringEasing::curve());
        // Connected before the slots that store the level, which is harmless: update() only
        // schedules a paint, and by the time it runs the new level is in place.
        connect(animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_hoverLevel = value.toReal(); });
    connect(&m_targetAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_targetLevel = value.toReal(); });
    // Set directly, so a pill made while its tab is already the target appears highlighted without
    // fading in.
    m_targetLevel = isTargeted() ? 1 : 0;
    connect(&m_store.ui(), &PanelUIState::targetedTabKeyChanged, this, [this] {
        animateLevel(m_targetAnimation, m_targetLevel, isTargeted() ? 1 : 0, targetResponse);
    });
    registerAnchor();
}

TabPillView::~TabPillView() = default;

// Compares the new fields with the old before overwriting them, to redo only what depends on the
// difference. The repaint at the end is unconditional and covers the rest, such as isActive.
void TabPillView::setFields(const Fields &fields)
{
    const bool keyChanged = fields.tabKey != m_fields.tabKey
        || fields.acceptsItems != m_fields.acceptsItems || fields.categoryID != m_fields.categoryID;
    // For the dot only its presence counts: another colour takes the same room and needs just a
    // repaint.
    const bool sizeChanged = fields.title != m_fields.title || fields.count != m_fields.count
        || fields.dotColor.has_value() != m_fields.dotColor.has_value()
        || fields.systemIcon != m_fields.systemIcon;
    m_fields = fields;
    setToolTip(OutsideText::toolTip(m_fields.title));
    setSizePolicy(m_fields.count ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (keyChanged) {
        registerAnchor();
        // The pill now stands for another tab, so the highlight jumps to that tab's state; fading
        // would show the old tab's.
        m_targetLevel = isTargeted() ? 1 : 0;
    }
    if (sizeChanged)
        updateGeometry();
    update();
}

bool TabPillView::isTargeted() const
{
    const std::optional<QString> &key = m_store.ui().targetedTabKey();
    return key && *key == m_fields.tabKey;
}

TabPillView::Fill TabPillView::fillFor(bool targeted, bool active, bool hovered, bool railStyle)
{
    if (targeted)
        return Fill::targeted;
    if (active)
        return Fill::active;
    if (hovered)
        return Fill::hovered;
    return railStyle ? Fill::none : Fill::resting;
}

// Adds up the same parts that paintEvent() lays out. A title 40 wide with a dot and a count 12
// wide gives 24 + 40 + 15 + 10 + 12 = 101. Rounding up keeps a fraction of a pixel from causing
// the title to be elided.
QSize TabPillView::sizeHint() const
{
    qreal width = 2 * padX
        + QFontMetricsF(titleFont()).horizontalAdvance(OutsideText::singleLine(m_fields.title));
    if (m_fields.dotColor || !m_fields.systemIcon.isEmpty())
        width += dotSide + spacing;
    if (m_fields.count) {
        width += spacing + countGap
            + QFontMetricsF(countFont()).horizontalAdvance(QString::number(*m_fields.count));
    }
    const qreal height = 2 * padY + QFontMetricsF(titleFont()).height();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// Room for the padding and the dot or icon alone, 24 + 9 + 6 = 39; below the full hint the title
// is elided.
QSize TabPillView::minimumSizeHint() const
{
    return QSize(int(2 * padX + dotSide + spacing), sizeHint().height());
}

// Without settings or a motion source, motion counts as off and the levels jump.
bool TabPillView::motionOn() const
{
    return m_services.settings && m_services.motion
        && AnimationGate::isMotionOn(*m_services.settings, *m_services.motion);
}

// Starts from the present level, not from the opposite end, so a pointer leaving at 0.4 fades from
// 0.4 to 0 without a jump. While the animation runs, the valueChanged connections made in the
// constructor write the level. With motion off or the pill not visible, the end value is stored at
// once.
void TabPillView::animateLevel(QVariantAnimation &animation, qreal &level, qreal target,
                               qreal response)
{
    animation.stop();
    if (!motionOn() || !isVisible()) {
        level = target;
        update();
        return;
    }
    animation.setStartValue(level);
    animation.setEndValue(target);
    animation.setDuration(int(SpringEasing::duration(response).count()));
    animation.start();
}

// Tells the drop geometry which tab this widget stands for and what may be dropped on it. It must
// run again whenever one of the three passed values changes, as setFields() does.
void TabPillView::registerAnchor()
{
    if (m_services.dropGeometry)
        m_services.dropGeometry->registerTabAnchor(
            m_fields.tabKey, *this,
            TabDropTarget { .categoryID = m_fields.categoryID,
                            .acceptsItems = m_fields.acceptsItems });
}

// Follows the targeted key itself, not the animated level, so the title changes colour at once
// while the fill still fades.
QColor TabPillView::foreground() const
{
    const Appearance appearance = DynamicColors::appearanceOf(*this);
    if (m_fields.isActive || isTargeted())
        return DynamicColors::primary(appearance);
    return DynamicColors::resolved(DynamicColors::secondaryText(), *this);
}

void TabPillView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the widest ring, 1.5, so its stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const qreal radius = box.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);

    const QColor gold = DynamicColors::resolved(DynamicColors::mopselGold(), *this);
    const QColor hoverFill = DynamicColors::resolved(ChromeGray::interactive(), *this);
    const QColor rest = m_fields.railStyle ? clearOf(hoverFill)
                                           : DynamicColors::resolved(ChromeGray::border(), *this);
    QColor fill = mix(rest, hoverFill, m_hoverLevel);
    // Replaces the hover mix, so hovering does not change an active pill's fill. With
    // sharedActiveFill the pill paints no fill of its own at rest, only its ring.
    if (m_fields.isActive) {
        fill = m_fields.sharedActiveFill
            ? clearOf(gold)
            : DynamicColors::resolved(DynamicColors::mopselGoldFill(), *this);
    }
    // Applied last, so the target look wins over active and hover: at level 1 nothing of the
    // earlier fill remains.
    fill = mix(fill, withAlpha(gold, 0.2), m_targetLevel);
    p.fillPath(capsule, fill);

    // The ring: targeted, else active, else none.
    if (m_fields.isActive && m_targetLevel < 1)
        p.strokePath(capsule, QPen(withAlpha(gold, 0.7 * (1 - m_targetLevel)), 1));
    // The two rings cross-fade: halfway, the active ring is at 0.7 × 0.5 = 0.35 of the gold's
    // opacity and the target ring at 0.5.
    if (m_targetLevel > 0)
        p.strokePath(capsule, QPen(withAlpha(gold, m_targetLevel), 1.5));

    const QColor ink = foreground();
    qreal x = padX;
    const qreal midY = height() / 2.0;
    if (m_fields.dotColor) {
        const QRectF dot(x, midY - dotSide / 2, dotSide, dotSide);
        if (m_fields.isActive) {
            // The dot's glow, its colour at 0.9 fading out over 3 pixels.
            for (int ring = 3; ring >= 1; --ring) {
                p.setPen(Qt::NoPen);
                // From the outside in, the rings have 0.225, 0.3 and 0.45 of the dot's opacity.
                // They overlap, so the glow grows denser towards the dot.
                p.setBrush(withAlpha(*m_fields.dotColor, 0.9 / (ring + 1)));
                p.drawEllipse(dot.adjusted(-ring, -ring, ring, ring));
            }
        }
        p.setPen(QPen(DynamicColors::resolved(ChromeGray::emphasis(), *this), 0.8));
        p.setBrush(*m_fields.dotColor);
        p.drawEllipse(dot);
        x += dotSide + spacing;
    } else if (!m_fields.systemIcon.isEmpty()) {
        const QColor symbolInk = m_fields.isActive
            ? DynamicColors::primary(DynamicColors::appearanceOf(*this))
            : DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        const int side = 10;
        // The icon is 10 wide in the slot of 9 kept for a dot; half a pixel to the left centres it
        // there.
        p.drawPixmap(QPointF(x - 0.5, midY - side / 2.0),
                     Symbols::pixmap(m_fields.systemIcon, side, symbolInk, devicePixelRatioF()));
        x += dotSide + spacing;
    }

    // The count is placed from the right edge first, and the title then gets whatever lies between
    // x and `right`.
    qreal right = width() - padX;
    if (m_fields.count) {
        const QString count = QString::number(*m_fields.count);
        p.setFont(countFont());
        const qreal countWidth = QFontMetricsF(countFont()).horizontalAdvance(count);
        p.setPen(DynamicColors::resolved(DynamicColors::tertiaryText(), *this));
        p.drawText(QRectF(right - countWidth, 0, countWidth, height()),
                   Qt::AlignVCenter | Qt::AlignRight, count);
        right -= countWidth + countGap;
    }
    // Painted as plain text: a title holding markup or "&" shows as typed.
    p.setFont(titleFont());
    p.setPen(ink);
    const QFontMetricsF metrics(titleFont());
    const QString title
        = metrics.elidedText(OutsideText::singleLine(m_fields.title), Qt::ElideRight, right - x);
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

void TabPillView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    animateLevel(m_hoverAnimation, m_hoverLevel, 1, hoverResponse);
    Q_EMIT hoveredChanged(true);
}

void TabPillView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    animateLevel(m_hoverAnimation, m_hoverLevel, 0, hoverResponse);
    Q_EMIT hoveredChanged(false);
}

void TabPillView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position();
    m_dragged = false;
    event->accept();
}

// A drag starts only on a pill with a category, once the horizontal and vertical distances add up
// to more than 4: a move of (3, 2) starts one, (4, 0) does not.
void TabPillView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPos || m_dragged || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (m_fields.categoryID
        && (event->position() - *m_pressPos).manhattanLength() > dragThreshold) {
        // Set before the drag starts, because the drag processes events until it ends and a
        // further move must not start a second one.
        m_dragged = true;
        startCategoryDrag();
    }
}

void TabPillView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPos) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Only a release inside the pill without a drag is a click; pressing and sliding off cancels
    // it.
    const bool click = !m_dragged && rect().contains(event->position().toPoint());
    m_pressPos.reset();
    m_dragged = false;
    if (click && m_action) {
        // Runs a copy, after the press state is reset and as the last step: the action may replace
        // m_action or destroy this pill while it runs.
        const std::function<void()> action = m_action;
        action();
    }
}

void TabPillView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_contextMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    // Copied for the same reason as the click action. With no handler set, the event goes to the
    // base class instead.
    const std::function<void(const QPoint &)> handler = m_contextMenu;
    handler(event->globalPos());
}

// Needs m_fields.categoryID to be set, which mouseMoveEvent() checks before calling.
void TabPillView::startCategoryDrag()
{
    // The drop routing reorders the categories while it sees this id; the panel clears it
    // shortly after the button goes up wherever the pill was released.
    m_session.setDraggingCategoryID(m_fields.categoryID);
    auto *mime = new QMimeData;
    // The id travels as decimal text, so 7 is sent as "7". The drag takes ownership of the mime
    // data, and Qt disposes of the drag object afterwards.
    mime->setData(categoryMimeType, QByteArray::number(m_fields.categoryID->value));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    // The point where the button went down, so the picture hangs from the pointer where the pill
    // was grabbed.
    drag->setHotSpot(m_pressPos.value_or(QPointF()).toPoint());
    // Returns only when the drag is over. Nothing after it uses a member, as the pill's
    // surroundings may have changed meanwhile.
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    // As a card's drag reports its end: the order is final from here on.
    qCInfo(lcUi, "category drag ended: op=%u", uint(action));
}

} // namespace mopsel
