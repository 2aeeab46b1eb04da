// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace mopsel {

// A still picture of the page that is leaving, drawn at an opacity while it slides away.
class OnboardingPageSnapshot final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPageSnapshot)

public:
    OnboardingPageSnapshot(QPixmap picture, QWidget *parent = nullptr);
    ~OnboardingPageSnapshot() override;

    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

// The pages area of the onboarding window: shows one page at a time. A change either switches at
// once or plays the transition: the new page comes in from the right edge while fading in, and a
// picture of the old one leaves to the left while fading out, on a critically damped spring.
// The direction is the same going forward and back. A change during a transition first ends the
// running one at once.
class OnboardingPageStack final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPageStack)

public:
    // The spring's response, in seconds.
    static constexpr qreal transitionResponse = 0.35;

    explicit OnboardingPageStack(QWidget *parent = nullptr);
    ~OnboardingPageStack() override;

    // Takes the page over and shows it in place of the current one.
    void showPage(QWidget *page, bool animated);

    QWidget *currentPage() const { return m_current; }
    // The leaving page's picture while a transition runs; null otherwise.
    OnboardingPageSnapshot *leavingPage() const { return m_leaving; }
    bool isTransitioning() const;
    QVariantAnimation &animation() { return m_animation; }

Q_SIGNALS:
    // The page shown last stands in its place: at once for a switch, at the transition's end.
    void pageInPlace();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Ends a running transition at its end state now.
    void finishTransition();

    void applyProgress(qreal progress);

    QPointer<QWidget> m_current;
    QPointer<OnboardingPageSnapshot> m_leaving;
    QPointer<QGraphicsOpacityEffect> m_fade;
    QVariantAnimation m_animation;
};

} // namespace mopsel
