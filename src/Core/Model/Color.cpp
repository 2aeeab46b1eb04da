// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/Color.h"

#include "Core/Model/TextUtils.h"

namespace mopsel::Color {

std::optional<QColor> fromHex(QStringView text)
{
    const QString trimmed = TextUtils::trimmedSpacesAndTabs(text);
    // A view into `trimmed`, which therefore has to stay alive until the loop is done.
    QStringView digits = trimmed;
    // Only one "#" is removed: "##12345" leaves "#12345", which has six characters but fails in
    // the loop on its first.
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    if (digits.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        quint32 nibble = 0;
        if (u >= u'0' && u <= u'9')
            nibble = u - u'0';
        else if (u >= u'a' && u <= u'f')
            nibble = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            nibble = u - u'A' + 10;
        else
            return std::nullopt;
        // The first digit ends up highest: "007AFF" becomes 0x007AFF, which splits into red 0,
        // green 122 and blue 255.
        value = (value << 4) | nibble;
    }
    return QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

DynamicColor dynamic(const QColor &dark, const QColor &light)
{
    return { dark, light };
}

QColor blue()
{
    return QColor::fromRgb(0x00, 0x7A, 0xFF);
}

} // namespace mopsel::Color
