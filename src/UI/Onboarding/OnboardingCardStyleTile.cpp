// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Onboarding/OnboardingCardStyleTile.h"

#include <cmath>

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include "Core/Localization/L10n.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"

namespace mopsel {

namespace {

// Shared by nameFont() and sizeHint(), so that the name is measured at the size it is drawn.
constexpr int nameSize = 12;

// The classic sample: a photo area over a caption row of a dot and a line.
constexpr qreal photoInset = 3;
constexpr qreal photoRadius = 2;
constexpr qreal photoOpacity = 0.55;
constexpr qreal captionSideInset = 3.5;
constexpr qreal captionBottomInset = 4;
constexpr qreal captionSpacing = 2;
constexpr qreal dotSide = 2.5;
constexpr qreal captionLineHeight = 1.8;
constexpr qreal captionLineRadius = 0.8;

// The index sample: a tab at the top-left corner over four ruled lines.
constexpr qreal tabWidth = 15;
constexpr qreal tabHeight = 6;
constexpr qreal tabLeadingRadius = 2;
constexpr qreal tabTrailingRadius = 4;
constexpr qreal rulesSideInset = 4;
constexpr qreal rulesTopInset = 5;
constexpr qreal ruleHeight = 1;
constexpr qreal ruleSpacing = 3.5;
constexpr qreal ruleRadius = 0.6;

void fillRounded(QPainter &p, const QRectF &rect, qreal radius, const QColor &colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, colour);
}

} // namespace

// The rectangles are relative to the card's own top-left corner. Those that belong to the other
// style are left as constructed, so a caller must read the ones for the style it asked about.
OnboardingCardStyleTile::MiniCardParts OnboardingCardStyleTile::miniCardParts(CardStyle style)
{
    MiniCardParts parts;
    parts.card = QRectF(0, 0, miniCardSide, miniCardSide);
    if (style == CardStyle::classic) {
        // The caption row sits on the bottom inset; the photo takes the height above it.
        const qreal rowHeight = std::max(dotSide, captionLineHeight);
        // The row is as tall as its taller part, the dot at 2.5, so it begins 6.5 above the card's
        // bottom edge. Taking two insets from that for the photo's height leaves the same gap of 3
        // below the photo as above it.
        const qreal rowTop = miniCardSide - captionBottomInset - rowHeight;
        parts.photo = QRectF(photoInset, photoInset, miniCardSide - 2 * photoInset,
                             rowTop - 2 * photoInset);
        parts.captionDot
            = QRectF(captionSideInset, rowTop + (rowHeight - dotSide) / 2, dotSide, dotSide);
        // The line begins at 3.5 + 2.5 + 2 = 8 and ends at the right side inset. Being lower than
        // the dot, it is moved down by (2.5 − 1.8) / 2 = 0.35 so that their centres align.
        const qreal lineLeft = parts.captionDot.right() + captionSpacing;
        parts.captionLine = QRectF(lineLeft, rowTop + (rowHeight - captionLineHeight) / 2,
                                   miniCardSide - captionSideInset - lineLeft, captionLineHeight);
        return parts;
    }
    parts.tab = QRectF(0, 0, tabWidth, tabHeight);
    // The first rule is at 6 + 5 = 11, and the next ones follow at steps of 4.5: 15.5, 20 and so
    // on. A larger tab pushes them all down.
    qreal y = tabHeight + rulesTopInset;
    for (QRectF &rule : parts.rules) {
        rule = QRectF(rulesSideInset, y, miniCardSide - 2 * rulesSideInset, ruleHeight);
        y += ruleHeight + ruleSpacing;
    }
    return parts;
}

// The appearance is a parameter and is not read from a widget, so either sample can be painted for
// light or dark. The ground goes first because the other parts lie on top of it.
void OnboardingCardStyleTile::paintMiniCard(QPainter &p, QPointF topLeft, CardStyle style,
                                            Appearance appearance)
{
    const MiniCardParts parts = miniCardParts(style);
    const QColor gold = DynamicColors::mopselGold().resolved(appearance);
    // Paired with the restore below: the caller's painter gets back its origin and render hints,
    // which paintEvent needs for the name it draws afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the card's corner, so the rectangles of miniCardParts can be used as
    // they are.
    p.translate(topLeft);
    // The grounds are the real cards' grounds of each style.
    fillRounded(p, parts.card, miniCardRadius,
                (style == CardStyle::index ? CardSurface::indexPaper() : PanelSurface::elevated())
                    .resolved(appearance));
    if (style == CardStyle::classic) {
        fillRounded(p, parts.photo, photoRadius, CardBodyPainting::withAlpha(gold, photoOpacity));
        QPainterPath dot;
        dot.addEllipse(parts.captionDot);
        p.fillPath(dot, gold);
        fillRounded(p, parts.captionLine, captionLineRadius,
                    ChromeGray::emphasis().resolved(appearance));
    } else {
        p.fillPath(CardBodyPainting::unevenRoundedRect(parts.tab, tabLeadingRadius,
                                                       tabTrailingRadius, 0, 0),
                   gold);
        const QColor rule = ChromeGray::interactive().resolved(appearance);
        for (const QRectF &line : parts.rules)
            fillRounded(p, line, ruleRadius, rule);
    }
    p.restore();
}

QString OnboardingCardStyleTile::styleName(CardStyle style)
{
    // Any style other than index gets the classic name.
    return style == CardStyle::index ? L10n::text({ .en = u"Index Card", .zh = u"索引卡" })
                                     : L10n::text({ .en = u"Polaroid", .zh = u"拍立得" });
}

OnboardingCardStyleTile::OnboardingCardStyleTile(CardStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setCheckable(true);
    // The text serves both for measuring in sizeHint() and for drawing, and is chosen once, in the
    // language in use when the tile is made.
    setText(styleName(style));
    setAccessibleName(text());
    // Strong focus comes from Tab and from clicks alike, which is why the tile records separately
    // whether the keyboard brought it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The tile takes the width its row offers but keeps the height of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

OnboardingCardStyleTile::~OnboardingCardStyleTile() = default;

// The heavier weight marks the chosen tile, so the font has to be asked for again whenever the
// check changes; paintEvent does so at each painting.
QFont OnboardingCardStyleTile::nameFont() const
{
    return Fonts::system(nameSize, isChecked() ? QFont::DemiBold : QFont::Normal);
}

QColor OnboardingCardStyleTile::groundFill() const
{
    if (!isChecked())
        return DynamicColors::resolved(ChromeGray::sunken(), *this);
    // The chosen tile's gold is translucent, so what lies behind the tile shows through it.
    return CardBodyPainting::withAlpha(DynamicColors::resolved(DynamicColors::mopselGold(), *this),
                                       selectedFillOpacity);
}

QColor OnboardingCardStyleTile::outlineColour() const
{
    return isChecked() ? DynamicColors::resolved(DynamicColors::mopselGold(), *this)
                       : QColor(Qt::transparent);
}

QRectF OnboardingCardStyleTile::miniCardRect() const
{
    return { (width() - miniCardSide) / 2, qreal(verticalPadding), miniCardSide, miniCardSide };
}

QSize OnboardingCardStyleTile::sizeHint() const
{
    // Measured with the semibold name, so marking a tile never changes its height.
    const QFontMetrics metrics(Fonts::system(nameSize, QFont::DemiBold));
    // Adds up the column that paintEvent draws: padding, card, gap, name, padding. A change to the
    // positions there must be made here too.
    const int height = 2 * verticalPadding + int(miniCardSide) + labelSpacing + metrics.height();
    // The wider of card and name sets the width, and the same padding value is used at the sides.
    return { std::max(int(miniCardSide), metrics.horizontalAdvance(text())) + 2 * verticalPadding,
             height };
}

QSize OnboardingCardStyleTile::minimumSizeHint() const
{
    // Leaves the name's width out, so a narrow row can shrink the tile almost to its card, while
    // the height stays as in sizeHint().
    return { int(miniCardSide) + 2, sizeHint().height() };
}

void OnboardingCardStyleTile::focusInEvent(QFocusEvent *event)
{
    // Focus from a click, or from the window becoming active again, clears the flag, so no ring is
    // drawn then. It is set before the base class handles the event, so the repaint that follows
    // sees the new value.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason
        || event->reason() == Qt::BacktabFocusReason || event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void OnboardingCardStyleTile::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

// Paints from back to front: ground, outline, focus ring, sample card, name.
void OnboardingCardStyleTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the ground's edge, so half of it lies outside: inset by that.
    const QRectF ground = QRectF(rect()).adjusted(outlineWidth / 2, outlineWidth / 2,
                                                  -outlineWidth / 2, -outlineWidth / 2);
    // One path serves the fill and the outline, so their edges agree.
    QPainterPath shape;
    shape.addRoundedRect(ground, cornerRadius, cornerRadius);
    p.fillPath(shape, groundFill());
    if (isChecked())
        p.strokePath(shape, QPen(outlineColour(), outlineWidth));
    if (hasFocus() && m_keyboardFocus) {
        QPainterPath ring;
        // Moving in by 2 and taking 2 off the radius keeps the ring's corners parallel to the
        // ground's. Its pen of 2 covers the band from 1 to 3 inside the ground's edge.
        ring.addRoundedRect(ground.adjusted(2, 2, -2, -2), cornerRadius - 2, cornerRadius - 2);
        p.strokePath(ring, QPen(palette().color(QPalette::Highlight), 2));
    }

    const QRectF card = miniCardRect();
    paintMiniCard(p, card.topLeft(), m_style, DynamicColors::appearanceOf(*this));
    const QFont font = nameFont();
    p.setFont(font);
    p.setPen(palette().color(QPalette::WindowText));
    // The card's bottom edge may lie between pixels; rounding up puts the name on a whole one
    // without cutting into the gap.
    const int nameTop = int(std::ceil(card.bottom())) + labelSpacing;
    // The rectangle spans the tile's full width, so the name is centred under the card, which
    // miniCardRect() centres in the same width.
    p.drawText(QRect(0, nameTop, width(), QFontMetrics(font).height()),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
}

} // namespace mopsel
