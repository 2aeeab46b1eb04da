// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"
#include "UI/Panel/Cards/CardImage.h"

class QPainter;

namespace mopsel::ItemCardView {

// A copied track: a plain-text item whose title is set and equals the first of at least two
// lines of its preview. Only these fields count, not the stored music metadata.
bool isMusic(const ClipboardItem &item);
// The same with the item's preview given apart: the list may not hold it, and a card tells a track
// by the preview its frame read.
bool isMusic(const ClipboardItem &item, const QString &preview);

// Line `index` of a text split at each line feed, empty lines kept; empty past the last line. A
// line feed after a carriage return belongs to the CR LF pair and splits nothing.
QString previewLine(const QString &text, int index);

// The footer of a music card: the preview's second and third lines joined by " · ", leaving out
// an empty one and any that is a store address ("https://…").
QString musicMeta(const ClipboardItem &item);

// What a music card's face is drawn from: the album artwork, null until it is found.
struct MusicCardBody
{
    CardImage art {};

    bool operator==(const MusicCardBody &) const = default;
};

// A music card's face inside the content area, set in by 12 left and right and 10 at top and
// bottom: the artwork fitted and centred, clipped to a rounded frame and casting a soft shadow;
// without artwork a faint rounded tile with a music note, casting none.
void paintMusicCardBody(QPainter &p, const QRectF &area, const MusicCardBody &music,
                        Appearance appearance);

} // namespace mopsel::ItemCardView
