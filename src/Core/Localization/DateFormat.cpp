// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/DateFormat.h"

#include <array>
#include <string>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace mopsel::DateFormat {

namespace {

// Formats with an opened format, which it closes.
QString formattedDate(UDateFormat *format, UErrorCode status, const QDateTime &moment)
{
    // Both callers pass the result of udat_open without checking it, so a failed open is dealt
    // with here.
    if (U_FAILURE(status) || !format) {
        if (format)
            udat_close(format);
        return {};
    }
    // A text longer than 128 units makes ICU report an overflow, which counts as a failure and
    // gives an empty string, not a cut one.
    std::array<UChar, 128> buffer {};
    const int32_t length
        = udat_format(format, static_cast<UDate>(moment.toMSecsSinceEpoch()), buffer.data(),
                      static_cast<int32_t>(buffer.size()), nullptr, &status);
    // Closed before the status is looked at, so both exits below release it.
    udat_close(format);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return QString::fromUtf16(buffer.data(), length);
}

} // namespace

QString mediumDateShortTime(const QDateTime &moment, const char *icuLocale)
{
    if (!moment.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style first and the date style second. The null zone means the default
    // time zone.
    UDateFormat *format
        = udat_open(UDAT_SHORT, UDAT_MEDIUM, icuLocale, nullptr, -1, nullptr, -1, &status);
    return formattedDate(format, status, moment);
}

QString monthDayTime(const QDateTime &moment, const char *icuLocale)
{
    if (!moment.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *generator = udatpg_open(icuLocale, &status);
    if (U_FAILURE(status) || !generator)
        return {};
    // In a skeleton "j" stands for the locale's own hour form, so the generator picks the 12- or
    // 24-hour clock and the order of the fields.
    const std::u16string skeleton = u"MMMdjmm";
    std::array<UChar, 64> pattern {};
    const int32_t patternLength = udatpg_getBestPattern(
        generator, skeleton.data(), static_cast<int32_t>(skeleton.size()), pattern.data(),
        static_cast<int32_t>(pattern.size()), &status);
    udatpg_close(generator);
    if (U_FAILURE(status) || patternLength <= 0)
        return {};
    // UDAT_PATTERN in both style places makes ICU use the pattern given.
    UDateFormat *format = udat_open(UDAT_PATTERN, UDAT_PATTERN, icuLocale, nullptr, -1,
                                    pattern.data(), patternLength, &status);
    return formattedDate(format, status, moment);
}

const char *icuLocale(L10n::Language language)
{
    return language == L10n::Language::en ? "en_US" : "zh_TW";
}

} // namespace mopsel::DateFormat
