// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingShortcutRow.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

// Draws a key's name as a rounded cap and sets it beside a wrapping description. The cap measures
// itself from its font and text, while the widget around it may be wider: setSlotWidth fixes that
// outer width, and capRect centres the cap in it for painting. A row starts with a slot that fits
// its own key, and its page can then give several rows one common width.
OnboardingKeyCap::OnboardingKeyCap(QString key, QWidget *parent)
    : QWidget(parent)
    , m_key(std::move(key))
{
    setFont(Fonts::monospaced(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

OnboardingKeyCap::~OnboardingKeyCap() = default;

QSize OnboardingKeyCap::capSize() const
{
    // A text 40 wide in a font 16 high gives a cap of 60 by 26.
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(m_key) + 2 * horizontalInset,
             metrics.height() + 2 * verticalInset };
}

QRect OnboardingKeyCap::capRect() const
{
    // In a slot 84 wide a cap of 60 starts at x = 12.
    const QSize size = capSize();
    return { (width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
             size.height() };
}

QSize OnboardingKeyCap::sizeHint() const
{
    return capSize();
}

void OnboardingKeyCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect cap = capRect();
    QPainterPath ground;
    ground.addRoundedRect(QRectF(cap), cornerRadius, cornerRadius);
    painter.fillPath(ground, DynamicColors::resolved(ChromeGray::border(), *this));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(cap, Qt::AlignCenter | Qt::TextSingleLine, m_key);
}

QString OnboardingShortcutRow::withoutWidow(const QString &text)
{
    // The last two words are bound by a no-break space, so that a wrapped description never
    // leaves one short word alone on its last line.
    const qsizetype last = text.lastIndexOf(u' ');
    // Covers a text without a space (-1), one whose last space is its first character, and one
    // with a single space, where binding would leave no place to wrap. "Open panel" stays as it
    // is; in "Open the clipboard panel" the last two words are bound.
    if (last <= 0 || text.indexOf(u' ') == last)
        return text;
    QString bound = text;
    bound[last] = QChar(0x00A0);
    return bound;
}

OnboardingShortcutRow::OnboardingShortcutRow(const QString &key, const QString &description,
                                             QWidget *parent)
    : QWidget(parent)
    , m_cap(new OnboardingKeyCap(key, this))
    , m_description(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    setSlotWidth(std::max(minimumSlotWidth, m_cap->capSize().width()));
    layout->addWidget(m_cap, 0, Qt::AlignVCenter);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setText(withoutWidow(description));
    m_description->setFont(Fonts::system(13));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // This policy replaces the label's own, so height-for-width has to be set on it again; without
    // it the layout would not ask how tall the wrapped text gets.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_description->setSizePolicy(policy);
    layout->addWidget(m_description, 1);
}

OnboardingShortcutRow::~OnboardingShortcutRow() = default;

void OnboardingShortcutRow::setSlotWidth(int width)
{
    m_cap->setFixedSize(width, m_cap->capSize().height());
}

QSize OnboardingShortcutRow::minimumSizeHint() const
{
    // Asks for just one average character beside the cap, so a long description wraps instead of
    // forcing the row wide: slot 84, gap 12 and a character of 7 give 103.
    const QFontMetrics metrics(m_description->font());
    return { m_cap->width() + spacing + metrics.averageCharWidth(),
             std::max(m_cap->height(), metrics.height()) };
}

} // namespace mopsel
