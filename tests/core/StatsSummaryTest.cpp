// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "Core/Stats/StatsSummary.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Stands above the other constants because objects in one file are initialised in order, and
// wednesdayNoon further down already needs it through the default argument of at().
const QTimeZone berlin("Europe/Berlin");

QDateTime at(int year, int month, int day, int hour, int minute, const QTimeZone &zone = berlin)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}

// Creation times are seconds with a fraction. Dividing by 1000.0 keeps the milliseconds, which the
// boundary cases depend on.
ClipboardItem itemAtMs(qint64 msecs, ItemType type = ItemType::text)
{
    ClipboardItem item;
    item.type = type;
    item.createdAt = double(msecs) / 1000.0;
    return item;
}

ClipboardItem itemAt(const QDateTime &time)
{
    return itemAtMs(time.toMSecsSinceEpoch());
}

// The creation time keeps its default, so these items serve the application tally only. Passing
// nullopt and an empty text are different inputs here.
ClipboardItem fromApp(std::optional<QString> bundleID, std::optional<QString> name)
{
    ClipboardItem item;
    item.setAppBundleID(std::move(bundleID));
    item.setAppName(std::move(name));
    return item;
}

// Collects the labels in the order of the summary, oldest day first and today last.
QStringList weekdays(const StatsSummary &summary)
{
    QStringList letters;
    for (const StatsSummary::Day &day : summary.last7Days)
        letters.append(day.weekday);
    return letters;
}

QList<qint64> dayCounts(const StatsSummary &summary)
{
    QList<qint64> counts;
    for (const StatsSummary::Day &day : summary.last7Days)
        counts.append(day.count);
    return counts;
}

// Wednesday 15 May 2024, noon in Berlin.
const QDateTime wednesdayNoon = at(2024, 5, 15, 12, 0);

TEST(StatsSummaryCompute, EmptyListGivesSevenLabelledDaysFiveTypesAndNoApplications)
{
    // The reference day is a Wednesday, so the seven labels run from Thursday to Wednesday. The
    // letters must come from the locale passed in, not from the system's.
    const struct
    {
        const char *name;
        QLocale locale;
        QStringList letters;
    } cases[] = {
        { "en_US", QLocale(u"en_US"_s), { u"T"_s, u"F"_s, u"S"_s, u"S"_s, u"M"_s, u"T"_s, u"W"_s } },
        { "zh_TW", QLocale(u"zh_TW"_s), { u"四"_s, u"五"_s, u"六"_s, u"日"_s, u"一"_s, u"二"_s, u"三"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StatsSummary summary = StatsSummary::compute({}, berlin, c.locale, wednesdayNoon);
        EXPECT_EQ(weekdays(summary), c.letters);
        // Stops on a wrong size, since the loop below indexes the list.
        ASSERT_EQ(summary.last7Days.size(), 7);
        for (qsizetype i = 0; i < 7; ++i) {
            EXPECT_EQ(summary.last7Days[i].count, 0);
            EXPECT_EQ(summary.last7Days[i].isToday, i == 6);
        }
        EXPECT_EQ(summary.todayCount, 0);
        EXPECT_EQ(summary.total, 0);
        EXPECT_EQ(summary.inHistory + summary.pinned + summary.categorized, 0);
        ASSERT_EQ(summary.typeCounts.size(), 5);
        for (qsizetype i = 0; i < 5; ++i) {
            // The types appear in the fixed order of allItemTypes even with a count of zero, so a
            // display can rely on five stable rows.
            EXPECT_EQ(summary.typeCounts[i].type, allItemTypes[std::size_t(i)]);
            EXPECT_EQ(summary.typeCounts[i].count, 0);
        }
        EXPECT_TRUE(summary.topApps.isEmpty());
    }
}

TEST(StatsSummaryCompute, DayBoundariesBelongToTheDayThatBeginsThere)
{
    const qint64 today = at(2024, 5, 15, 0, 0).toMSecsSinceEpoch();
    const qint64 tomorrow = at(2024, 5, 16, 0, 0).toMSecsSinceEpoch();
    const qint64 sixDaysAgo = at(2024, 5, 9, 0, 0).toMSecsSinceEpoch();
    // The week covers 9 May 00:00 up to, but not including, 16 May 00:00, and each midnight
    // belongs to the day it opens. One millisecond before today lands in index 5, yesterday. Times
    // from tomorrow on are dropped from the days rather than added to today.
    const struct
    {
        const char *name;
        qint64 msecs;
        qint64 todayCount;
        QList<qint64> days;
    } cases[] = {
        { "start of today", today, 1, { 0, 0, 0, 0, 0, 0, 1 } },
        { "1 ms before tomorrow", tomorrow - 1, 1, { 0, 0, 0, 0, 0, 0, 1 } },
        { "1 ms before today", today - 1, 0, { 0, 0, 0, 0, 0, 1, 0 } },
        { "start of tomorrow", tomorrow, 0, { 0, 0, 0, 0, 0, 0, 0 } },
        { "a day later (clock set back)", tomorrow + 86'400'000, 0, { 0, 0, 0, 0, 0, 0, 0 } },
        { "start of six days ago", sixDaysAgo, 0, { 1, 0, 0, 0, 0, 0, 0 } },
        { "a second before six days ago", sixDaysAgo - 1000, 0, { 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardItem item = itemAtMs(c.msecs, ItemType::url);
        item.pinned = true;
        item.setAppBundleID(u"org.example.App"_s);
        item.setAppName(u"App"_s);
        const StatsSummary summary
            = StatsSummary::compute({ item }, berlin, QLocale(u"en_US"_s), wednesdayNoon);
        EXPECT_EQ(summary.todayCount, c.todayCount);
        EXPECT_EQ(dayCounts(summary), c.days);
        // Today's count and the last bar are two views of one number and must not drift apart.
        EXPECT_EQ(summary.todayCount, summary.last7Days.last().count);
        // Outside the week or not, the item counts everywhere else.
        EXPECT_EQ(summary.total, 1);
        EXPECT_EQ(summary.pinned, 1);
        // The item never sets this flag, so it also shows that new items are in the history by
        // default.
        EXPECT_EQ(summary.inHistory, 1);
        // Index 3 is the url type, which the item was given above.
        EXPECT_EQ(summary.typeCounts[3].count, 1);
        ASSERT_EQ(summary.topApps.size(), 1);
        EXPECT_EQ(summary.topApps[0].count, 1);
    }
}

// A naive "now minus k × 24 hours" puts the items just after midnight or just before the next
// one into the wrong day when a day has 23 or 25 hours, or starts after a skipped midnight.
TEST(StatsSummaryCompute, DaysAreCalendarDaysAcrossTimeChanges)
{
    const QTimeZone saoPaulo("America/Sao_Paulo");
    // Without time zone data on the machine the zones would be invalid and the day limits
    // meaningless, so the test stops here.
    ASSERT_TRUE(berlin.isValid());
    ASSERT_TRUE(saoPaulo.isValid());
    // Each "today" lies two days after the clock change, which puts the unusual day at index 4 of
    // the week, with ordinary days on both sides.
    const struct
    {
        const char *name;
        QTimeZone zone;
        QDate today;
    } cases[] = {
        { "Berlin, 31 March 2024 (23 hours)", berlin, QDate(2024, 4, 2) },
        { "Berlin, 27 October 2024 (25 hours)", berlin, QDate(2024, 10, 29) },
        { "Sao Paulo, 4 November 2018 (midnight skipped)", saoPaulo, QDate(2018, 11, 6) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ClipboardItem> items;
        // Covers nine days: the seven of the week, the day before it and tomorrow. The two outer
        // days must not be counted.
        for (int k = -7; k <= 1; ++k) {
            const QDate date = c.today.addDays(k);
            // The first moment of the day, just after it, midday and its last minute.
            const QDateTime start = date.startOfDay(c.zone);
            items.append(itemAt(start));
            items.append(itemAt(start.addSecs(30 * 60)));
            items.append(itemAt(QDateTime(date, QTime(12, 0), c.zone)));
            items.append(itemAt(QDateTime(date, QTime(23, 59, 59), c.zone)));
        }
        const QDateTime now = QDateTime(c.today, QTime(15, 0), c.zone);
        const StatsSummary summary
            = StatsSummary::compute(items, c.zone, QLocale(u"en_US"_s), now);
        // Four items in each day, whatever its length. An item put into a neighbouring day would
        // show as a 3 beside a 5.
        EXPECT_EQ(dayCounts(summary), (QList<qint64> { 4, 4, 4, 4, 4, 4, 4 }));
        EXPECT_EQ(summary.todayCount, 4);
        // The total ignores the week: nine days of four items make 36.
        EXPECT_EQ(summary.total, 36);
        // Seven consecutive weekdays ending with today's.
        EXPECT_EQ(summary.last7Days.last().weekday,
                  QLocale(u"en_US"_s).dayName(c.today.dayOfWeek(), QLocale::NarrowFormat));
    }
}

TEST(StatsSummaryCompute, ApplicationTally)
{
    // Writes an entry as name/id/count. An absent id becomes "-" and an empty one leaves nothing
    // between the slashes, so "A/-/1" and "A//1" stay distinguishable.
    const auto names = [](const StatsSummary &summary) {
        QStringList list;
        for (const StatsSummary::App &app : summary.topApps)
            list.append(app.name + u'/' + app.bundleID.value_or(u"-"_s) + u'/'
                        + QString::number(app.count));
        return list;
    };
    const auto repeated = [](ClipboardItem item, int times) {
        return QList<ClipboardItem>(times, item);
    };
    // The key of an entry is the id if there is one, even an empty one, and otherwise the name.
    // That is why an id "kate" and a bare name "kate" add up to 2, under the name met first. Items
    // without a usable name are skipped before that. The entries are sorted by count, cut to five,
    // and ties keep the order of first appearance.
    const struct
    {
        const char *name;
        QList<ClipboardItem> items;
        QStringList expected;
    } cases[] = {
        { "one id under two names keeps the first name",
          { fromApp(u"org.gnome.TextEditor"_s, u"Text Editor"_s),
            fromApp(u"org.gnome.TextEditor"_s, u"gedit"_s) },
          { u"Text Editor/org.gnome.TextEditor/2"_s } },
        { "no id, same name: one entry without an id",
          { fromApp(std::nullopt, u"xterm"_s), fromApp(std::nullopt, u"xterm"_s) },
          { u"xterm/-/2"_s } },
        { "an absent or empty name is left out even with an id",
          { fromApp(u"firefox"_s, std::nullopt), fromApp(u"firefox"_s, u""_s) },
          {} },
        { "an empty id is a key of its own",
          { fromApp(u""_s, u"A"_s), fromApp(u""_s, u"B"_s), fromApp(std::nullopt, u"A"_s) },
          { u"A//2"_s, u"A/-/1"_s } },
        { "ids and names share one key space",
          { fromApp(u"kate"_s, u"Kate"_s), fromApp(std::nullopt, u"kate"_s) },
          { u"Kate/kate/2"_s } },
        { "seven applications give the five largest",
          repeated(fromApp(u"a"_s, u"A"_s), 1) + repeated(fromApp(u"b"_s, u"B"_s), 7)
              + repeated(fromApp(u"c"_s, u"C"_s), 3) + repeated(fromApp(u"d"_s, u"D"_s), 6)
              + repeated(fromApp(u"e"_s, u"E"_s), 2) + repeated(fromApp(u"f"_s, u"F"_s), 5)
              + repeated(fromApp(u"g"_s, u"G"_s), 4),
          { u"B/b/7"_s, u"D/d/6"_s, u"F/f/5"_s, u"G/g/4"_s, u"C/c/3"_s } },
        { "a tie goes to the application met first",
          { fromApp(u"x"_s, u"X"_s), fromApp(u"y"_s, u"Y"_s), fromApp(u"z"_s, u"Z"_s),
            fromApp(u"z"_s, u"Z"_s), fromApp(u"y"_s, u"Y"_s), fromApp(u"x"_s, u"X"_s) },
          { u"X/x/2"_s, u"Y/y/2"_s, u"Z/z/2"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(StatsSummary::compute(c.items, berlin, QLocale(u"en_US"_s),
                                              wednesdayNoon)),
                  c.expected);
    }
}

TEST(StatsSummaryCompute, FlagsAndTypesAreCountedIndependently)
{
    // Pinned, filed and, by default, in the history: one item may count in all three figures, so
    // they need not add up to the total.
    ClipboardItem everything = itemAt(wednesdayNoon);
    everything.pinned = true;
    everything.categoryID = CategoryId { 3 };
    ClipboardItem nothing = itemAt(wednesdayNoon);
    nothing.type = ItemType::image;
    nothing.inHistory = false;
    // Copied after the history flag was cleared, so this item is outside the history too and
    // differs in type and category.
    ClipboardItem filedOnly = nothing;
    filedOnly.type = ItemType::file;
    filedOnly.categoryID = CategoryId { 4 };
    const StatsSummary summary = StatsSummary::compute({ everything, nothing, filedOnly }, berlin,
                                                       QLocale(u"en_US"_s), wednesdayNoon);
    EXPECT_EQ(summary.total, 3);
    EXPECT_EQ(summary.inHistory, 1);
    EXPECT_EQ(summary.pinned, 1);
    EXPECT_EQ(summary.categorized, 2);
    QList<qint64> types;
    for (const StatsSummary::TypeCount &entry : summary.typeCounts)
        types.append(entry.count);
    // The order is that of allItemTypes: the text, image and file items fall on indexes 0, 2 and
    // 4.
    EXPECT_EQ(types, (QList<qint64> { 1, 0, 1, 0, 1 }));
    // Leaving the history does not take an item out of the daily counts.
    EXPECT_EQ(summary.todayCount, 3);
}

} // namespace
} // namespace mopsel
