// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

namespace mopsel {

// The short age of an item on its card ("now", "5m", "3h", "1d", "2d", then a date such as
// "6/12" or "2024/12/30"), in the interface language. Cards repaint it on the panel's clock
// tick; no loader reacts to the tick. GUI thread only (the date formatters are cached without a
// lock).
namespace RelativeTimeText {

// The text for an item from `date` seen at `now`. Under a minute, including dates in the future,
// is "now". From seven days on, the date is written "M/d" within the calendar year of `now` (in
// the local time zone) and "yyyy/M/d" across years.
QString shortText(const QDateTime &date, const QDateTime &now);

namespace detail {
// How many times the date formatters were built; they are built again only when the interface
// language changes. For tests.
int formatterBuilds();
} // namespace detail

} // namespace RelativeTimeText
} // namespace mopsel
