// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/GridScrollProgress.h"

#include <algorithm>
#include <cmath>

#include "Core/Support/Clock.h"
#include "Core/Support/Logging.h"

namespace mopsel {

// Turns scroll geometry into a fraction and a visible share, and lowers the dimmed flag on every
// accepted change while a one-shot delay raises it again later. The delay's callback, the updates
// and the reset all go through one setter, so listeners hear of real changes only.
GridScrollProgress::GridScrollProgress(QObject *parent)
    : GridScrollProgress(Clock::system(), parent)
{
}

GridScrollProgress::GridScrollProgress(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_dimDelay(clock, this, defaultDimDelay, [this] { setDimmed(true); })
{
}

GridScrollProgress::~GridScrollProgress() = default;

void GridScrollProgress::update(qreal offsetY, qreal viewport, qreal content)
{
    const qreal range = content - viewport;
    // Empty content counts as wholly visible, which also avoids dividing by zero.
    const qreal ratio = content > 0 ? std::min<qreal>(viewport / content, 1) : 1;
    const qreal share = range > 0 ? offsetY / range : 0;
    // Scrolling past either end is clamped. With content 1000, viewport 400 and offset 150, the
    // fraction is 150 / 600 = 0.25 and the share 0.4.
    const qreal fraction = range > 0 && share >= 0 ? std::min<qreal>(share, 1) : 0;
    // Compared with the stored values, not the previous call's, so tiny steps add up until they
    // count.
    if (std::abs(fraction - m_fraction) <= deadBand && std::abs(ratio - m_visibleRatio) <= deadBand)
        return;

    const qreal oldRatio = m_visibleRatio;
    if (fraction != m_fraction) {
        m_fraction = fraction;
        Q_EMIT fractionChanged();
    }
    if (ratio != m_visibleRatio) {
        m_visibleRatio = ratio;
        Q_EMIT visibleRatioChanged();
    }
    if ((oldRatio < hiddenRatio) != (ratio < hiddenRatio))
        logVisibility(QStringLiteral("geometry"));
    setDimmed(false);
    m_dimDelay.start();
}

void GridScrollProgress::reset()
{
    // A delay left running would dim the list again after the reset.
    m_dimDelay.stop();
    if (m_fraction != 0) {
        m_fraction = 0;
        Q_EMIT fractionChanged();
    }
    setDimmed(false);
}

std::chrono::milliseconds GridScrollProgress::dimDelay() const
{
    return m_dimDelay.interval();
}

void GridScrollProgress::setDimDelay(std::chrono::milliseconds delay)
{
    m_dimDelay.setInterval(delay);
}

void GridScrollProgress::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    Q_EMIT dimmedChanged();
}

void GridScrollProgress::logVisibility(const QString &reason) const
{
    qCDebug(lcUi).noquote() << QStringLiteral("gridPageIndicator %1 (%2, visibleRatio=%3)")
                                   .arg(isShown() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                                        reason, QString::number(m_visibleRatio, 'f', 3));
}

} // namespace mopsel
