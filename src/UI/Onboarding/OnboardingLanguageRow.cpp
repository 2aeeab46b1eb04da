// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingLanguageRow.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Measures and paints a pressable row for one language, drawing ground, outline, focus ring,
// symbol and text itself. The language and the current mark are set at construction and stay as
// they are, so marking another language takes new rows. sizeHint() and paintEvent() build on the
// same paddings and symbol size and have to stay in step, or the text would no longer fit the row.
constexpr qreal currentFillOpacity = 0.16;
constexpr qreal currentOutlineOpacity = 0.55;

// Scales the alpha the colour already has, so an opaque gold at 0.16 ends at 0.16 and a
// half-transparent one at 0.08.
QColor fadedBy(QColor colour, qreal opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace

QString OnboardingLanguageRow::label(L10n::Language language)
{
    switch (language) {
    case L10n::Language::en:
        return QStringLiteral("English");
    case L10n::Language::hant:
        return QStringLiteral("繁體中文");
    case L10n::Language::hans:
        return QStringLiteral("简体中文");
    }
    // A value outside the cases above gets an empty name.
    return {};
}

OnboardingLanguageRow::OnboardingLanguageRow(L10n::Language language, bool current,
                                             QWidget *parent)
    : QAbstractButton(parent)
    , m_language(language)
    , m_current(current)
{
    setFont(Fonts::system(15, QFont::Medium));
    setText(label(language));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text());
    // The mark is drawn from m_current, so a click must not toggle a checked state of its own.
    setCheckable(false);
}

OnboardingLanguageRow::~OnboardingLanguageRow() = default;

QSize OnboardingLanguageRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The taller of text and symbol sets the height: a text line of 18 gives 11 * 2 + 18 = 40.
    const int content = std::max(metrics.height(), symbolSize);
    return { horizontalPadding * 2 + symbolSize + symbolSpacing + metrics.horizontalAdvance(text()),
             verticalPadding * 2 + content };
}

void OnboardingLanguageRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gold = DynamicColors::resolved(DynamicColors::mopselGold(), *this);
    // A stroke lies half on each side of its path. Moving the path in by 0.75 keeps the 1.5
    // outline within the widget, whose edge would otherwise cut it.
    const QRectF ground = QRectF(rect()).adjusted(outlineWidth / 2, outlineWidth / 2,
                                                  -outlineWidth / 2, -outlineWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(ground, cornerRadius, cornerRadius);
    painter.fillPath(shape, m_current ? fadedBy(gold, currentFillOpacity)
                                      : DynamicColors::resolved(ChromeGray::sunken(), *this));
    if (m_current)
        painter.strokePath(shape, QPen(fadedBy(gold, currentOutlineOpacity), outlineWidth));
    if (hasFocus()) {
        // Where the keyboard is: the palette's highlight, inside the ground.
        QPainterPath ring;
        // The radius shrinks by the same 1.5 as the rectangle, to 8.5, so the ring's corners run
        // parallel to the ground's.
        ring.addRoundedRect(ground.adjusted(1.5, 1.5, -1.5, -1.5), cornerRadius - 1.5,
                            cornerRadius - 1.5);
        painter.strokePath(ring, QPen(palette().color(QPalette::Highlight), 2));
    }

    const QColor symbolColour = m_current
        ? gold
        : DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    // Repainted many times a second under the moving background: drawn once per colour.
    if (m_symbol.isNull() || m_symbolColour != symbolColour
        || m_symbol.devicePixelRatio() != devicePixelRatioF()) {
        m_symbolColour = symbolColour;
        m_symbol = Symbols::pixmap(m_current ? u"checkmark.circle.fill" : u"circle", symbolSize,
                                   symbolColour, devicePixelRatioF());
    }
    painter.drawPixmap(horizontalPadding, (height() - symbolSize) / 2, m_symbol);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // The text starts at 16 + 14 + 10 = 40 and ends one padding short of the right edge, matching
    // sizeHint().
    const int textLeft = horizontalPadding + symbolSize + symbolSpacing;
    painter.drawText(QRect(textLeft, 0, width() - textLeft - horizontalPadding, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace mopsel
