// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include <QObject>
#include <QString>

#include "Core/Support/OneShotDelay.h"

namespace mopsel {

class Clock;

// The card grid's page indicator as values: how far the content is scrolled (`fraction`, 0 at
// the top, 1 at the bottom), the visible share of it (`visibleRatio`, at most 1; the indicator is
// shown only below 0.999) and whether scrolling has rested for 1.1 s (`dimmed`). Changes smaller
// than 0.0005 in both values are ignored, so they neither redraw nor postpone the dimming.
//
// Owned by the grid, which feeds it every scroll-geometry change and resets it when it shows a
// different list. GUI thread only.
class GridScrollProgress final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridScrollProgress)

    Q_PROPERTY(qreal fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(qreal visibleRatio READ visibleRatio NOTIFY visibleRatioChanged)
    Q_PROPERTY(bool dimmed READ isDimmed NOTIFY dimmedChanged)

public:
    static constexpr std::chrono::milliseconds defaultDimDelay { 1100 };
    static constexpr qreal deadBand = 0.0005;
    // At or above this visible share the indicator is hidden.
    static constexpr qreal hiddenRatio = 0.999;

    // The dimming is timed on `clock`; the system clock when none is given.
    explicit GridScrollProgress(QObject *parent = nullptr);
    explicit GridScrollProgress(Clock &clock, QObject *parent = nullptr);
    ~GridScrollProgress() override;

    qreal fraction() const { return m_fraction; }
    qreal visibleRatio() const { return m_visibleRatio; }
    bool isDimmed() const { return m_dimmed; }
    bool isShown() const { return m_visibleRatio < hiddenRatio; }

    // Recomputes the values from the vertical content offset and the viewport's and content's
    // heights; a real change brightens the indicator and restarts the dimming delay.
    void update(qreal offsetY, qreal viewport, qreal content);
    // Back to the top and bright, without starting the dimming delay (the visible share stays).
    void reset();

    std::chrono::milliseconds dimDelay() const;
    void setDimDelay(std::chrono::milliseconds delay);
    bool isDimPending() const { return m_dimDelay.isActive(); }
    std::chrono::milliseconds dimRemaining() const { return m_dimDelay.remaining(); }

Q_SIGNALS:
    void fractionChanged();
    void visibleRatioChanged();
    void dimmedChanged();

private:
    void setDimmed(bool dimmed);
    void logVisibility(const QString &reason) const;

    qreal m_fraction = 0;
    qreal m_visibleRatio = 1;
    bool m_dimmed = false;
    OneShotDelay m_dimDelay;
};

} // namespace mopsel
