// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/StatsWindow/StatsView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/Color.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Lays out and paints a statistics panel of fixed width: a header with a week chart, three
// figures, a bar of item types and a list of applications. The constructor does the measuring
// once, moving a running y downwards and storing rectangles, texts and colours in m_layout, then
// fixes the widget to the resulting size. paintEvent() draws from that layout and resolves the
// light and dark colour pairs as it goes, so a new appearance needs a repaint and no new layout.
// The summary itself is not kept, so other figures need another view.
constexpr qreal sectionSpacing = 14;
constexpr qreal headerSpacing = 16;
constexpr qreal columnSpacing = 5;
constexpr qreal columnInnerSpacing = 3;
constexpr qreal barWidth = 14;
constexpr qreal barRadius = 2.5;
constexpr qreal typeBarRadius = 4;
constexpr qreal legendDot = 7;
constexpr qreal legendSpacing = 10;
constexpr qreal legendInnerSpacing = 3;
constexpr qreal groupSpacing = 6;
constexpr qreal rowSpacing = 8;
constexpr int missingIconSymbolSize = 13;

// Follows the system locale, digit grouping included: 1234 becomes "1,234" under US English
// settings.
QString number(qint64 value)
{
    return QLocale::system().toString(value);
}

// Scales the alpha each variant already has instead of replacing it: 0.6 at opacity 0.35 becomes
// 0.21. The colour is taken by value, so the caller's own stays as it was.
DynamicColor withOpacity(DynamicColor color, float opacity)
{
    color.dark.setAlphaF(color.dark.alphaF() * opacity);
    color.light.setAlphaF(color.light.alphaF() * opacity);
    return color;
}

// The constructor stacks what follows from the rectangle of the returned text, reading its bottom
// or right edge.
StatsView::Text textAt(QPointF origin, const QString &text, const QFont &font,
                       const DynamicColor &color)
{
    return PaintedText::at(origin, text, font, color);
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// Segments and legend dots both take their colour here, which keeps them matched. The index goes
// up to 6 and is not checked, so the palette needs at least seven entries. An entry that does not
// parse as a colour gives blue.
QColor StatsView::typeColor(ItemType type)
{
    int index = 6;
    switch (type) {
    case ItemType::text: index = 6; break;
    case ItemType::rtf: index = 4; break;
    case ItemType::image: index = 2; break;
    case ItemType::url: index = 1; break;
    case ItemType::file: index = 5; break;
    }
    return Color::fromHex(Category::palette()[std::size_t(index)]).value_or(QColor(Qt::blue));
}

// Gives each type with items a minimum width plus its share of what is left. With counts 3, 0 and
// 1, two minimums and one gap come off the width, and the rest is split 3/4 to 1/4. Types without
// items get no entry, so a caller must skip them too when pairing widths with counts; if no type
// has items the list is empty.
QList<qreal> StatsView::segmentWidths(const QList<StatsSummary::TypeCount> &counts, qreal width)
{
    qint64 sum = 0;
    qsizetype n = 0;
    for (const StatsSummary::TypeCount &entry : counts) {
        if (entry.count >= 1) {
            sum += entry.count;
            ++n;
        }
    }
    QList<qreal> widths;
    if (n == 0)
        return widths;
    // Held at zero when the minimums and gaps alone exceed the width; a negative remainder would
    // push segments below their minimum.
    const qreal shared
        = std::max<qreal>(0, width - minimumSegmentWidth * qreal(n) - segmentGap * qreal(n - 1));
    for (const StatsSummary::TypeCount &entry : counts) {
        if (entry.count >= 1)
            widths.append(minimumSegmentWidth + shared * qreal(entry.count) / qreal(sum));
    }
    return widths;
}

// The order of the blocks matters: each one starts at the y the block before it left behind.
StatsView::StatsView(const StatsSummary &summary, const IconLookup &icons, QWidget *parent)
    : QWidget(parent)
{
    const DynamicColor primary = DynamicColors::primary();
    const DynamicColor secondary = DynamicColors::secondaryText();
    const DynamicColor tertiary = DynamicColors::tertiaryText();
    const DynamicColor gold = DynamicColors::mopselGold();
    const QFont todayFont = Fonts::system(40, QFont::Bold);
    const QFont captionFont = Fonts::system(12);
    const QFont chartCountFont = Fonts::system(8.5, QFont::Medium);
    const QFont weekdayFont = Fonts::system(8.5);
    const QFont cellValueFont = Fonts::system(20, QFont::DemiBold);
    const QFont cellCaptionFont = Fonts::system(11);
    const QFont headingFont = Fonts::system(11, QFont::DemiBold);
    const QFont legendFont = Fonts::system(10.5);
    const QFont appNameFont = Fonts::system(12);
    const QFont appCountFont = Fonts::system(12, QFont::Medium);

    const qreal left = padding;
    const qreal width = contentWidth - 2 * padding;
    qreal y = padding;
    Layout &l = m_layout;
    // Advances the shared y by 29 in all: from y = 100 the line sits at 114 and the next block
    // starts at 129.
    const auto divider = [&] {
        y += sectionSpacing;
        l.dividers.append(QRectF(left, y, width, 1));
        y += 1 + sectionSpacing;
    };

    // Header: today's figure on the left, the week chart on the right, their bottoms aligned.
    {
        qint64 fullest = 0;
        for (const StatsSummary::Day &day : summary.last7Days)
            fullest = std::max(fullest, day.count);
        // A week without copies would otherwise divide by zero below; with 1 as the divisor, each
        // bar falls to the minimum height.
        fullest = std::max<qint64>(fullest, 1);
        std::array<qreal, StatsSummary::dayCount> columnWidths {};
        std::array<qreal, StatsSummary::dayCount> barHeights {};
        qreal chartWidth = columnSpacing * (StatsSummary::dayCount - 1);
        qreal chartHeight = 0;
        // This pass only measures, because the chart's total width and height must be known before
        // a column can be placed. The double bound keeps a list of another length within both the
        // list and the fixed arrays.
        for (int i = 0; i < StatsSummary::dayCount && i < summary.last7Days.size(); ++i) {
            const StatsSummary::Day &day = summary.last7Days[i];
            const QString count = day.count >= 1 ? number(day.count) : QStringLiteral(" ");
            // Heights are relative to the busiest day: with a peak of 8, a day of 2 gets a quarter
            // of the full height, unless that is under the minimum.
            barHeights[i] = std::max(qreal(day.count) * fullestBarHeight / qreal(fullest),
                                     minimumBarHeight);
            // The widest of bar, count and weekday sets the column, so a long number widens its
            // own column instead of running into the next.
            columnWidths[i] = std::max({ barWidth, textWidth(chartCountFont, count),
                                         textWidth(weekdayFont, day.weekday) });
            chartWidth += columnWidths[i];
            chartHeight = std::max(chartHeight, lineHeight(chartCountFont) + columnInnerSpacing
                                       + barHeights[i] + columnInnerSpacing
                                       + lineHeight(weekdayFont));
        }
        const QString caption = L10n::text({ .en = u"Copies Today", .zh = u"今日複製" });
        const qreal leftHeight = lineHeight(todayFont) + 2 + lineHeight(captionFont);
        // The taller side sets the header's height, and both sides are then measured up from the
        // common bottom.
        const qreal headerHeight = std::max(leftHeight, chartHeight);
        const qreal bottom = y + headerHeight;
        l.todayCount = textAt(QPointF(left, bottom - leftHeight), number(summary.todayCount),
                              todayFont, gold);
        // The gap of 2 is the one counted in leftHeight; change both together or the caption
        // leaves the common bottom line.
        l.todayCaption = textAt(QPointF(left, l.todayCount.rect.bottom() + 2), caption,
                                captionFont, secondary);
        // Starting at the right edge less the measured width makes the last column end flush with
        // the content.
        qreal x = left + width - chartWidth;
        for (int i = 0; i < StatsSummary::dayCount && i < summary.last7Days.size(); ++i) {
            const StatsSummary::Day &day = summary.last7Days[i];
            const DynamicColor textColor = day.isToday ? gold : tertiary;
            const qreal columnWidth = columnWidths[i];
            Column &column = l.week[std::size_t(i)];
            const qreal weekdayTop = bottom - lineHeight(weekdayFont);
            column.weekday = { .rect = QRectF(x, weekdayTop, columnWidth, lineHeight(weekdayFont)),
                               .text = day.weekday,
                               .font = weekdayFont,
                               .color = textColor,
                               .alignment = Qt::AlignCenter };
            // Each column is built upwards from its weekday, so bars of different heights share a
            // base line. The bar is centred: in a column 20 wide, the 14 wide bar has 3 on each
            // side.
            column.bar = QRectF(x + (columnWidth - barWidth) / 2,
                                weekdayTop - columnInnerSpacing - barHeights[i], barWidth,
                                barHeights[i]);
            column.barColor = day.isToday ? gold : withOpacity(secondary, 0.35f);
            const qreal countHeight = lineHeight(chartCountFont);
            // The count sits directly above its own bar, so it rises and falls with the bar's
            // height.
            column.count = { .rect = QRectF(x, column.bar.top() - columnInnerSpacing - countHeight,
                                            columnWidth, countHeight),
                             .text = day.count >= 1 ? number(day.count) : QStringLiteral(" "),
                             .font = chartCountFont,
                             .color = textColor,
                             .alignment = Qt::AlignCenter };
            x += columnWidth + columnSpacing;
        }
        y = bottom;
    }
    divider();

    // Three cells sharing the row in equal thirds.
    {
        const std::array<std::pair<qint64, QString>, 3> cells { {
            { summary.inHistory, L10n::text({ .en = u"History", .zh = u"歷史" }) },
            { summary.pinned, L10n::text({ .en = u"Pinned", .zh = u"釘選" }) },
            { summary.categorized, L10n::text({ .en = u"Categorized", .zh = u"已分類" }) },
        } };
        const qreal cellWidth = width / 3;
        const qreal valueHeight = lineHeight(cellValueFont);
        const qreal captionHeight = lineHeight(cellCaptionFont);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const qreal x = left + cellWidth * qreal(i);
            l.cellValues[i] = { .rect = QRectF(x, y, cellWidth, valueHeight),
                                .text = number(cells[i].first),
                                .font = cellValueFont,
                                .color = primary,
                                .alignment = Qt::AlignCenter };
            l.cellCaptions[i] = { .rect = QRectF(x, y + valueHeight + 2, cellWidth, captionHeight),
                                  .text = cells[i].second,
                                  .font = cellCaptionFont,
                                  .color = secondary,
                                  .alignment = Qt::AlignCenter };
        }
        y += valueHeight + 2 + captionHeight;
    }
    divider();

    // By type: the heading, the segmented bar and the legend of the types with items.
    {
        l.typeHeading = textAt(QPointF(left, y),
                               L10n::text({ .en = u"By Type", .zh = u"類型分布" }), headingFont,
                               secondary);
        y = l.typeHeading.rect.bottom() + groupSpacing;
        l.typeBar = QRectF(left, y, width, typeBarHeight);
        const QList<qreal> widths = segmentWidths(summary.typeCounts, width);
        qreal x = left;
        // Counts the types with items only, in step with segmentWidths(), which leaves out the
        // others; indexing by position in typeCounts would pick wrong widths after an empty type.
        qsizetype next = 0;
        for (const StatsSummary::TypeCount &entry : summary.typeCounts) {
            if (entry.count < 1)
                continue;
            // The last segment ends at the bar's edge instead of at its computed width, so summed
            // rounding errors leave no sliver there.
            const bool last = next == widths.size() - 1;
            const qreal right = last ? l.typeBar.right() : x + widths[next];
            l.segments.append({ .type = entry.type,
                                .rect = QRectF(QPointF(x, y), QPointF(right, y + typeBarHeight)),
                                .color = typeColor(entry.type) });
            x = right + segmentGap;
            ++next;
        }
        y += typeBarHeight;
        // With no items the bar's height is still taken up, but neither the legend nor the gap
        // above it is added.
        if (!l.segments.isEmpty()) {
            y += groupSpacing;
            const qreal rowHeight = std::max(legendDot, lineHeight(legendFont));
            qreal lx = left;
            for (const StatsSummary::TypeCount &entry : summary.typeCounts) {
                if (entry.count < 1)
                    continue;
                LegendEntry legend;
                legend.type = entry.type;
                // Centres the dot on the row's height; the label's rectangle is stretched to the
                // same height further down.
                legend.dot = QRectF(lx, y + (rowHeight - legendDot) / 2, legendDot, legendDot);
                legend.label = textAt(QPointF(legend.dot.right() + legendInnerSpacing, y),
                                      label(entry.type) + u' ' + number(entry.count), legendFont,
                                      secondary);
                legend.label.rect.setHeight(rowHeight);
                lx = legend.label.rect.right() + legendSpacing;
                l.legend.append(legend);
            }
            y += rowHeight;
        }
    }

    // The applications that supplied the most items, when there are any.
    if (!summary.topApps.isEmpty()) {
        // Drawn from inside the condition, so a panel without applications does not end in a stray
        // line; appsHeading then stays unset, which paintEvent() checks.
        divider();
        l.appsHeading = textAt(QPointF(left, y),
                               L10n::text({ .en = u"Top Source Apps", .zh = u"Top 來源 App" }),
                               headingFont, secondary);
        y = l.appsHeading->rect.bottom() + groupSpacing;
        const qreal rowHeight = std::max(appIconSize, lineHeight(appNameFont));
        for (qsizetype i = 0; i < summary.topApps.size(); ++i) {
            const StatsSummary::App &app = summary.topApps[i];
            AppRow row;
            row.icon = QRectF(left, y + (rowHeight - appIconSize) / 2, appIconSize, appIconSize);
            if (icons)
                row.appIcon = icons(app.bundleID);
            // The count is measured before the name because it keeps its full width, and the name
            // gets what remains.
            const QString count = number(app.count);
            const qreal countWidth = textWidth(appCountFont, count);
            row.count = { .rect = QRectF(left + width - countWidth, y, countWidth, rowHeight),
                          .text = count,
                          .font = appCountFont,
                          .color = secondary };
            // The icon, the name, a spacer of at least one gap and the count, 8 apart.
            const qreal nameLeft = row.icon.right() + rowSpacing;
            // With the count starting at 300 and the name at 40, the room is 300 - 8 - 8 - 40 =
            // 244. A very wide count could make this negative, hence the floor of zero.
            const qreal nameRoom = std::max<qreal>(
                0, row.count.rect.left() - rowSpacing - rowSpacing - nameLeft);
            const QString name = QFontMetricsF(appNameFont).elidedText(
                OutsideText::singleLine(app.name), Qt::ElideRight, nameRoom);
            // The width is that of the shortened name, so the rectangle fits the text that is
            // drawn.
            row.name = { .rect = QRectF(nameLeft, y, textWidth(appNameFont, name), rowHeight),
                         .text = name,
                         .font = appNameFont,
                         .color = primary };
            l.apps.append(row);
            // The gap goes between rows only: three rows take three heights and two gaps, and the
            // padding follows the last one.
            y += rowHeight + (i + 1 < summary.topApps.size() ? groupSpacing : 0);
        }
    }

    y += padding;
    // Rounded up, since a fractional y such as 301.2 cut to 301 would trim the bottom edge.
    l.size = QSize(contentWidth, int(std::ceil(y)));
    setFixedSize(l.size);
}

void StatsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Looked up at each paint, so the stored colour pairs follow the appearance the widget has
    // now.
    const Appearance appearance = DynamicColors::appearanceOf(*this);
    const Layout &l = m_layout;
    const auto drawText = [&](const Text &text) { text.paint(painter, appearance); };

    drawText(l.todayCount);
    drawText(l.todayCaption);
    painter.setPen(Qt::NoPen);
    for (const Column &column : l.week) {
        painter.setBrush(column.barColor.resolved(appearance));
        // drawText() works on the same painter and may leave another pen set, which would outline
        // the next bar; the pen is therefore cleared for each column.
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(column.bar, barRadius, barRadius);
        drawText(column.count);
        drawText(column.weekday);
    }
    painter.setPen(Qt::NoPen);
    for (const QRectF &divider : l.dividers) {
        painter.fillRect(divider, DynamicColors::resolved(ChromeGray::border(), *this));
    }
    for (std::size_t i = 0; i < l.cellValues.size(); ++i) {
        drawText(l.cellValues[i]);
        drawText(l.cellCaptions[i]);
    }

    drawText(l.typeHeading);
    {
        // The clip rounds the outer corners of the whole bar while the edges between segments stay
        // square. Without the restore, everything painted later would be cut to the bar too.
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(l.typeBar, typeBarRadius, typeBarRadius);
        painter.setClipPath(clip);
        painter.setPen(Qt::NoPen);
        for (const Segment &segment : l.segments)
            painter.fillRect(segment.rect, segment.color);
        painter.restore();
    }
    for (const LegendEntry &entry : l.legend) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(typeColor(entry.type));
        painter.drawEllipse(entry.dot);
        drawText(entry.label);
    }

    if (l.appsHeading)
        drawText(*l.appsHeading);
    const qreal dpr = devicePixelRatioF();
    for (const AppRow &row : l.apps) {
        if (row.appIcon) {
            // toRect() rounds the icon's place to whole units, as a centred row can put it on a
            // fraction.
            row.appIcon->paint(&painter, row.icon.toRect());
        } else {
            const QPixmap symbol = Symbols::pixmap(
                u"app.dashed", missingIconSymbolSize,
                DynamicColors::resolved(DynamicColors::tertiaryText(), *this), dpr);
            const QSizeF size(missingIconSymbolSize, missingIconSymbolSize);
            // Centred on the icon's place by stepping back half the symbol, 6.5 each way. The
            // source is the whole pixmap in its own pixels, so one of 26 pixels made for a ratio
            // of 2 still fills 13 units.
            painter.drawPixmap(QRectF(row.icon.center() - QPointF(size.width(), size.height()) / 2,
                                      size),
                               symbol, QRectF(symbol.rect()));
        }
        drawText(row.name);
        drawText(row.count);
    }
}

} // namespace mopsel
