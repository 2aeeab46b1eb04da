// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/ColorText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "Core/Model/TextUtils.h"

namespace mopsel {

namespace {

using Color = ColorText::Color;

// One number of a colour text, with whether a percent sign follows it.
struct Number
{
    double value = 0;
    bool percent = false;
};

// A piece that reads in full as a finite floating-point number: an optional sign, then a
// decimal or hexadecimal form, nothing around it.
std::optional<double> readNumber(QStringView piece)
{
    if (piece.isEmpty() || piece.size() > 64)
        return std::nullopt;
    char buffer[64];
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (piece[i].unicode() >= 0x80)
            return std::nullopt;
        buffer[i] = char(piece[i].unicode());
    }
    const char *p = buffer;
    const char *end = buffer + piece.size();
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        format = std::chars_format::hex;
        p += 2;
        if (*p == '+' || *p == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(p, end, value, format);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// The numbers of a text split at "(),%/ " (a tab is not a separator and hides the number it
// touches); only the first four matter to any colour.
std::vector<Number> numbersIn(QStringView text)
{
    static constexpr QStringView separators = u"(),%/ ";
    std::vector<Number> numbers;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size() && numbers.size() < 4; ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && !separators.contains(text[i]))
            continue;
        if (const std::optional<double> value = readNumber(text.mid(start, i - start)))
            numbers.push_back({ *value, !atEnd && text[i] == u'%' });
        start = i + 1;
    }
    return numbers;
}

double clampUnit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// An alpha written with a percent sign is a percentage; without one it is a fraction, or a
// value on the 0-255 scale when above 1 (on rgb texts only).
double alphaOf(const Number &number, bool byteScale)
{
    if (number.percent)
        return clampUnit(number.value / 100);
    return clampUnit(byteScale && number.value > 1 ? number.value / 255 : number.value);
}

std::optional<Color> hexColor(QStringView digits)
{
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    quint32 v = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        if (digit < 0)
            return std::nullopt;
        v = v * 16 + quint32(digit);
        if (digits.size() == 3)
            v = v * 16 + quint32(digit);
    }
    const auto byte = [v](int shift) { return double((v >> shift) & 0xFF) / 255; };
    if (digits.size() == 8)
        return Color { byte(24), byte(16), byte(8), byte(0) };
    return Color { byte(16), byte(8), byte(0), 1 };
}

std::optional<Color> rgbColor(QStringView text)
{
    const std::vector<Number> n = numbersIn(text);
    if (n.size() < 3)
        return std::nullopt;
    // A percentage of red, green or blue is a share of full intensity.
    const auto channel = [](const Number &number) {
        return clampUnit(number.percent ? number.value / 100 : number.value / 255);
    };
    return Color { channel(n[0]), channel(n[1]), channel(n[2]),
                   n.size() > 3 ? alphaOf(n[3], true) : 1.0 };
}

std::optional<Color> hslColor(QStringView text)
{
    const std::vector<Number> n = numbersIn(text);
    if (n.size() < 3)
        return std::nullopt;
    double hue = std::fmod(n[0].value, 360.0);
    if (hue < 0)
        hue += 360;
    const double s = clampUnit(n[1].value / 100);
    const double l = clampUnit(n[2].value / 100);
    const double alpha = n.size() > 3 ? alphaOf(n[3], false) : 1.0;

    // Hue, saturation and lightness through hue, saturation and brightness to red, green, blue.
    const double v = l + s * std::min(l, 1 - l);
    const double sv = v == 0 ? 0 : 2 * (1 - l / v);
    const double h6 = hue / 60;
    const int sector = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - sv);
    const double q = v * (1 - sv * f);
    const double t = v * (1 - sv * (1 - f));
    switch (sector) {
    case 0: return Color { v, t, p, alpha };
    case 1: return Color { q, v, p, alpha };
    case 2: return Color { p, v, t, alpha };
    case 3: return Color { p, q, v, alpha };
    case 4: return Color { t, p, v, alpha };
    default: return Color { v, p, q, alpha };
    }
}

int toByte(double component)
{
    return int(std::lround(component * 255));
}

QString twoHexDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper();
}

} // namespace

QColor ColorText::Color::toQColor() const
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

std::optional<ColorText::Color> ColorText::parse(QStringView text)
{
    // Every UTF-16 unit is at least one UTF-8 byte, so a long text is turned away unread.
    if (text.size() > kMaxBytes || text.toUtf8().size() > kMaxBytes)
        return std::nullopt;
    const QString trimmed = TextUtils::trimmed(text);
    if (TextUtils::graphemeCount(trimmed) > kMaxCharacters || trimmed.contains(u'\n'))
        return std::nullopt;
    const QString lower = trimmed.toLower();
    if (lower.startsWith(u'#'))
        return hexColor(QStringView(lower).mid(1));
    if (lower.startsWith(u"rgb"))
        return rgbColor(lower);
    if (lower.startsWith(u"hsl"))
        return hslColor(lower);
    return std::nullopt;
}

QString ColorText::hexString(const Color &color)
{
    return u'#' + twoHexDigits(toByte(color.red)) + twoHexDigits(toByte(color.green))
        + twoHexDigits(toByte(color.blue));
}

QString ColorText::rgbString(const Color &color)
{
    return QStringLiteral("rgb(%1, %2, %3)")
        .arg(toByte(color.red))
        .arg(toByte(color.green))
        .arg(toByte(color.blue));
}

QString ColorText::hslString(const Color &color)
{
    const double r = color.red;
    const double g = color.green;
    const double b = color.blue;
    const double max = std::max({ r, g, b });
    const double min = std::min({ r, g, b });
    const double l = (max + min) / 2;
    const double d = max - min;
    double h = 0;
    double s = 0;
    if (d > 0) {
        s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
        if (r == max)
            h = ((g < b ? 6 : 0) + (g - b) / d) / 6;
        else if (g == max)
            h = ((b - r) / d + 2) / 6;
        else
            h = ((r - g) / d + 4) / 6;
    }
    // The hue is rounded after scaling and not wrapped: just below 360 degrees prints as 360.
    return QStringLiteral("hsl(%1, %2%, %3%)")
        .arg(std::lround(h * 360))
        .arg(std::lround(s * 100))
        .arg(std::lround(l * 100));
}

} // namespace mopsel
