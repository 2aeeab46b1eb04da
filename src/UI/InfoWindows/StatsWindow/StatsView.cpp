// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/InfoWindows/StatsWindow/StatsView.h"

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

// Turns one summary into a finished layout of rectangles, texts, fonts and colours, which painting
// then only draws. The constructor works from top to bottom: each section takes the y where it
// starts, stores its pieces in m_layout and returns the y where it ends, from which the next
// divider or section follows. The height is known only at the end and becomes the widget's fixed
// size. Colours that depend on the light or dark appearance are stored unresolved and resolved in
// paintEvent(), so a repaint can follow a change of appearance without a new layout.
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

// Digits and grouping come from the system's locale. Widths are measured on this formatted text,
// never on the bare number.
QString number(qint64 value)
{
    return QLocale::system().toString(value);
}

DynamicColor withOpacity(DynamicColor color, float opacity)
{
    color.dark.setAlphaF(color.dark.alphaF() * opacity);
    color.light.setAlphaF(color.light.alphaF() * opacity);
    return color;
}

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

QString dayCountText(const StatsSummary::Day &day)
{
    // An empty day keeps its label's height with a blank.
    return day.count >= 1 ? number(day.count) : QStringLiteral(" ");
}

// Scales linearly against the fullest day, with a floor that keeps an empty day visible: with a
// fullest day of 10, a count of 5 gives 17, 10 gives 34 and 0 gives 3. `fullest` must not be zero;
// fullestDay() sees to that.
qreal barHeight(const StatsSummary::Day &day, qint64 fullest)
{
    return std::max(qreal(day.count) * StatsView::fullestBarHeight / qreal(fullest),
                    StatsView::minimumBarHeight);
}

// Never less than 1, so a week without copies, or an empty list, does not make barHeight() divide
// by zero.
qint64 fullestDay(const StatsSummary &summary)
{
    qint64 fullest = 0;
    for (const StatsSummary::Day &day : summary.last7Days)
        fullest = std::max(fullest, day.count);
    return std::max<qint64>(fullest, 1);
}

} // namespace

// The palette needs at least seven entries, as the index is not checked. A type outside the cases
// gets the colour of text, and an entry that does not parse as a hex colour gives blue.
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

// The first pass counts the types that have items and sums them, the second hands out the widths.
// For counts of 3 and 1 in 292 pixels, 292 - 2 * 3 - 1 = 285 is shared, giving 216.75 and 74.25,
// which with the gap make 292 again. Types below 1 get no entry, so the result is shorter than
// `counts` and a caller must skip the same types to stay in step.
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
    // Leaving here also keeps a sum of zero out of the division below.
    if (n == 0)
        return widths;
    // A bar too narrow for the minimum widths shares nothing instead of a negative amount; the
    // segments then run past its end.
    const qreal shared
        = std::max<qreal>(0, width - minimumSegmentWidth * qreal(n) - segmentGap * qreal(n - 1));
    for (const StatsSummary::TypeCount &entry : counts) {
        if (entry.count >= 1)
            widths.append(minimumSegmentWidth + shared * qreal(entry.count) / qreal(sum));
    }
    return widths;
}

// The fonts and colours of the view, made once per view.
struct StatsView::Style
{
    DynamicColor primary = DynamicColors::primary();
    DynamicColor secondary = DynamicColors::secondaryText();
    DynamicColor tertiary = DynamicColors::tertiaryText();
    DynamicColor gold = DynamicColors::mopselGold();
    QFont todayFont = Fonts::system(40, QFont::Bold);
    QFont captionFont = Fonts::system(12);
    QFont chartCountFont = Fonts::system(8.5, QFont::Medium);
    QFont weekdayFont = Fonts::system(8.5);
    QFont cellValueFont = Fonts::system(20, QFont::DemiBold);
    QFont cellCaptionFont = Fonts::system(11);
    QFont headingFont = Fonts::system(11, QFont::DemiBold);
    QFont legendFont = Fonts::system(10.5);
    QFont appNameFont = Fonts::system(12);
    QFont appCountFont = Fonts::system(12, QFont::Medium);
};

// The icon lookup has to be stored before the layout starts, because appsSection() asks it for
// each application's icon on the way.
StatsView::StatsView(const StatsSummary &summary, const IconLookup &icons, QWidget *parent)
    : QWidget(parent)
    , m_icons(icons)
{
    const Style style;
    const qreal width = contentWidth - 2 * padding;
    const auto divider = [&](qreal top) {
        m_layout.dividers.append(QRectF(padding, top + sectionSpacing, width, 1));
        return top + sectionSpacing + 1 + sectionSpacing;
    };
    qreal y = header(summary, style, padding);
    y = divider(y);
    const qreal cellWidth = width / 3;
    const std::array<std::pair<qint64, QString>, 3> cells { {
        { summary.inHistory, L10n::text({ .en = u"History", .zh = u"歷史" }) },
        { summary.pinned, L10n::text({ .en = u"Pinned", .zh = u"釘選" }) },
        { summary.categorized, L10n::text({ .en = u"Categorized", .zh = u"已分類" }) },
    } };
    qreal cellsBottom = y;
    // The three cells share their top and fonts, so each call returns the same bottom and keeping
    // the last one is enough.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cellsBottom = statCell(cells[i].first, cells[i].second, i,
                               QRectF(padding + cellWidth * qreal(i), y, cellWidth, 0), style);
    }
    y = divider(cellsBottom);
    y = typeSection(summary, style, y);
    // The divider is added only together with the section it introduces, so without applications
    // the view does not end in a line.
    if (!summary.topApps.isEmpty())
        y = appsSection(summary, style, divider(y));
    // Font heights are fractional; rounding up keeps the last row from losing part of a pixel.
    m_layout.size = QSize(contentWidth, int(std::ceil(y + padding)));
    setFixedSize(m_layout.size);
}

qreal StatsView::header(const StatsSummary &summary, const Style &style, qreal top)
{
    // Today's figure on the left, the week chart on the right, their bottoms aligned.
    const qreal leftHeight
        = lineHeight(style.todayFont) + 2 + lineHeight(style.captionFont);
    // The taller side decides the bottom, and both are placed upwards from it. The chart's height
    // must therefore be known before weekChart() lays it out.
    const qreal bottom = top + std::max(leftHeight, weekChartHeight(summary, style));
    m_layout.todayCount = textAt(QPointF(padding, bottom - leftHeight),
                                 number(summary.todayCount), style.todayFont, style.gold);
    m_layout.todayCaption
        = textAt(QPointF(padding, m_layout.todayCount.rect.bottom() + 2),
                 L10n::text({ .en = u"Copies Today", .zh = u"今日複製" }), style.captionFont,
                 style.secondary);
    weekChart(summary, style, contentWidth - padding, bottom);
    return bottom;
}

// Stacks the same parts as weekChart(): count, gap, bar, gap, weekday. The two must change
// together, or the chart would rise above the header's top or leave space under it. Only the bar
// differs between days, so the fullest day decides.
qreal StatsView::weekChartHeight(const StatsSummary &summary, const Style &style)
{
    const qint64 fullest = fullestDay(summary);
    qreal height = 0;
    for (const StatsSummary::Day &day : summary.last7Days) {
        height = std::max(height, lineHeight(style.chartCountFont) + columnInnerSpacing
                              + barHeight(day, fullest) + columnInnerSpacing
                              + lineHeight(style.weekdayFont));
    }
    return height;
}

// Works in two passes because the chart is aligned to the right: the column widths have to be
// summed before the first column's left edge is known.
void StatsView::weekChart(const StatsSummary &summary, const Style &style, qreal right,
                          qreal bottom)
{
    const qint64 fullest = fullestDay(summary);
    // The layout has a fixed number of columns. Further days are dropped, and with fewer the
    // remaining columns keep their default, empty values.
    const qsizetype days = std::min<qsizetype>(summary.last7Days.size(), StatsSummary::dayCount);
    std::array<qreal, StatsSummary::dayCount> columnWidths {};
    qreal chartWidth = columnSpacing * qreal(days - 1);
    for (qsizetype i = 0; i < days; ++i) {
        const StatsSummary::Day &day = summary.last7Days[i];
        // The widest of bar, count and weekday sets the column, so a long count pushes its
        // neighbours away instead of running into them.
        columnWidths[std::size_t(i)]
            = std::max({ barWidth, textWidth(style.chartCountFont, dayCountText(day)),
                         textWidth(style.weekdayFont, day.weekday) });
        chartWidth += columnWidths[std::size_t(i)];
    }
    qreal x = right - chartWidth;
    for (qsizetype i = 0; i < days; ++i) {
        const StatsSummary::Day &day = summary.last7Days[i];
        const DynamicColor textColor = day.isToday ? style.gold : style.tertiary;
        const qreal columnWidth = columnWidths[std::size_t(i)];
        const qreal height = barHeight(day, fullest);
        Column &column = m_layout.week[std::size_t(i)];
        // Each column is built upwards from the common bottom: the weekdays form one line, and
        // each count sits just above its own bar, however tall that is.
        const qreal weekdayTop = bottom - lineHeight(style.weekdayFont);
        column.weekday = { .rect = QRectF(x, weekdayTop, columnWidth,
                                          lineHeight(style.weekdayFont)),
                           .text = day.weekday,
                           .font = style.weekdayFont,
                           .color = textColor,
                           .alignment = Qt::AlignCenter };
        // Centres the bar when a text is wider: a column of 20 leaves 3 on either side of the
        // 14-wide bar.
        column.bar = QRectF(x + (columnWidth - barWidth) / 2,
                            weekdayTop - columnInnerSpacing - height, barWidth, height);
        column.barColor = day.isToday ? style.gold : withOpacity(style.secondary, 0.35f);
        const qreal countHeight = lineHeight(style.chartCountFont);
        column.count = { .rect = QRectF(x, column.bar.top() - columnInnerSpacing - countHeight,
                                        columnWidth, countHeight),
                         .text = dayCountText(day),
                         .font = style.chartCountFont,
                         .color = textColor,
                         .alignment = Qt::AlignCenter };
        x += columnWidth + columnSpacing;
    }
}

// Centres a value over its caption in slot `index`, which must be below 3. Only the left, top and
// width of `column` are used; its height may be zero, since the fonts decide how far down the cell
// goes.
qreal StatsView::statCell(qint64 value, const QString &label, std::size_t index,
                          const QRectF &column, const Style &style)
{
    const qreal valueHeight = lineHeight(style.cellValueFont);
    m_layout.cellValues[index] = { .rect = QRectF(column.left(), column.top(), column.width(),
                                                  valueHeight),
                                   .text = number(value),
                                   .font = style.cellValueFont,
                                   .color = style.primary,
                                   .alignment = Qt::AlignCenter };
    const qreal captionTop = column.top() + valueHeight + 2;
    m_layout.cellCaptions[index] = { .rect = QRectF(column.left(), captionTop, column.width(),
                                                    lineHeight(style.cellCaptionFont)),
                                     .text = label,
                                     .font = style.cellCaptionFont,
                                     .color = style.secondary,
                                     .alignment = Qt::AlignCenter };
    return m_layout.cellCaptions[index].rect.bottom();
}

qreal StatsView::typeSection(const StatsSummary &summary, const Style &style, qreal top)
{
    m_layout.typeHeading = textAt(QPointF(padding, top),
                                  L10n::text({ .en = u"By Type", .zh = u"類型分布" }),
                                  style.headingFont, style.secondary);
    const qreal barTop = m_layout.typeHeading.rect.bottom() + groupSpacing;
    // Has to run before the check below, as it fills both the bar's rectangle and the segments.
    typeBar(summary, QRectF(padding, barTop, contentWidth - 2 * padding, typeBarHeight));
    // With nothing counted there is no legend, and the section ends at the empty bar.
    if (m_layout.segments.isEmpty())
        return m_layout.typeBar.bottom();
    return typeLegend(summary, style, m_layout.typeBar.bottom() + groupSpacing);
}

void StatsView::typeBar(const StatsSummary &summary, const QRectF &bar)
{
    m_layout.typeBar = bar;
    const QList<qreal> widths = segmentWidths(summary.typeCounts, bar.width());
    qreal x = bar.left();
    // Advances only for types that get a segment, so it indexes `widths`, while the loop runs over
    // the full list. The test for a count below 1 must match the one in segmentWidths(), or the
    // index would drift.
    qsizetype next = 0;
    for (const StatsSummary::TypeCount &entry : summary.typeCounts) {
        if (entry.count < 1)
            continue;
        // The last segment ends on the bar's edge, whatever the rounding of the others.
        const bool last = next == widths.size() - 1;
        const qreal right = last ? bar.right() : x + widths[next];
        m_layout.segments.append({ .type = entry.type,
                                   .rect = QRectF(QPointF(x, bar.top()),
                                                  QPointF(right, bar.bottom())),
                                   .color = typeColor(entry.type) });
        x = right + segmentGap;
        ++next;
    }
}

qreal StatsView::typeLegend(const StatsSummary &summary, const Style &style, qreal top)
{
    // The entries run in a row like the bar above them and wrap onto another row where the next
    // would pass the section's edge: five types with four-digit counts are wider than 292 points
    // in English and in Chinese, and a clipped count says nothing.
    const qreal rowHeight = std::max(legendDot, lineHeight(style.legendFont));
    const qreal right = contentWidth - padding;
    qreal x = padding;
    qreal rowTop = top;
    for (const StatsSummary::TypeCount &entry : summary.typeCounts) {
        if (entry.count < 1)
            continue;
        const QString text = label(entry.type) + u' ' + number(entry.count);
        const qreal width = legendDot + legendInnerSpacing + textWidth(style.legendFont, text);
        // An entry that starts a row is never wrapped, even if it is wider than the row; otherwise
        // an empty row would appear above it. The right edge is 340 - 24 = 316, so an entry 80
        // wide at x = 240 would reach 320 and moves to x = 24 on the next row.
        if (x > padding && x + width > right) {
            x = padding;
            rowTop += rowHeight + groupSpacing;
        }
        LegendEntry legend;
        legend.type = entry.type;
        legend.dot = QRectF(x, rowTop + (rowHeight - legendDot) / 2, legendDot, legendDot);
        legend.label = textAt(QPointF(legend.dot.right() + legendInnerSpacing, rowTop), text,
                              style.legendFont, style.secondary);
        // Gives the label the full row height, the same height the dot is centred in.
        legend.label.rect.setHeight(rowHeight);
        // The gap is added in advance, so the wrap test for the next entry already starts from its
        // true left edge.
        x = legend.label.rect.right() + legendSpacing;
        m_layout.legend.append(legend);
    }
    return rowTop + rowHeight;
}

qreal StatsView::appsSection(const StatsSummary &summary, const Style &style, qreal top)
{
    const qreal width = contentWidth - 2 * padding;
    m_layout.appsHeading = textAt(
        QPointF(padding, top), L10n::text({ .en = u"Top Source Apps", .zh = u"Top 來源 App" }),
        style.headingFont, style.secondary);
    qreal y = m_layout.appsHeading->rect.bottom() + groupSpacing;
    // Whichever is taller, icon or text, sets the row; the icon is centred in it, and both texts
    // span it.
    const qreal rowHeight = std::max(appIconSize, lineHeight(style.appNameFont));
    for (qsizetype i = 0; i < summary.topApps.size(); ++i) {
        const StatsSummary::App &app = summary.topApps[i];
        AppRow row;
        row.icon = QRectF(padding, y + (rowHeight - appIconSize) / 2, appIconSize, appIconSize);
        // Looked up once, during layout; painting never calls the lookup.
        row.appIcon = appIcon(app.bundleID);
        const QString count = number(app.count);
        // The count is measured first because it is never cut; the name gets what is left.
        const qreal countWidth = textWidth(style.appCountFont, count);
        row.count = { .rect = QRectF(padding + width - countWidth, y, countWidth, rowHeight),
                      .text = count,
                      .font = style.appCountFont,
                      .color = style.secondary };
        // The icon, the name, a spacer of at least one gap and the count, 8 apart. The name
        // comes from outside: plain text on one line, cut at its end.
        const qreal nameLeft = row.icon.right() + rowSpacing;
        // With a count 20 wide, the count starts at 24 + 292 - 20 = 296 and the name at 24 + 18 +
        // 8 = 50, which leaves 296 - 16 - 50 = 230 for the name. A very wide count leaves zero,
        // not a negative room.
        const qreal nameRoom
            = std::max<qreal>(0, row.count.rect.left() - rowSpacing - rowSpacing - nameLeft);
        const QString name = QFontMetricsF(style.appNameFont)
                                 .elidedText(OutsideText::singleLine(app.name), Qt::ElideRight,
                                             nameRoom);
        row.name = { .rect = QRectF(nameLeft, y, textWidth(style.appNameFont, name), rowHeight),
                     .text = name,
                     .font = style.appNameFont,
                     .color = style.primary };
        m_layout.apps.append(row);
        // The gap goes only between rows, so the returned y is the bottom of the last one and the
        // view's padding follows directly.
        y += rowHeight + (i + 1 < summary.topApps.size() ? groupSpacing : 0);
    }
    return y;
}

// An empty lookup is allowed and means no icons; calling an empty std::function would throw.
std::optional<QIcon> StatsView::appIcon(const std::optional<QString> &bundleID) const
{
    return m_icons ? m_icons(bundleID) : std::nullopt;
}

// Draws m_layout in the order it was built and measures no text, so what layout() reports is where
// things appear. The appearance is read once per paint, for the stored texts and bar colours.
void StatsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = DynamicColors::appearanceOf(*this);
    const Layout &l = m_layout;
    const auto drawText = [&](const Text &text) { text.paint(painter, appearance); };

    drawText(l.todayCount);
    drawText(l.todayCaption);
    painter.setPen(Qt::NoPen);
    for (const Column &column : l.week) {
        painter.setBrush(column.barColor.resolved(appearance));
        // Repeated for each column, since the texts of the previous one may leave a pen that would
        // outline this bar.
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
        // The segments are plain rectangles; the clip rounds the outer ends of the whole bar while
        // the inner edges stay straight. It must be undone by restore(), or everything drawn
        // afterwards would be cut to the bar.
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
        // The same function that coloured the segments, so a dot matches its part of the bar.
        painter.setBrush(typeColor(entry.type));
        painter.drawEllipse(entry.dot);
        drawText(entry.label);
    }

    if (l.appsHeading)
        drawText(*l.appsHeading);
    const qreal dpr = devicePixelRatioF();
    for (const AppRow &row : l.apps) {
        if (row.appIcon) {
            // QIcon paints into whole pixels only, so the row's fractional rectangle is rounded.
            row.appIcon->paint(&painter, row.icon.toRect());
        } else {
            const QPixmap symbol = Symbols::pixmap(
                u"app.dashed", missingIconSymbolSize,
                DynamicColors::resolved(DynamicColors::tertiaryText(), *this), dpr);
            const QSizeF size(missingIconSymbolSize, missingIconSymbolSize);
            // The 13-pixel symbol is centred in the 18-pixel icon square, 2.5 from each edge. The
            // target is in logical pixels but the pixmap's own rectangle is in device pixels, so
            // the whole pixmap is mapped onto it and stays sharp on a scaled screen.
            painter.drawPixmap(QRectF(row.icon.center() - QPointF(size.width(), size.height()) / 2,
                                      size),
                               symbol, QRectF(symbol.rect()));
        }
        drawText(row.name);
        drawText(row.count);
    }
}

} // namespace mopsel
