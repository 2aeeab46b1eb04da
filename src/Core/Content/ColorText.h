// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QString>
#include <QStringView>

namespace mopsel {

// Colour values written as text: the recogniser behind the colour preview and the cards'
// swatches, and the three texts the preview's chips copy. Texts come from any program that
// copies, so the reader turns long texts away before it looks at them. Pure; any thread.
class ColorText final
{
public:
    // sRGB components. parse() keeps red, green, blue and alpha in 0...1.
    struct Color
    {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;

        // For painting only: QColor keeps 16 bits per channel.
        QColor toQColor() const;
        bool operator==(const Color &) const = default;
    };

    // Texts over this many UTF-8 bytes are never colours.
    static constexpr qsizetype kMaxBytes = 200;
    // Nor are texts of more user-perceived characters than this once trimmed.
    static constexpr qsizetype kMaxCharacters = 40;

    // The colour a text names ("#fc0", "#FFCC0080", "rgb(255, 204, 0)", "rgba(… / 50%)",
    // "hsl(48, 100%, 50%)"), or nothing.
    static std::optional<Color> parse(QStringView text);

    // The three format texts of a colour: "#FFCC00", "rgb(255, 204, 0)", "hsl(48, 100%, 50%)".
    static QString hexString(const Color &color);
    static QString rgbString(const Color &color);
    static QString hslString(const Color &color);
};

} // namespace mopsel
