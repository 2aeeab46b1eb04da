// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Localization/ByteCountText.h"

#include <array>
#include <cmath>

#include "Core/Localization/L10n.h"

namespace mopsel::ByteCountText {

namespace {

// Turns a byte count into a short text, either in the interface language or always in English.
// Zero and counts under 1,000 in size have their own wording, and anything larger climbs a table
// of decimal units until its rounded value stays below 1,000.
QString formattedByteCount(qint64 bytes, bool english)
{
    const auto pick = [english](L10n::Literal literal) {
        return english ? literal.en.toString() : L10n::text(literal);
    };
    if (bytes == 0)
        return pick({ .en = u"Zero KB", .zh = u"零 KB" });
    if (bytes > -1000 && bytes < 1000) {
        const QString number = QString::number(bytes);
        if (bytes == 1 || bytes == -1)
            return number + pick({ .en = u" byte", .zh = u" 位元組" });
        return number + pick({ .en = u" bytes", .zh = u" 位元組" });
    }
    struct Unit
    {
        const char16_t *name;
        int decimals;
    };
    // A qint64 ends near 9.22 EB, so the last unit never has to hold 1,000.
    static constexpr std::array units {
        Unit { u"KB", 0 }, Unit { u"MB", 1 }, Unit { u"GB", 2 },
        Unit { u"TB", 2 }, Unit { u"PB", 2 }, Unit { u"EB", 2 },
    };
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t index = 0;
    // Move up while the rounded value would read 1,000 or more of this unit.
    while (index + 1 < units.size()) {
        // Rounds at the precision that will be shown: 999,499 bytes give "999 KB", but 999,500 are
        // 999.5, round to 1000 and move on to "1.0 MB".
        const double scale = std::pow(10.0, units[index].decimals);
        if (std::abs(std::round(value * scale) / scale) < 1000.0)
            break;
        value /= 1000.0;
        ++index;
    }
    return QString::number(value, 'f', units[index].decimals) + u' '
        + QString::fromUtf16(units[index].name);
}

} // namespace

QString fileStyle(qint64 bytes)
{
    return formattedByteCount(bytes, false);
}

QString fileStyleEnglish(qint64 bytes)
{
    return formattedByteCount(bytes, true);
}

} // namespace mopsel::ByteCountText
