// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include "Core/Model/Category.h"
#include "Core/Model/DynamicColor.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Shared/CardMetrics.h"

class QPainter;

namespace mopsel::ItemCardView {

// How the palette's values are used; the classic note always asks for `soft`.
enum class NoteVariant {
    standard = 0,
    soft = 1,
};

// The paper colour of a classic note for an item id: one of eight rows by |id| mod 8, as HSV
// (the value is the row's brightness) for each appearance.
DynamicColor noteColor(qint64 id, NoteVariant variant);

// The paper of a classic note: the note colour of the category the card is shown with, else
// the soft palette colour of the item.
DynamicColor noteSurface(qint64 id, const Category *category);

// The text size of a classic note.
struct NoteScale
{
    qreal fontSize = 18;
    qreal lineSpacing = 3;
    bool centered = true;

    bool operator==(const NoteScale &) const = default;
};

// Lays a text out on a card of a side at a font size; none for a text never laid out.
using NoteMeasure
    = std::function<std::optional<CardMetrics::NoteLayout>(const QString &, qreal, qreal)>;

// Short texts are large and centred, long ones small at the top: one line at 18, else a text
// over 512 bytes of UTF-8 unmeasured at 13, else one line or two well-filled lines at 15, else
// 13. `measure` defaults to the card metrics' serif layout.
NoteScale noteScale(const QString &preview, qreal cardSide, const NoteMeasure &measure = {});

// The stops of the mask that fades a note's text out at the bottom of a content area of
// `contentHeight`: opaque from 0 to `start`, transparent from `end` on.
struct FadeStops
{
    qreal start = 0;
    qreal end = 0;

    bool operator==(const FadeStops &) const = default;
};

FadeStops fadeMask(qreal contentHeight, qreal bottomReserve = 0);

// The index note's 13-pixel serif face and its full line height and ascent; the full line height
// of the index tab's 12.5-pixel bold title. Measured once.
const QFont &indexRuleFont();
qreal indexRuleLineHeight();
qreal indexRuleAscender();
qreal indexTabLineHeight();

// The height of a card's content area: what the card's frame, caption or tab leave of its side,
// never below 0.
qreal contentHeight(qreal cardSide, CardStyle style);

// The tops of the index note's one-pixel rules in a paper of `height`: every 24 pixels from 4
// below the first baseline, whether or not a line of text stands there.
QList<qreal> indexRuleOffsets(qreal height, qreal ascender = indexRuleAscender());

// What a classic note's face is drawn from. The content hash names the text to the face cache,
// which never hashes the text itself.
struct NoteBody
{
    QString preview {};
    QString contentHash {};
    qreal cardSide = 250;
    DynamicColor surface {};

    bool operator==(const NoteBody &) const = default;
};

// The classic note: the preview in the serif face at the size `noteScale` gives, at most 10
// lines, set in by 16 at the sides and 12 on top (none when centred), fading out towards the
// bottom over the surface colour, which does not fade.
void paintNoteBody(QPainter &p, const QRectF &area, const NoteBody &note, Appearance appearance,
                   qreal bottomReserve = 0);

struct IndexNoteBody
{
    QString preview {};
    QString contentHash {};

    bool operator==(const IndexNoteBody &) const = default;
};

// The index note: the preview in the 13-pixel serif face in the index ink, at most 8 lines whose
// baselines lie 24 apart, set in by 18 at the sides and 12 on top, fading out towards the
// bottom, over one-pixel rules that go on to the bottom. No ground of its own: the card's paper
// shows through.
void paintIndexNoteBody(QPainter &p, const QRectF &area, const IndexNoteBody &note,
                        Appearance appearance);

} // namespace mopsel::ItemCardView
