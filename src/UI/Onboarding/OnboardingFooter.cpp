// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingFooter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "Core/Localization/L10n.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Shows progress through a run of pages and offers the buttons to move along it. setPage() brings
// the buttons' visibility, the main button's text and the dots to one page index, while clicks
// only go out as the footer's signals. The dots look up their colours at each paint and keep the
// rendered pictures until a colour or the screen's ratio changes. The buttons' colours are written
// into a palette and style sheets instead, so they are rebuilt when the palette changes.
constexpr qreal inactiveDotOpacity = 0.35;

// Writes a colour for a style sheet, with red, green and blue from 0 to 255 and alpha as a
// fraction: opaque red gives rgba(255, 0, 0, 1).
QString rgb(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

} // namespace

OnboardingPageDots::OnboardingPageDots(int count, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

OnboardingPageDots::~OnboardingPageDots() = default;

void OnboardingPageDots::setCurrent(int index)
{
    if (m_current == index)
        return;
    m_current = index;
    update();
}

QColor OnboardingPageDots::dotColour(int index) const
{
    if (index == m_current)
        return DynamicColors::resolved(DynamicColors::mopselGold(), *this);
    QColor colour = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    // The fade multiplies the colour's own alpha instead of replacing it: 0.8 becomes 0.28.
    colour.setAlphaF(float(colour.alphaF() * inactiveDotOpacity));
    return colour;
}

QSize OnboardingPageDots::sizeHint() const
{
    // Spacing stands only between dots: three take 3 * 9 + 2 * 7 = 41. The max() keeps a count of
    // 0 from giving a negative width.
    return { m_count * dotSize + std::max(0, m_count - 1) * dotSpacing, dotSize };
}

void OnboardingPageDots::paintEvent(QPaintEvent *)
{
    // The background under the window repaints the dots many times a second: the two
    // pictures are drawn once for each colour and screen.
    const qreal ratio = devicePixelRatioF();
    const QColor current = dotColour(m_current);
    // Every index but the current one gives the same faded colour, so one sample serves them all:
    // index 0, or 1 while 0 is current.
    const QColor other = dotColour(m_current == 0 ? 1 : 0);
    if (m_currentDot.isNull() || m_ratio != ratio || m_currentColour != current
        || m_otherColour != other) {
        m_ratio = ratio;
        m_currentColour = current;
        m_otherColour = other;
        m_currentDot = Symbols::pixmap(symbol, dotSize, current, ratio);
        m_otherDot = Symbols::pixmap(symbol, dotSize, other, ratio);
    }
    QPainter painter(this);
    const int top = (height() - dotSize) / 2;
    for (int i = 0; i < m_count; ++i)
        painter.drawPixmap(i * (dotSize + dotSpacing), top, i == m_current ? m_currentDot : m_otherDot);
}

OnboardingFooter::OnboardingFooter(int pageCount, QWidget *parent)
    : QWidget(parent)
    , m_pageCount(pageCount)
    , m_skip(new QPushButton(this))
    , m_dots(new OnboardingPageDots(pageCount, this))
    , m_back(new QPushButton(this))
    , m_main(new QPushButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(sideMargin, verticalMargin, sideMargin, verticalMargin);

    m_skip->setObjectName(QStringLiteral("onboardingSkip"));
    m_skip->setText(L10n::text({ .en = u"Skip", .zh = u"略過" }));
    m_skip->setFlat(true);
    m_skip->setCursor(Qt::PointingHandCursor);
    QSizePolicy skipPolicy = m_skip->sizePolicy();
    // Without this the dots, which stand between two stretches, would shift when Skip hides on the
    // last page.
    skipPolicy.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(skipPolicy);
    // Chinese text comes from a font with a taller line than the Latin one: the buttons keep
    // one height in every language, so the page above the footer does not move when it changes.
    m_skip->setFixedHeight(buttonHeight);
    layout->addWidget(m_skip);
    layout->addStretch(1);
    layout->addWidget(m_dots);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->setText(L10n::text({ .en = u"Back", .zh = u"上一步" }));
    // A plain button, yet as tall as the main one and in its size of text: beside it a
    // small one reads as belonging to something else.
    m_back->setFont(Fonts::system(14));
    m_back->setFixedHeight(buttonHeight);
    buttons->addWidget(m_back);
    m_main->setObjectName(QStringLiteral("onboardingMain"));
    m_main->setFont(Fonts::system(14, QFont::DemiBold));
    m_main->setFixedHeight(buttonHeight);
    buttons->addWidget(m_main);
    layout->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, this, &OnboardingFooter::skipPressed);
    connect(m_back, &QPushButton::clicked, this, &OnboardingFooter::backPressed);
    connect(m_main, &QPushButton::clicked, this, &OnboardingFooter::mainPressed);
    applyColours();
    // Gives the main button its first text and sets which buttons show; the dots already start at
    // 0.
    setPage(0);
}

OnboardingFooter::~OnboardingFooter() = default;

void OnboardingFooter::setPage(int page)
{
    // With four pages, index 3 and anything above it count as last. With a single page, page 0 is
    // already the last, so Skip is hidden and the main button reads Get Started at once.
    const bool last = page >= m_pageCount - 1;
    m_skip->setVisible(!last);
    m_back->setVisible(page > 0);
    m_main->setText(last ? L10n::text({ .en = u"Get Started", .zh = u"開始使用" })
                         : L10n::text({ .en = u"Continue", .zh = u"繼續" }));
    m_dots->setCurrent(page);
}

void OnboardingFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only the buttons' palettes and style sheets are set in response, not the footer's own
    // palette, so this does not set itself off again.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void OnboardingFooter::applyColours()
{
    QPalette skipPalette = m_skip->palette();
    // Starts from the button's present palette, so its other colour roles are kept.
    skipPalette.setColor(QPalette::ButtonText,
                         DynamicColors::resolved(DynamicColors::secondaryText(), *this));
    m_skip->setPalette(skipPalette);
    const QColor plain = DynamicColors::resolved(ChromeGray::interactive(), *this);
    const QColor ink = DynamicColors::resolved(DynamicColors::primary(), *this);
    // %1 is the ground, %2 the text, %3 the pressed ground and %4 the focus border; the arguments
    // must keep that order. darker(130) divides the colour's HSV value by 1.3, so 195 becomes 150.
    m_back->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; "
                                         "border: none; border-radius: 7px; padding: 6px 20px; }"
                                         "QPushButton:pressed { background-color: %3; }"
                                         "QPushButton:focus { border: 2px solid %4; }")
                              .arg(rgb(plain), rgb(ink), rgb(plain.darker(130)),
                                   rgb(DynamicColors::resolved(DynamicColors::mopselGold(),
                                                               *this))));
    const QColor gold = DynamicColors::resolved(DynamicColors::mopselGold(), *this);
    // Both other shades come from the resolved gold: a value of 184 becomes 160 when pressed
    // (divided by 1.15) and about 239 in the focus border (times 1.3).
    m_main->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; "
                                         "border: none; border-radius: 7px; padding: 6px 20px; }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:focus { border: 2px solid %3; }")
                              .arg(rgb(gold), rgb(gold.darker(115)), rgb(gold.lighter(130))));
}

} // namespace mopsel
