// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <variant>

#include <QSize>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"
#include "Core/Model/ItemId.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Cards/CardFaceCache.h"
#include "UI/Panel/Cards/CardImage.h"
#include "UI/Panel/Cards/FileCardBody.h"
#include "UI/Panel/Cards/ItemCardCaption.h"

namespace mopsel {

// A link's face, painted in place from the item and the pictures its loader found.
struct LinkCardFace
{
    ClipboardItem item;
    CardImage preview;
    CardImage favicon;
    qreal contentHeight = 0;

    bool operator==(const LinkCardFace &) const = default;
};

// A file's face other than a single picture, painted in place from the item and what its loader
// found.
struct FileCardFace
{
    ClipboardItem item;
    FileCardBody::State body;

    bool operator==(const FileCardFace &) const = default;
};

// Everything one painting of a card reads, made once per card from its row and the view: a card
// is painted from this value alone, and its kept paintings are known by it. Whatever changes what
// a card shows changes this value, so a kept painting found by it is never stale; a new input
// becomes a field here, and the caches follow without being told.
struct CardPaint
{
    ItemId id;
    CardStyle style = CardStyle::classic;
    Appearance appearance = Appearance::light;
    // The cell's size in the view; the card is centred in it.
    QSize cell;
    // The card's side.
    qreal side = 0;
    qreal devicePixelRatio = 1;
    bool selected = false;
    // Hovered with hover effects on.
    bool hovered = false;
    // The card shows a photo, which lies on a mat.
    bool photo = false;
    // The ground under the classic content: the category's note surface, or the sunken grey.
    DynamicColor ground;
    // The index tab's colour.
    DynamicColor tabColor;
    // The classic caption, or the index tab and foot.
    ItemCardCaption::Content caption;
    std::variant<CardFace, LinkCardFace, FileCardFace> face;

    bool operator==(const CardPaint &) const = default;
};

} // namespace mopsel
