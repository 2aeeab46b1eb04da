// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include "Core/Localization/L10n.h"

namespace mopsel::DateFormat {

// A moment in the local time zone in ICU's medium date and short time of a locale ("en_US":
// "Jan 5, 2025, 3:07 PM"; "zh_TW": "2025年1月5日 下午3:07"). Empty when ICU refuses.
QString mediumDateShortTime(const QDateTime &moment, const char *icuLocale);

// A moment in the local time zone as ICU's best pattern of a locale for an abbreviated month, the
// day, the hour in the locale's clock and the minute, without year or seconds ("en_US":
// "Jan 5, 3:07 PM"; "zh_TW": "1月5日 下午3:07"). Empty when ICU refuses.
QString monthDayTime(const QDateTime &moment, const char *icuLocale);

// The locale of dates for an interface language: "en_US" for English, "zh_TW" for both Chinese
// languages (dates are never converted to Simplified characters).
const char *icuLocale(L10n::Language language);

} // namespace mopsel::DateFormat
