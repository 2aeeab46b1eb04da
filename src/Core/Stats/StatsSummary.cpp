// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Stats/StatsSummary.h"

#include <algorithm>
#include <array>

#include <QHash>

namespace mopsel {

namespace {

// The start of the day `offset` days from `today`, in milliseconds since 1970. A date whose
// midnight the zone skips starts at its first existing moment; an invalid result falls back to
// the start of today, as a calendar that cannot answer would.
qint64 dayStart(const QDate &today, int offset, const QTimeZone &zone, qint64 startOfToday)
{
    const QDateTime start = today.addDays(offset).startOfDay(zone);
    return start.isValid() ? start.toMSecsSinceEpoch() : startOfToday;
}

} // namespace

StatsSummary StatsSummary::compute(const QList<ClipboardItem> &items, const QTimeZone &zone,
                                   const QLocale &locale, const QDateTime &now)
{
    const QDate today = now.toTimeZone(zone).date();
    const QDateTime todayStart = today.startOfDay(zone);
    const qint64 startOfToday
        = todayStart.isValid() ? todayStart.toMSecsSinceEpoch() : now.toMSecsSinceEpoch();
    const qint64 startOfTomorrow = dayStart(today, 1, zone, startOfToday);
    // starts[k] is the start of the day of bucket k: six days ago first, today last.
    std::array<qint64, dayCount> starts {};
    for (int k = 0; k < dayCount; ++k)
        starts[k] = dayStart(today, k - (dayCount - 1), zone, startOfToday);

    StatsSummary summary;
    std::array<qint64, dayCount> buckets {};
    std::array<qint64, allItemTypes.size()> typeTally {};
    QHash<QString, qsizetype> appIndex;
    for (const ClipboardItem &item : items) {
        const double t = item.createdAt * 1000.0;
        if (t < double(startOfTomorrow)) {
            if (t >= double(startOfToday))
                ++summary.todayCount;
            for (int k = dayCount - 1; k >= 0; --k) {
                if (t >= double(starts[k])) {
                    ++buckets[k];
                    break;
                }
            }
        }
        summary.inHistory += item.inHistory ? 1 : 0;
        summary.pinned += item.pinned ? 1 : 0;
        summary.categorized += item.categoryID ? 1 : 0;
        ++typeTally[std::size_t(item.type)];

        if (!item.appName() || item.appName()->isEmpty())
            continue;
        const QString &key = item.appBundleID() ? *item.appBundleID() : *item.appName();
        const auto found = appIndex.constFind(key);
        if (found != appIndex.constEnd()) {
            ++summary.topApps[*found].count;
        } else {
            appIndex.insert(key, summary.topApps.size());
            summary.topApps.append({ .name = *item.appName(), .bundleID = item.appBundleID(),
                                     .count = 1 });
        }
    }

    summary.last7Days.reserve(dayCount);
    for (int k = 0; k < dayCount; ++k) {
        const QDate date = today.addDays(k - (dayCount - 1));
        // Qt numbers the weekdays from Monday (1) to Sunday (7).
        summary.last7Days.append({ .weekday = locale.dayName(date.dayOfWeek(),
                                                             QLocale::NarrowFormat),
                                   .count = buckets[k],
                                   .isToday = k == dayCount - 1 });
    }
    summary.total = items.size();
    summary.typeCounts.reserve(qsizetype(allItemTypes.size()));
    for (const ItemType type : allItemTypes)
        summary.typeCounts.append({ .type = type, .count = typeTally[std::size_t(type)] });
    // The entries are in order of first appearance, so a stable sort leaves ties in that order.
    std::stable_sort(summary.topApps.begin(), summary.topApps.end(),
                     [](const App &a, const App &b) { return a.count > b.count; });
    if (summary.topApps.size() > topAppLimit)
        summary.topApps.resize(topAppLimit);
    return summary;
}

} // namespace mopsel
