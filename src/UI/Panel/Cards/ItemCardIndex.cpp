// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardIndex.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemType.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardNotes.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::ItemCardIndex {

namespace {

// Lays out and paints the index card's tab, paper rule and foot, and decides when a card needs a
// tooltip. One layout pass turns the card's rectangle and content into rectangles, and the
// painters then draw from them without measuring again, so they must be given the same content the
// layout was made from. The title's room is computed in one place for both layout and tooltip,
// which keeps the tooltip in step with where the title is cut.
constexpr qreal tabTop = 7;
constexpr qreal tabBottom = 6;
constexpr qreal tabLeading = 14;
constexpr qreal tabTrailing = 16;
constexpr qreal tabSpacing = 7;
constexpr qreal tabPinSize = 9;
// Less than the 16 a pin takes (7 spacing and 9 side), so a full pinned tab is 2 wider than a full
// unpinned one.
constexpr qreal pinnedRoomCut = 14;
constexpr qreal minimumSpacer = 4;

QFont tabTitleFont()
{
    return Fonts::system(12.5, QFont::DemiBold);
}

QFont footFont(bool semibold = false)
{
    return Fonts::system(10.5, semibold ? QFont::DemiBold : QFont::Normal);
}

// Used for both measuring and drawing, so the separator dot is counted in the footer's width.
QString footerShown(const ItemCardCaption::Content &content)
{
    return content.categoryLabel.isEmpty() ? content.footerText
                                           : QStringLiteral("· ") + content.footerText;
}

} // namespace

QString indexTabTitle(const ClipboardItem &item, const CardViewState &state)
{
    if (item.title && !item.title->isEmpty())
        return *item.title;
    if (state.swatchColor)
        return L10n::text({ .en = u"Color", .zh = u"顏色" });
    // Markdown is tested before code here and in indexTabPaletteIndex, so that title and colour
    // name the same kind.
    if (state.isMarkdown)
        return QStringLiteral("Markdown");
    if (state.isCode)
        return L10n::text({ .en = u"Code", .zh = u"程式碼" });
    return label(item.type);
}

int indexTabPaletteIndex(const ClipboardItem &item, const CardViewState &state)
{
    // A colour swatch has no entry of its own; without either flag it takes its type's.
    if (state.isMarkdown)
        return 0;
    if (state.isCode)
        return 3;
    return typePaletteIndex(item.type);
}

DynamicColor indexTabColor(const ClipboardItem &item, const CardViewState &state,
                           const std::optional<Category> &category)
{
    if (category)
        return category->indexTabColor();
    return Category::typeTabColor(indexTabPaletteIndex(item, state));
}

QFont stampFont()
{
    QFont font = Fonts::system(9.5);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.76);
    return font;
}

namespace {

// The size of the stamp that holds `age` whole in any language.
QSizeF stampSize(const QString &age)
{
    // Measured as the line is drawn: Chinese comes from a fallback font whose line is taller
    // than the stamp font's own, and a box of the font's height would cut through it.
    QTextLayout text(age, stampFont());
    text.beginLayout();
    // The line must be made between beginLayout and endLayout, and the huge width keeps the age
    // from wrapping.
    QTextLine line = text.createLine();
    if (line.isValid())
        line.setLineWidth(100000);
    const QSizeF size = line.isValid() ? QSizeF(line.naturalTextWidth(), line.height())
                                       : QSizeF(0, QFontMetricsF(stampFont()).height());
    text.endLayout();
    // The padding goes on both sides, 12 in all, and one unit is added above and below.
    return { size.width() + 2 * stampPadding, size.height() + 2 };
}

} // namespace

qreal tabHeight()
{
    return ItemCardView::indexTabLineHeight() + tabTop + tabBottom;
}

qreal tabTitleRoom(qreal side, bool pinned)
{
    // For a side of 200 this is 156 - 14 - 16 = 126, or 112 when pinned. It turns negative for an
    // unpinned card below about 38.5, so layout clamps it and cardToolTip handles the sign.
    return 0.78 * side - tabLeading - tabTrailing - (pinned ? pinnedRoomCut : 0);
}

std::optional<QString> cardToolTip(const ToolTipInput &input)
{
    if (input.renaming || input.title.isEmpty())
        return std::nullopt;
    qreal room = 0;
    qreal natural = 0;
    if (input.style == CardStyle::index) {
        room = tabTitleRoom(input.side, input.pinned);
        natural = CardMetrics::indexTabNaturalWidth(input.title);
    } else {
        if (input.side <= 0)
            return std::nullopt;
        // The caption's insets, dot, spacer and badge take 106; a category, a link's favicon and
        // a pin take their own share of the title line.
        room = input.side - 106 - (input.hasCategory ? 17 : 0) - (input.isLink ? 20 : 0)
            - (input.pinned ? 17 : 0);
        // With a side of 200, a category and a pin, the room is 200 - 106 - 17 - 17 = 60, so a
        // title 75 wide gets its tooltip.
        natural = CardMetrics::polaroidCaptionTitleNaturalWidth(input.title);
    }
    // With negative room, a title of any width counts as cut.
    const bool cut = room >= 0 ? room < natural : natural > 0;
    return cut ? std::optional(input.title) : std::nullopt;
}

Layout layout(const QRectF &card, const ItemCardCaption::Content &content)
{
    Layout out;
    out.card = card;
    // The width stands for the height too: the paper's height comes from it while the foot hangs
    // from the card's bottom, so the two meet only on a square card.
    const qreal side = card.width();
    const qreal tab = tabHeight();
    const qreal room = std::max<qreal>(0, tabTitleRoom(side, content.pinned));
    qreal inner = 0;
    const qreal titleTop = card.top() + tabTop;
    const qreal lineHeight = ItemCardView::indexTabLineHeight();
    if (content.renaming) {
        // No pin is placed while renaming, so the field gets the unpinned room even on a pinned
        // card.
        inner = std::max<qreal>(0, tabTitleRoom(side, false));
        out.renameField = QRectF(card.left() + tabLeading, titleTop, inner, lineHeight);
    } else {
        // The tab hugs a short title and stops growing once the title fills its room.
        const qreal titleWidth
            = std::min(CardMetrics::indexTabNaturalWidth(content.title), room);
        out.tabTitle = QRectF(card.left() + tabLeading, titleTop, titleWidth, lineHeight);
        inner = titleWidth;
        if (content.pinned) {
            out.pin = QRectF(out.tabTitle.right() + tabSpacing,
                             out.tabTitle.center().y() - tabPinSize / 2, tabPinSize, tabPinSize);
            inner += tabSpacing + tabPinSize;
        }
    }
    // A pinned title 60 wide gives 14 + 60 + 16 + 16 = 106.
    out.tab = QRectF(card.left(), card.top(), tabLeading + inner + tabTrailing, tab);
    out.paper = QRectF(card.left(), card.top() + tab, side,
                       std::max<qreal>(0, side - tab - footHeight));
    out.foot = QRectF(card.left() + footInset, card.bottom() - footHeight,
                      std::max<qreal>(0, side - 2 * footInset), footHeight);

    const qreal cy = out.foot.center().y();
    // The foot is filled from the right first: badge, then stamp. What is left goes to the icon,
    // category and footer, so long text never pushes the age out.
    qreal right = out.foot.right();
    if (content.quickPasteIndex) {
        const qreal reserved = NumberBadge::reservedWidth(content.cmdHeld);
        out.badgeFrame = QRectF(right - reserved, cy - NumberBadge::frameHeight / 2, reserved,
                                NumberBadge::frameHeight);
        right = out.badgeFrame.left() - footSpacing;
    }
    const QSizeF stamp = stampSize(content.age);
    out.stamp = QRectF(right - stamp.width(), cy - stamp.height() / 2, stamp.width(),
                       stamp.height());
    // Keeps 7 + 4 + 7 = 18 free to the left of the stamp.
    const qreal end = out.stamp.left() - footSpacing - minimumSpacer - footSpacing;
    qreal x = out.foot.left();
    const qreal lineHeight10 = QFontMetricsF(footFont()).height();
    const auto take = [&](QRectF &rect, qreal natural) {
        // First come, first served: with x at 30 and end at 100, a category 50 wide takes 30 to
        // 80, x moves to 87, and the footer gets at most 13. Once x passes end, the width is zero.
        const qreal w = std::clamp(end - x, qreal(0), natural);
        rect = QRectF(x, cy - lineHeight10 / 2, w, lineHeight10);
        x += w + footSpacing;
    };
    if (content.icon) {
        // The icon keeps its full size whatever the room; only the texts after it give way.
        out.icon = QRectF(x, cy - footIconSide / 2, footIconSide, footIconSide);
        x += footIconSide + footSpacing;
    }
    if (!content.categoryLabel.isEmpty())
        take(out.category, QFontMetricsF(footFont(true)).horizontalAdvance(content.categoryLabel));
    if (!content.footerText.isEmpty())
        take(out.footer, QFontMetricsF(footFont()).horizontalAdvance(footerShown(content)));
    return out;
}

void paintTab(QPainter &p, const Layout &layout, const ItemCardCaption::Content &content,
              const QColor &tabColor, Appearance appearance)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(tabColor);
    p.drawPath(CardBodyPainting::unevenRoundedRect(layout.tab, 6, 12, 0, 0));
    const QColor ink = CardSurface::indexTabInk().resolved(appearance);
    if (!content.renaming) {
        ItemCardCaption::drawLine(p, layout.tabTitle, content.title, tabTitleFont(), ink,
                                  Qt::ElideRight);
        // The layout sets this rectangle only for a pinned card that is not being renamed, so it
        // serves as the test.
        if (!layout.pin.isEmpty()) {
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            p.drawPixmap(layout.pin.topLeft(),
                         Symbols::pixmap(u"pin.fill", int(tabPinSize), ink, dpr));
        }
    }
    p.restore();
}

void paintPaperRule(QPainter &p, const Layout &layout, Appearance appearance)
{
    QColor rule = CardSurface::indexTabNeutral().resolved(appearance);
    // Scales the colour's own alpha instead of replacing it: 0.8 becomes 0.44.
    rule.setAlphaF(rule.alphaF() * 0.55f);
    // Lies inside the paper's rectangle, so a face painted after it would cover it.
    p.fillRect(QRectF(layout.paper.left(), layout.paper.top(), layout.paper.width(), 2), rule);
}

void paintFoot(QPainter &p, const Layout &layout, const ItemCardCaption::Content &content,
               Appearance appearance)
{
    p.save();
    const QColor ink = CardSurface::indexInkSecondary().resolved(appearance);
    // The dashed rule over the foot runs the card's whole width.
    QPen dash(CardSurface::indexRule().resolved(appearance), 1);
    // Counted in pen widths; with a pen of 1 that is 3 on and 3 off.
    dash.setDashPattern({ 3, 3 });
    p.setPen(dash);
    // The half offset centres the pen on one pixel row when the foot starts on a whole pixel.
    const qreal ruleY = layout.foot.top() + 0.5;
    p.drawLine(QPointF(layout.card.left(), ruleY), QPointF(layout.card.right(), ruleY));

    if (content.icon)
        ItemCardCaption::paintSourceIcon(p, layout.icon, *content.icon, 4, appearance);
    ItemCardCaption::drawLine(p, layout.category, content.categoryLabel, footFont(true), ink,
                              Qt::ElideRight);
    // Left invalid unless the footer is struck, which equals drawLine's default of no strike
    // colour.
    QColor strike;
    if (content.footerStruck)
        strike = CardBodyPainting::secondary(appearance);
    ItemCardCaption::drawLine(p, layout.footer, footerShown(content), footFont(), ink,
                              content.footerElidesInTheMiddle ? Qt::ElideMiddle : Qt::ElideRight,
                              strike);

    p.save();
    // Moving the origin to the stamp's centre before rotating turns it about its own middle; the
    // other order would swing it around the old origin. The box is therefore centred on zero.
    p.translate(layout.stamp.center());
    p.rotate(stampAngle);
    const QRectF box(-layout.stamp.width() / 2, -layout.stamp.height() / 2, layout.stamp.width(),
                     layout.stamp.height());
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1));
    // Drawn half a unit inside, so the outline's full width stays within the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(stampFont());
    p.drawText(box, Qt::AlignCenter, content.age);
    // The rotation must be undone here, because the badge's frame is in upright card coordinates.
    p.restore();

    ItemCardCaption::paintBadge(p, layout.badgeFrame, content, appearance);
    p.restore();
}

} // namespace mopsel::ItemCardIndex
