// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPushButton;

namespace mopsel {

// The row of paw prints under the onboarding pages, one per page, the current one in gold. Not
// buttons: they only show where the user is.
class OnboardingPageDots final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingPageDots)

public:
    static constexpr int dotSize = 9;
    static constexpr int dotSpacing = 7;
    static constexpr QStringView symbol = u"pawprint.fill";

    OnboardingPageDots(int count, QWidget *parent = nullptr);
    ~OnboardingPageDots() override;

    void setCurrent(int index);
    int count() const { return m_count; }
    QColor dotColour(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count;
    int m_current = 0;
    qreal m_ratio = 0;
    QColor m_currentColour;
    QColor m_otherColour;
    QPixmap m_currentDot;
    QPixmap m_otherDot;
};

// The onboarding footer: Skip, the page dots, Back and the main button (Continue, or Get Started
// on the last page). It shows a page and reports presses; the onboarding view decides what they
// do.
class OnboardingFooter final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingFooter)

public:
    static constexpr int sideMargin = 24;
    static constexpr int verticalMargin = 18;
    static constexpr int buttonSpacing = 10;
    // Back and the main button alike.
    static constexpr int buttonHeight = 32;

    OnboardingFooter(int pageCount, QWidget *parent = nullptr);
    ~OnboardingFooter() override;

    // Skip keeps its place but is hidden (and so takes no clicks) on the last page and after;
    // Back shows from page 1 on; the main button reads Get Started from the last page on.
    void setPage(int page);

    QPushButton *skipButton() const { return m_skip; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *mainButton() const { return m_main; }
    OnboardingPageDots *dots() const { return m_dots; }

Q_SIGNALS:
    void skipPressed();
    void backPressed();
    void mainPressed();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    int m_pageCount;
    QPushButton *m_skip;
    OnboardingPageDots *m_dots;
    QPushButton *m_back;
    QPushButton *m_main;
};

} // namespace mopsel
