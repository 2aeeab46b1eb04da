// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractScrollArea;
class QWheelEvent;

namespace mopsel {

// One horizontally scrolling view, as the wheel smoother sees it. A QObject only so that the
// smoother can hold it weakly; the adapter of a real scroll area lives as the area's child.
class WheelScrollTarget : public QObject
{
public:
    using QObject::QObject;

    // Whether there is still something to scroll: content, and a place on screen.
    virtual bool isScrollable() const = 0;
    // The visible origin from the start of the content, and how far it can go.
    virtual qreal origin() const = 0;
    virtual qreal scrollableWidth() const = 0;
    // Moves the visible origin; the view's scroll state follows.
    virtual void setOrigin(qreal x) = 0;

    // The adapter of `area`'s horizontal scrolling, made on first use and kept as its child.
    // It keeps the fractional origin it was last given while the scroll bar still stands on
    // that origin rounded, so that an eased run over whole-pixel scroll bars ends exactly on its
    // target instead of stalling once a frame's step rounds to nothing.
    static WheelScrollTarget &of(QAbstractScrollArea &area);
};

// Turns notches of a vertical mouse wheel into a smooth horizontal scroll: each notch moves a
// target offset by 20 pixels, and a 16 ms frame timer eases the view towards it by 0.22 of the
// remaining distance per frame, landing exactly on the target once less than half a pixel
// remains. The timer runs only while a run is in progress. A run stops when something else moves
// the view by more than a pixel between frames, without pulling it back.
//
// Made once by the panel controller, whose wheel redirection calls handleWheel() for the card
// strip under the pointer and cancel() when the panel hides. GUI thread only.
class WheelSmoothScroller final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WheelSmoothScroller)

public:
    static constexpr qreal stepMultiplier = 20;
    static constexpr qreal easing = 0.22;
    static constexpr std::chrono::milliseconds frameInterval { 16 };

    explicit WheelSmoothScroller(QObject *parent = nullptr);
    ~WheelSmoothScroller() override;

    // A wheel event over `area` whose vertical movement is larger than its horizontal one, when
    // the area has room to scroll sideways: a precise delta (pixel deltas, or a touchpad) moves
    // the view at once and cancels a run; wheel notches (angle delta / 120) go to scroll().
    // Answers whether the event was used; any other event is left alone.
    bool handleWheel(QAbstractScrollArea &area, const QWheelEvent &event);

    // Adds one wheel step of `deltaY` notches to the target: positive towards the start of the
    // content. Quick notches on the same view add up on the running target.
    void scroll(WheelScrollTarget &target, qreal deltaY);
    // Stops at once, wherever the view stands; the next notch starts from the view's origin.
    void cancel();

    // One display frame. Called by the frame timer; tests call it themselves.
    void tick();

    bool isAnimating() const { return m_link.isActive(); }
    qreal target() const { return m_target; }

private:
    void startLink();

    QPointer<WheelScrollTarget> m_scrollView;
    qreal m_target = 0;
    QTimer m_link;
    std::optional<qreal> m_lastWrittenX;
};

} // namespace mopsel
