// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/WheelSmoothScroller.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QInputDevice>
#include <QScrollBar>
#include <QWheelEvent>

namespace mopsel {

namespace {

// Carries vertical wheel movement over to a scroll area's horizontal bar, at once or over several
// timer frames. handleWheel() sorts the event and finds the area's adapter; a precise delta is
// written straight through it, while notches only move m_target, which tick() approaches until it
// lands or finds the view moved. The adapter remembers the fraction that the whole-pixel bar
// drops, and tick() compares what it last wrote with what it reads next.
qreal clampedTo(qreal x, qreal scrollableWidth)
{
    return std::max<qreal>(std::min(x, scrollableWidth), 0);
}

class ScrollAreaWheelTarget final : public WheelScrollTarget
{
public:
    explicit ScrollAreaWheelTarget(QAbstractScrollArea &area)
        : WheelScrollTarget(&area)
        , m_area(area)
    {
    }

    bool isScrollable() const override { return m_area.isVisible(); }

    qreal origin() const override
    {
        const int value = bar().value() - bar().minimum();
        // A remembered 10.4 counts while the bar stands at 10; once something else moves the bar
        // to 12, the answer is 12.
        if (m_fraction && std::lround(*m_fraction) == value)
            return *m_fraction;
        return value;
    }

    qreal scrollableWidth() const override
    {
        return std::max(0, bar().maximum() - bar().minimum());
    }

    void setOrigin(qreal x) override
    {
        // Stored before setValue(), whose valueChanged handlers run at once and would otherwise
        // read the old fraction from origin().
        m_fraction = x;
        bar().setValue(bar().minimum() + int(std::lround(x)));
    }

private:
    QScrollBar &bar() const { return *m_area.horizontalScrollBar(); }

    QAbstractScrollArea &m_area;
    std::optional<qreal> m_fraction;
};

} // namespace

WheelScrollTarget &WheelScrollTarget::of(QAbstractScrollArea &area)
{
    for (QObject *child : area.children()) {
        // The adapter has no Q_OBJECT, so qobject_cast could not find it.
        if (auto *target = dynamic_cast<ScrollAreaWheelTarget *>(child))
            return *target;
    }
    return *new ScrollAreaWheelTarget(area);
}

WheelSmoothScroller::WheelSmoothScroller(QObject *parent)
    : QObject(parent)
{
    m_link.setTimerType(Qt::PreciseTimer);
    m_link.setInterval(frameInterval);
    connect(&m_link, &QTimer::timeout, this, &WheelSmoothScroller::tick);
}

WheelSmoothScroller::~WheelSmoothScroller() = default;

bool WheelSmoothScroller::handleWheel(QAbstractScrollArea &area, const QWheelEvent &event)
{
    const bool hasPixels = !event.pixelDelta().isNull();
    const bool precise = hasPixels
        || (event.device() && event.device()->type() == QInputDevice::DeviceType::TouchPad);
    // In pixels when precise (a touchpad that reports no pixels moves a notch's worth at once);
    // in notches otherwise.
    const QPointF delta = hasPixels ? QPointF(event.pixelDelta())
        : precise                   ? QPointF(event.angleDelta()) / 120 * stepMultiplier
                                    : QPointF(event.angleDelta()) / 120;
    // Ties end here too, so an event without any movement is not used.
    if (std::abs(delta.y()) <= std::abs(delta.x()))
        return false;
    WheelScrollTarget &target = WheelScrollTarget::of(area);
    if (target.scrollableWidth() <= 0)
        return false;
    if (precise) {
        cancel();
        target.setOrigin(clampedTo(target.origin() - delta.y(), target.scrollableWidth()));
    } else {
        scroll(target, delta.y());
    }
    return true;
}

void WheelSmoothScroller::scroll(WheelScrollTarget &target, qreal deltaY)
{
    if (!target.isScrollable())
        return;
    const qreal scrollable = target.scrollableWidth();
    qreal base = 0;
    // A running scroll adds to its target, not to the view's place: two quick notches from 100 aim
    // at 140 even if the view has only reached 104.4.
    if (m_scrollView == &target && m_link.isActive()) {
        base = m_target;
    } else {
        m_scrollView = &target;
        base = target.origin();
        // A position written to the former view would look like a foreign move in this one.
        m_lastWrittenX.reset();
    }
    m_target = clampedTo(base - deltaY * stepMultiplier, scrollable);
    startLink();
}

void WheelSmoothScroller::startLink()
{
    if (!m_link.isActive())
        m_link.start();
}

void WheelSmoothScroller::cancel()
{
    m_link.stop();
    m_lastWrittenX.reset();
}

void WheelSmoothScroller::tick()
{
    WheelScrollTarget *view = m_scrollView.data();
    if (!view || !view->isScrollable()) {
        cancel();
        return;
    }
    const qreal current = view->origin();
    if (m_lastWrittenX && std::abs(current - *m_lastWrittenX) > 1) {
        cancel();
        return;
    }
    // The content may have shrunk since the notch, leaving the target out of reach.
    m_target = clampedTo(m_target, view->scrollableWidth());
    const qreal distance = std::abs(m_target - current);
    const bool lands = distance < 0.5;
    view->setOrigin(lands ? m_target : current + (m_target - current) * easing);
    // Read back, so that a value the bar itself limited is not taken for a foreign move on the
    // next frame.
    m_lastWrittenX = view->origin();
    if (lands)
        cancel();
}

} // namespace mopsel
