// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/DateFormat.h"

#include <array>

#include <unicode/udat.h>

namespace mopsel::DateFormat {

QString mediumDateShortTime(const QDateTime &moment, const char *icuLocale)
{
    if (!moment.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat *format
        = udat_open(UDAT_SHORT, UDAT_MEDIUM, icuLocale, nullptr, -1, nullptr, -1, &status);
    if (U_FAILURE(status) || !format)
        return {};
    std::array<UChar, 128> buffer {};
    const int32_t length
        = udat_format(format, static_cast<UDate>(moment.toMSecsSinceEpoch()), buffer.data(),
                      static_cast<int32_t>(buffer.size()), nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return QString::fromUtf16(buffer.data(), length);
}

const char *icuLocale(L10n::Language language)
{
    return language == L10n::Language::en ? "en_US" : "zh_TW";
}

} // namespace mopsel::DateFormat
