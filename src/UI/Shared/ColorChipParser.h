// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QStringView>

namespace mopsel {

// Recognises colour texts ("#FFCC00", "rgb(18, 52, 86)", "hsl(…)"), for the cards' swatches and
// the colour preview: the sRGB colour a text names, or none. ColorChipPreviewParser implements
// it; the cards are handed one by their owner. GUI thread.
class ColorChipParser
{
public:
    virtual ~ColorChipParser() = default;

    virtual std::optional<QColor> parse(QStringView text) const = 0;
};

} // namespace mopsel
