// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/RelativeTimeText.h"

#include <optional>

#include <QLocale>

#include "Core/Localization/L10n.h"

namespace mopsel::RelativeTimeText {

namespace {

// The locale and patterns are stored with the language they were built for, so one comparison
// shows whether they are out of date.
struct DateFormatters
{
    L10n::Language language;
    QLocale locale;
    QString sameYear;
    QString otherYear;
};

std::optional<DateFormatters> s_formatters;
int s_formatterBuilds = 0;

// The reference points into s_formatters, and a call after a language change replaces what it
// refers to. Use it at once, as formattedDate() does, and do not keep it.
const DateFormatters &formatters()
{
    const L10n::Language language = L10n::language();
    if (!s_formatters || s_formatters->language != language) {
        ++s_formatterBuilds;
        const QLocale locale = language == L10n::Language::en
            ? QLocale(QLocale::English, QLocale::UnitedStates)
            : QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
        s_formatters = DateFormatters { language, locale, QStringLiteral("M/d"),
                                        QStringLiteral("yyyy/M/d") };
    }
    return *s_formatters;
}

QString formattedDate(const QDateTime &date, const QDateTime &now)
{
    const DateFormatters &f = formatters();
    // Both moments are turned into local time before their years are compared, so an item near
    // midnight on New Year's Eve is judged by the local calendar and not by UTC.
    const QDate day = date.toLocalTime().date();
    const bool sameYear = day.year() == now.toLocalTime().date().year();
    return f.locale.toString(day, sameYear ? f.sameYear : f.otherYear);
}

} // namespace

QString shortText(const QDateTime &date, const QDateTime &now)
{
    // The fraction is kept, so 59.9 seconds is still "now" and 60 seconds is the first "1m". A
    // future date gives a negative value and passes the same test.
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (elapsed < 60)
        return L10n::text({ .en = u"now", .zh = u"剛剛" });
    const qint64 minutes = qint64(elapsed / 60);
    if (minutes < 60)
        return L10n::text({ .en = u"%1m", .zh = u"%1 分" }).arg(minutes);
    // 1440 minutes are a day. The division rounds down, so 150 minutes read "2h".
    if (minutes < 1440)
        return L10n::text({ .en = u"%1h", .zh = u"%1 小時" }).arg(minutes / 60);
    // From 24 up to 48 hours of elapsed time. This step is separate from the next because its
    // Chinese text is a word without a number.
    if (minutes < 2880)
        return L10n::text({ .en = u"1d", .zh = u"昨天" });
    // 10080 minutes are seven days, so the largest count shown here is 6.
    if (minutes < 10080)
        return L10n::text({ .en = u"%1d", .zh = u"%1 天" }).arg(minutes / 1440);
    return formattedDate(date, now);
}

namespace detail {

int formatterBuilds()
{
    return s_formatterBuilds;
}

} // namespace detail

} // namespace mopsel::RelativeTimeText
