// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/GridPageIndicator.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "UI/Panel/Lists/GridScrollProgress.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel {

namespace {

// Paints the track and thumb from the visible share and scroll fraction, which are read anew from
// the progress model at each paint, so no thumb geometry is cached here. The model's value signals
// just schedule a repaint. Its dimming signal moves the stored opacity to a new target, at once or
// through the fade animation, and painting applies whatever opacity is stored at that moment. The
// first indicator built also installs an accessibility factory that reports these widgets as
// invisible.
constexpr int fadeMilliseconds = 250;

// The indicator repeats what the list already tells accessibility tools.
class HiddenIndicatorAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenIndicatorAccessible(QWidget *widget)
        : QAccessibleWidget(widget)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// The class name must match exactly. A null answer lets Qt go on looking, so other widgets keep
// their usual interface. The widget check comes before the static cast, which does not test the
// type itself.
QAccessibleInterface *indicatorAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(GridPageIndicator::staticMetaObject.className())
        && object && object->isWidgetType())
        return new HiddenIndicatorAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

GridPageIndicator::GridPageIndicator(GridScrollProgress &progress, qreal trackHeight,
                                     qreal trackWidth, qreal minThumb,
                                     std::function<bool()> motionOn, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_trackHeight(trackHeight)
    , m_trackWidth(trackWidth)
    , m_minThumb(minThumb)
    , m_motionOn(std::move(motionOn))
{
    // A function-local static is initialised once, so further indicators do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(indicatorAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Rounded up so that a fractional track is not cut off: a width of 3.5 gives 4 + 2 * 3 = 10
    // pixels.
    setFixedSize(int(std::ceil(trackWidth)) + 2 * glowMargin,
                 int(std::ceil(trackHeight)) + 2 * glowMargin);
    // Taken over without a fade, since dimmedChanged reports later changes and not the state found
    // here.
    m_opacity = progress.isDimmed() ? dimmedOpacity : 1;
    m_fade.setDuration(fadeMilliseconds);
    m_fade.setEasingCurve(QEasingCurve::Linear);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    // Interpolation may miss the end by a rounding step; the fade ends exactly on its target.
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        m_opacity = m_fade.endValue().toReal();
        update();
    });
    connect(&progress, &GridScrollProgress::dimmedChanged, this,
            &GridPageIndicator::onDimmedChanged);
    connect(&progress, &GridScrollProgress::fractionChanged, this,
            qOverload<>(&QWidget::update));
    connect(&progress, &GridScrollProgress::visibleRatioChanged, this,
            qOverload<>(&QWidget::update));
}

GridPageIndicator::~GridPageIndicator() = default;

std::optional<GridPageIndicator::Thumb> GridPageIndicator::thumb(qreal visibleRatio,
                                                                 qreal fraction,
                                                                 qreal trackHeight, qreal minThumb)
{
    // The same bound as GridScrollProgress::hiddenRatio, so the thumb is gone exactly when
    // isShown() is false.
    if (visibleRatio >= 0.999)
        return std::nullopt;
    Thumb out;
    out.length = std::max(trackHeight * visibleRatio, minThumb);
    // The fraction is spread over the room the thumb leaves, so at 1 it ends with the track. On a
    // track of 100 with share 0.1 and minimum 20, the length is 20 and fraction 0.5 gives (100 -
    // 20) * 0.5 = 40. The lower bound of 0 covers a minimum longer than the track.
    out.offset = std::max<qreal>(trackHeight - out.length, 0) * fraction;
    return out;
}

std::optional<GridPageIndicator::Thumb> GridPageIndicator::thumb() const
{
    return thumb(m_progress.visibleRatio(), m_progress.fraction(), m_trackHeight, m_minThumb);
}

QRectF GridPageIndicator::trackRect() const
{
    return { qreal(glowMargin), qreal(glowMargin), m_trackWidth, m_trackHeight };
}

void GridPageIndicator::onDimmedChanged()
{
    const qreal target = m_progress.isDimmed() ? dimmedOpacity : 1;
    // Stopped first, or a running fade would overwrite the opacity set directly below.
    m_fade.stop();
    if (m_motionOn && m_motionOn() && isVisible()) {
        // Starts from the opacity drawn now, so a fade reversed at 0.65 goes on from 0.65 without
        // a jump.
        m_fade.setStartValue(m_opacity);
        m_fade.setEndValue(target);
        m_fade.start();
        return;
    }
    m_opacity = target;
    update();
}

void GridPageIndicator::paintEvent(QPaintEvent *)
{
    const std::optional<Thumb> bar = thumb();
    if (!bar)
        return;
    const Appearance appearance = DynamicColors::appearanceOf(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::NoPen);
    const QRectF track = trackRect();
    const qreal radius = m_trackWidth / 2;
    painter.setBrush(ChromeGray::divider().resolved(appearance));
    painter.drawRoundedRect(track, radius, radius);

    const QRectF thumbRect(track.left(), track.top() + bar->offset, m_trackWidth, bar->length);
    const QColor gold = DynamicColors::mopselGold().resolved(appearance);
    // The thumb's glow: its gold at 0.35 over 2 pixels.
    for (int spread = 2; spread >= 1; --spread) {
        QColor glow = gold;
        // Each of the two outlines carries half of the 0.35. They overlap next to the thumb, so
        // the glow is stronger there and weaker at the outer pixel.
        glow.setAlphaF(0.35f / 2);
        painter.setBrush(glow);
        painter.drawRoundedRect(thumbRect.adjusted(-spread, -spread, spread, spread),
                                radius + spread, radius + spread);
    }
    painter.setBrush(gold);
    painter.drawRoundedRect(thumbRect, radius, radius);
}

} // namespace mopsel
