// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingPageStack.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "UI/Shared/SpringEasing.h"

namespace mopsel {

// Swaps the shown page, either at once or by driving two widgets from one animation that runs from
// 0 to 1: the live new page and a still picture of the old one. showPage first settles whatever
// was running, then sets up the next pair. Each animation step goes through applyProgress, and
// finishTransition clears the temporary picture and fade effect and puts the page at its end
// position.
OnboardingPageSnapshot::OnboardingPageSnapshot(QPixmap picture, QWidget *parent)
    : QWidget(parent)
    , m_picture(std::move(picture))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

OnboardingPageSnapshot::~OnboardingPageSnapshot() = default;

void OnboardingPageSnapshot::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void OnboardingPageSnapshot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

OnboardingPageStack::OnboardingPageStack(QWidget *parent)
    : QWidget(parent)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(int(SpringEasing::duration(transitionResponse).count()));
    m_animation.setEasingCurve(SpringEasing::curve());
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyProgress(value.toReal()); });
    // finished comes when the animation reaches its end, not from an early stop(). A transition
    // cut short by another showPage therefore announces nothing, and the newer page announces
    // itself.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        finishTransition();
        Q_EMIT pageInPlace();
    });
}

OnboardingPageStack::~OnboardingPageStack()
{
    m_animation.stop();
}

bool OnboardingPageStack::isTransitioning() const
{
    return m_animation.state() == QAbstractAnimation::Running;
}

void OnboardingPageStack::showPage(QWidget *page, bool animated)
{
    finishTransition();
    QWidget *old = m_current;
    if (old && animated) {
        // The old page is rendered before it is hidden and given up, so the slide needs no live
        // widget.
        m_leaving = new OnboardingPageSnapshot(old->grab(), this);
        m_leaving->setGeometry(rect());
        m_leaving->show();
    }
    if (old) {
        old->hide();
        // Deletion waits for the event loop, so a handler of the old page that led here can still
        // return.
        old->deleteLater();
    }
    m_current = page;
    if (!page)
        return;
    page->setParent(this);
    page->setGeometry(rect());
    if (animated) {
        m_fade = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(m_fade);
        // Places the page past the right edge at opacity 0 before show(), so that it never flashes
        // in its final place.
        applyProgress(0);
    }
    page->show();
    if (animated)
        m_animation.start();
    else
        Q_EMIT pageInPlace();
}

void OnboardingPageStack::finishTransition()
{
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    if (m_leaving)
        delete m_leaving.data();
    if (m_current) {
        if (m_fade)
            m_current->setGraphicsEffect(nullptr); // deletes the effect
        m_current->setGeometry(rect());
    }
}

void OnboardingPageStack::applyProgress(qreal progress)
{
    const int distance = width();
    if (m_current) {
        // With a width of 600 and progress 0.25 the new page stands at x = 450 with opacity 0.25,
        // the old picture at -150 with 0.75, so their edges meet.
        m_current->move(int(std::lround(distance * (1 - progress))), 0);
        if (m_fade)
            m_fade->setOpacity(progress);
    }
    if (m_leaving) {
        m_leaving->move(-int(std::lround(distance * progress)), 0);
        m_leaving->setOpacity(1 - progress);
    }
}

void OnboardingPageStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The offsets and both geometries come from the old size, so a resize jumps to the end state.
    finishTransition();
}

} // namespace mopsel
