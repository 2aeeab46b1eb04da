// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardCaption.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Core/Localization/L10n.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::ItemCardCaption {

namespace {

// Lays out and paints the caption strip of a card. layout() turns the content into rectangles: it
// fixes the dot at the left and the badge and icon at the right, then gives the text column what
// remains. paint() draws into those rectangles, so both calls need the same content. An absent
// part keeps an empty rectangle, which is how the text, favicon and pin steps know to skip it.
constexpr qreal titleSpacing = 5;
constexpr qreal columnSpacing = 3;
constexpr qreal metaSpacing = 4;
constexpr qreal minimumSpacer = 4;
constexpr qreal pinSize = 9.5;

QString dotted(const QString &text)
{
    return QStringLiteral("· ") + text;
}

QFont categoryFont(bool titleLineShown)
{
    QFont font = metaFont(titleLineShown);
    font.setWeight(QFont::DemiBold);
    return font;
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// Shared by layout() and paint() so that fonts and rectangles agree. A pinned card without a title
// still gets the line, as the pin sits on it.
bool showsTitleLine(const Content &content)
{
    return content.renaming || !content.title.isEmpty() || content.pinned;
}

} // namespace

QFont titleFont()
{
    return CardMetrics::polaroidCaptionTitleFont();
}

QFont metaFont(bool titleLineShown)
{
    // Without a title line above it, the meta line is set larger, and metaOpacity() makes it
    // stronger as well.
    return Fonts::system(titleLineShown ? 10.5 : 11.5);
}

qreal metaOpacity(bool titleLineShown)
{
    return titleLineShown ? 0.62 : 0.75;
}

Layout layout(const QRectF &card, const Content &content)
{
    Layout out;
    out.strip = QRectF(card.left() + sideInset, card.bottom() - height,
                       std::max<qreal>(0, card.width() - 2 * sideInset), height);
    const qreal cy = out.strip.center().y();
    const bool titleShown = showsTitleLine(content);
    // left and right close in on the text column as each fixed part takes its share, so the order
    // of the blocks is the order on the strip: the badge outermost, then the icon.
    qreal left = out.strip.left();
    qreal right = out.strip.right();

    if (content.dotColor) {
        out.dot = QRectF(left, cy - dotSide / 2 - (titleShown ? dotLift : 0), dotSide, dotSide);
        left += dotSide + spacing;
    }
    if (content.quickPasteIndex) {
        const qreal reserved = NumberBadge::reservedWidth(content.cmdHeld);
        out.badgeFrame = QRectF(right - reserved, cy - NumberBadge::frameHeight / 2, reserved,
                                NumberBadge::frameHeight);
        right = out.badgeFrame.left() - spacing;
    }
    if (content.icon) {
        out.icon = QRectF(right - iconSide, cy - iconSide / 2, iconSide, iconSide);
        right = out.icon.left() - spacing;
    }
    // The spacer keeps its 4 pixels and its spacing before the text column.
    right -= minimumSpacer + spacing;
    if (!content.quickPasteIndex && !content.icon)
        right += spacing; // nothing follows the spacer, so no spacing after it
    // A card too narrow for its fixed parts gets a column of width 0, and drawLine() then draws no
    // text.
    const qreal width = std::max<qreal>(0, right - left);

    const qreal titleHeight = QFontMetricsF(titleFont()).height();
    const QFont meta = metaFont(titleShown);
    const qreal metaHeight = QFontMetricsF(meta).height();
    const qreal column = (titleShown ? titleHeight + columnSpacing : 0) + metaHeight;
    qreal top = cy - column / 2;
    if (titleShown) {
        out.titleLine = QRectF(left, top, width, titleHeight);
        top += titleHeight + columnSpacing;
        // While renaming, the title line keeps its place but favicon, title and pin get no
        // rectangles.
        if (!content.renaming) {
            qreal x = left;
            const qreal end = left + width;
            if (!content.favicon.isNull()) {
                out.favicon = QRectF(x, out.titleLine.center().y() - faviconSide / 2, faviconSide,
                                     faviconSide);
                x += faviconSide + titleSpacing;
            }
            const qreal pinRoom = content.pinned ? pinSize + titleSpacing : 0;
            if (!content.title.isEmpty()) {
                const qreal natural = CardMetrics::polaroidCaptionTitleNaturalWidth(content.title);
                const qreal w = std::clamp(end - pinRoom - x, qreal(0), natural);
                out.title = QRectF(x, out.titleLine.top(), w, titleHeight);
                x += w + titleSpacing;
            }
            if (content.pinned)
                out.pin = QRectF(x, out.titleLine.center().y() - pinSize / 2, pinSize, pinSize);
        }
    }
    out.metaLine = QRectF(left, top, width, metaHeight);
    qreal x = left;
    const qreal end = left + width;
    // Hands out the meta line from left to right, so the age is served first and the footer is cut
    // first. With 100 to share, an age of 40 and a category of 50 leave 100 - 98 = 2 for the
    // footer; once the space is used up the width is 0.
    const auto take = [&](QRectF &rect, qreal natural) {
        const qreal w = std::clamp(end - x, qreal(0), natural);
        rect = QRectF(x, top, w, metaHeight);
        x += w + metaSpacing;
    };
    take(out.age, textWidth(meta, content.age));
    if (!content.categoryLabel.isEmpty())
        take(out.category, textWidth(categoryFont(titleShown), dotted(content.categoryLabel)));
    if (!content.footerText.isEmpty())
        take(out.footer, textWidth(meta, dotted(content.footerText)));
    return out;
}

void drawLine(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &color, Qt::TextElideMode elide, const QColor &strikeColor)
{
    if (rect.width() <= 0 || text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    // The text is made a single line before it is measured and elided, so the width applies to
    // what is really drawn.
    const QString shown = metrics.elidedText(OutsideText::singleLine(text), elide, rect.width());
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // An invalid colour means no strike. The line ends with the shorter of rectangle and shown
    // text, so it does not run on behind a short name.
    if (strikeColor.isValid()) {
        const qreal y = rect.center().y() + 0.5;
        p.setPen(QPen(strikeColor, 1));
        p.drawLine(QPointF(rect.left(), y),
                   QPointF(rect.left() + std::min(rect.width(), metrics.horizontalAdvance(shown)), y));
    }
}

void paint(QPainter &p, const Layout &layout, const Content &content, Appearance appearance)
{
    const QColor primary = DynamicColors::primary(appearance);
    const bool titleShown = showsTitleLine(content);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.save();
    if (content.dotColor) {
        p.setPen(Qt::NoPen);
        p.setBrush(*content.dotColor);
        p.drawEllipse(layout.dot);
    }
    if (titleShown && !content.renaming) {
        if (!layout.favicon.isEmpty()) {
            QPainterPath clip;
            clip.addRoundedRect(layout.favicon, 3, 3);
            // The inner save and restore confine the rounded clip to the favicon; otherwise it
            // would cut off everything drawn after it.
            p.save();
            p.setClipPath(clip);
            p.drawImage(layout.favicon, content.favicon);
            p.restore();
        }
        drawLine(p, layout.title, content.title, titleFont(), primary, Qt::ElideRight);
        if (!layout.pin.isEmpty()) {
            p.drawPixmap(layout.pin.topLeft(),
                         Symbols::pixmap(u"pin.fill", int(std::ceil(layout.pin.width())),
                                         DynamicColors::mopselGold().resolved(appearance), dpr));
        }
    }
    QColor meta = primary;
    meta.setAlphaF(float(metaOpacity(titleShown)));
    const QFont metaText = metaFont(titleShown);
    drawLine(p, layout.age, content.age, metaText, meta, Qt::ElideRight);
    // dotted() never returns an empty text, so a missing category or footer is skipped only
    // because its rectangle is empty.
    drawLine(p, layout.category, dotted(content.categoryLabel), categoryFont(titleShown), meta,
             Qt::ElideRight);
    QColor strike;
    if (content.footerStruck) {
        strike = primary;
        strike.setAlphaF(0.5f);
    }
    drawLine(p, layout.footer, dotted(content.footerText), metaText, meta,
             content.footerElidesInTheMiddle ? Qt::ElideMiddle : Qt::ElideRight, strike);
    if (content.icon)
        paintSourceIcon(p, layout.icon, *content.icon, 5, appearance);
    paintBadge(p, layout.badgeFrame, content, appearance);
    p.restore();
}

void paintSourceIcon(QPainter &p, const QRectF &rect, const QIcon &icon, qreal radius,
                     Appearance appearance)
{
    if (rect.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    p.save();
    // Intersecting keeps whatever clip the caller has set, where replacing it could let the icon
    // spill out.
    p.setClipPath(shape, Qt::IntersectClip);
    const QPixmap pixmap = icon.pixmap(rect.size().toSize(), dpr);
    // An icon that draws nothing gets no outline either: an empty frame reads as a fault.
    if (pixmap.isNull()) {
        p.restore();
        return;
    }
    // The source rectangle is in the pixmap's own pixels: at a ratio of 2, a 20-pixel icon may
    // come as 40 by 40 and is drawn whole into the 20-pixel square.
    p.drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    // The clip has to go before the outline is drawn: the 0.5-wide stroke is centred on the
    // shape's edge, and its outer half would be cut away.
    p.restore();
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ChromeGray::emphasis().resolved(appearance), 0.5));
    p.drawPath(shape);
    p.restore();
}

void paintBadge(QPainter &p, const QRectF &frame, const Content &content, Appearance appearance)
{
    if (!content.quickPasteIndex)
        return;
    if (const auto badge
        = NumberBadge::layout(NumberBadge::frameCenter(frame), *content.quickPasteIndex,
                              content.cmdHeld))
        NumberBadge::paint(p, *badge, content.cmdHeld, appearance);
}

} // namespace mopsel::ItemCardCaption
