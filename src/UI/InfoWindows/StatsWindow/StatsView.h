// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "Core/Model/DynamicColor.h"
#include "Core/Stats/StatsSummary.h"
#include "UI/Shared/PaintedText.h"

namespace mopsel {

// The statistics window's content, painted from one summary: today's count beside the week
// chart, the three cells (history, pinned, categorised), the type bar with its legend and, when
// there are any, the top source applications with their icons. Everything is laid out once, when
// the view is made, in the interface language of that moment; nothing is observed afterwards.
// GUI thread only.
class StatsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatsView)

public:
    // The icon of an application by its identifier; nothing when it has none.
    using IconLookup = std::function<std::optional<QIcon>(const std::optional<QString> &)>;

    static constexpr int contentWidth = 340;
    static constexpr int padding = 24;
    static constexpr qreal fullestBarHeight = 34;
    static constexpr qreal minimumBarHeight = 3;
    static constexpr qreal typeBarHeight = 10;
    static constexpr qreal minimumSegmentWidth = 3;
    static constexpr qreal segmentGap = 1;
    static constexpr qreal appIconSize = 18;

    // Where everything lies, in the view's logical pixels.
    using Text = PaintedText;
    struct Column
    {
        Text count; // one space for an empty day
        QRectF bar;
        DynamicColor barColor;
        Text weekday;
    };
    struct Segment
    {
        ItemType type = ItemType::text;
        QRectF rect;
        QColor color;
    };
    struct LegendEntry
    {
        ItemType type = ItemType::text;
        QRectF dot;
        Text label;
    };
    struct AppRow
    {
        QRectF icon;
        // The symbol stands in when the application has no icon.
        std::optional<QIcon> appIcon;
        Text name; // elided to its width
        Text count;
    };
    struct Layout
    {
        QSize size;
        Text todayCount;
        Text todayCaption;
        std::array<Column, StatsSummary::dayCount> week;
        QList<QRectF> dividers;
        std::array<Text, 3> cellValues;
        std::array<Text, 3> cellCaptions;
        Text typeHeading;
        QRectF typeBar;
        QList<Segment> segments;
        QList<LegendEntry> legend;
        std::optional<Text> appsHeading;
        QList<AppRow> apps;
    };

    StatsView(const StatsSummary &summary, const IconLookup &icons, QWidget *parent = nullptr);

    const Layout &layout() const { return m_layout; }
    QSize sizeHint() const override { return m_layout.size; }

    // The colour of a type: its entry of the category palette.
    static QColor typeColor(ItemType type);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The widths of the type bar's segments for a bar `width` wide: one per type with items, in
    // the summary's order. Each keeps 3 pixels and the 1-pixel gaps are set aside before the
    // rest is shared by count, so the segments and gaps fill the bar exactly and every type the
    // legend lists stays visible.
    static QList<qreal> segmentWidths(const QList<StatsSummary::TypeCount> &counts, qreal width);

    struct Style;

    // Each lays out its part from `top` (or up to `bottom`) and answers where the part ends.
    qreal header(const StatsSummary &summary, const Style &style, qreal top);
    static qreal weekChartHeight(const StatsSummary &summary, const Style &style);
    void weekChart(const StatsSummary &summary, const Style &style, qreal right, qreal bottom);
    qreal statCell(qint64 value, const QString &label, std::size_t index, const QRectF &column,
                   const Style &style);
    qreal typeSection(const StatsSummary &summary, const Style &style, qreal top);
    void typeBar(const StatsSummary &summary, const QRectF &bar);
    qreal typeLegend(const StatsSummary &summary, const Style &style, qreal top);
    qreal appsSection(const StatsSummary &summary, const Style &style, qreal top);
    std::optional<QIcon> appIcon(const std::optional<QString> &bundleID) const;

    IconLookup m_icons;
    Layout m_layout;
};

} // namespace mopsel
