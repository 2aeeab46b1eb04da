// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "Core/Model/CategoryId.h"
#include "Core/Model/DynamicColor.h"

namespace mopsel {

// A board: a named list of items with a colour. A plain value; rows of the categories table.
struct Category
{
    CategoryId id;
    QString name;
    // "#" and six hexadecimal digits; palette colours are written in upper case.
    QString colorHex;
    qint64 sortOrder = 0;

    bool operator==(const Category &) const = default;

    static constexpr int paletteSize = 16;
    static constexpr int legacyPaletteCount = 5;

    // The 16 current category colours, "#F08E8E" first.
    static const std::array<QStringView, paletteSize> &palette();
    // The palettes of earlier versions; entry i of each corresponds to palette() entry i. The
    // fifth is written in lower case.
    static const std::array<std::array<QStringView, paletteSize>, legacyPaletteCount> &
    legacyPalettes();
    // The index of the legacy colour (compared in upper case), if the text is one.
    static std::optional<int> legacyPaletteIndex(QStringView hex);

    // The palette names in the current interface language; both Chinese scripts get the same
    // names, shown as they stand. GUI thread only.
    static QStringList paletteNames();

    // The index of the palette colour equal to `hex` after both are upper-cased.
    static std::optional<int> paletteIndex(QStringView hex);

    // The hex colour (or Color::blue()) with its brightness multiplied by 0.4 for light and 0.3
    // for dark surfaces.
    static QColor typeTabColor(QStringView hex, bool light);
    // The type-tab colour of palette entry `paletteIndex` (0...15) for both appearances.
    static DynamicColor typeTabColor(int paletteIndex);

    // Tab colour in the index card style.
    DynamicColor indexTabColor() const;
    // Note-paper colour of text cards in the classic card style.
    DynamicColor noteSurfaceColor() const;
};

size_t qHash(const Category &category, size_t seed = 0) noexcept;

} // namespace mopsel
