// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>

#include <QStringView>

namespace mopsel {

// The emoji picker's fixed catalogue: seven sections of 234 distinct emoji, each stored, shown,
// compared and pasted with every code point it has (presentation selectors, joiners).
namespace EmojiCatalogue {

struct Section
{
    QStringView en;
    QStringView zh;
    std::span<const QStringView> emojis;
};

const std::array<Section, 7> &sections();

} // namespace EmojiCatalogue
} // namespace mopsel
