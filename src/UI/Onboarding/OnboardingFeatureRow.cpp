// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingFeatureRow.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

// Sets a tinted symbol beside a wrapping label. The symbol is rendered to a pixmap with its colour
// in it, so a palette change has to run paintSymbol() again.
OnboardingFeatureRow::OnboardingFeatureRow(const QString &symbol, const QString &text,
                                           QWidget *parent)
    : QWidget(parent)
    , m_symbolName(symbol)
    , m_symbol(new QLabel(this))
    , m_text(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_symbol->setFixedWidth(symbolColumnWidth);
    m_symbol->setAlignment(Qt::AlignCenter);
    paintSymbol();
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Plain text, so markup characters in the text show as they are.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(text);
    m_text->setFont(Fonts::system(13));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QSizePolicy textPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // setSizePolicy() replaces the label's whole policy and a new QSizePolicy has height-for-width
    // off, so it is turned on here; the layout needs it to ask for the wrapped text's height.
    textPolicy.setHeightForWidth(true);
    m_text->setSizePolicy(textPolicy);
    layout->addWidget(m_text, 1);
}

OnboardingFeatureRow::~OnboardingFeatureRow() = default;

QSize OnboardingFeatureRow::minimumSizeHint() const
{
    const QFontMetrics metrics(m_text->font());
    // Room for one average character beside the symbol: with a character 7 wide, 22 + 10 + 7 = 39.
    return { symbolColumnWidth + spacing + metrics.averageCharWidth(),
             std::max(symbolSize, metrics.height()) };
}

void OnboardingFeatureRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void OnboardingFeatureRow::paintSymbol()
{
    m_symbol->setPixmap(Symbols::pixmap(m_symbolName, symbolSize,
                                        palette().color(QPalette::Highlight), devicePixelRatioF()));
}

} // namespace mopsel
