// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemType.h"

namespace mopsel {

// The usage figures of a list of items at one moment, for the statistics window: today's copies,
// the last seven calendar days, the totals and flags, the count of each type and the source
// applications with the most items. A plain value; computing it reads nothing but its arguments.
struct StatsSummary
{
    struct Day
    {
        // The locale's narrow weekday name ("M", "一").
        QString weekday;
        qint64 count = 0;
        bool isToday = false;
    };
    struct TypeCount
    {
        ItemType type = ItemType::text;
        qint64 count = 0;
    };
    struct App
    {
        QString name;
        std::optional<QString> bundleID;
        qint64 count = 0;
    };

    static constexpr int dayCount = 7;
    static constexpr int topAppLimit = 5;

    qint64 todayCount = 0;
    // Always seven entries, the oldest day first and today last.
    QList<Day> last7Days;
    qint64 total = 0;
    qint64 inHistory = 0;
    qint64 pinned = 0;
    qint64 categorized = 0;
    // Always five entries, one per type in declaration order, empty types with 0.
    QList<TypeCount> typeCounts;
    // At most five, the largest count first; among equal counts the application met first in
    // the list (with the list newest first: the one copied from most recently).
    QList<App> topApps;

    // Days begin at the zone's start of day (a day of 23 or 25 hours is still one day); the
    // locale names the weekdays. One pass over the items.
    static StatsSummary compute(const QList<ClipboardItem> &items, const QTimeZone &zone,
                                const QLocale &locale, const QDateTime &now);
};

} // namespace mopsel
