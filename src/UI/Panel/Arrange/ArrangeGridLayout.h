// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include <QtGlobal>

namespace mopsel {

// The metrics of arrange mode's grid: how many columns, how large the square cards are and how
// far a short grid moves down to stand centred in its area. The grid keeps an inset of 24 on
// every side and 16 between cards, across and down. Pure.
namespace ArrangeGridLayout {

struct Params
{
    // The column count the panel is told (the key map's rows): the chosen count, or the card
    // count when that is positive and smaller.
    int columns = 1;
    qreal side = 1;
    // Space above the first row that centres a grid shorter than the usable height; 0 when it
    // does not fit (it then scrolls).
    qreal topPadding = 0;
    bool operator==(const Params &) const = default;
};

inline constexpr qreal inset = 24;
inline constexpr qreal spacing = 16;

// `width` and `height` are the arrange area's size, `count` the number of cards shown.
Params compute(qreal width, qreal height, int count, bool compactCards);

} // namespace ArrangeGridLayout

// Paces the drop routing's edge auto-scroll: one step, of whichever scroller, per 0.08 s at most.
// One lives as long as the panel's drop host. GUI thread only.
class AutoScrollThrottle final
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval { 80 };

    // When the last step was taken; the distant past at first.
    Clock::time_point last() const { return m_last; }
    // Whether a step may be taken at `now` (strictly more than 0.08 s after the last); when it
    // may, `now` becomes the last step.
    bool take(Clock::time_point now);

private:
    Clock::time_point m_last = Clock::time_point::min();
};

} // namespace mopsel
