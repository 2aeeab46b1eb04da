// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <variant>

#include <QCache>
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

#include "Core/Model/DynamicColor.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "UI/Panel/Cards/ItemCardMusic.h"
#include "UI/Panel/Cards/ItemCardNotes.h"
#include "UI/Panel/Cards/ItemCardPhoto.h"
#include "UI/Panel/Cards/ItemCardSwatch.h"

class QPainter;

namespace mopsel {

// The static drawing of a card's content area, one of the faces the card views paint; the card
// chooses which by its item's type and what its loaders found.
using CardFace = std::variant<ItemCardView::NoteBody, ItemCardView::IndexNoteBody,
                              ItemCardView::FullBleedImage, ItemCardView::CenteredThumbnail,
                              ItemCardView::ColorSwatchBody, ItemCardView::MusicCardBody,
                              ItemCardView::CodeBody>;

// Paints a face into `area` directly, without keeping anything.
void paintCardFace(QPainter &p, const QRectF &area, const CardFace &face, Appearance appearance);

// How a kept face is set into its card: on a `ground` (none: transparent), its corners rounded
// off to `cornerRadius`, both done once when its pixmap is painted so that drawing it needs
// neither a fill nor a clip.
struct CardFaceSetting
{
    qreal cornerRadius = 0;
    std::optional<QColor> ground;
};

// Keeps painted faces as pixmaps, so a card repainted while scrolling, hovering or selecting
// does not lay its text out or scale its picture again. A face is known by the whole value it is
// drawn from (pictures by identity, see CardImage), its size in device pixels, its appearance
// and its setting, so cards of one content share a face and any difference in what a face shows
// gives a new pixmap. The least recently drawn are dropped beyond the byte budget. GUI thread
// only.
class CardFaceCache final
{
public:
    static constexpr qint64 defaultBudgetBytes = qint64(64) * 1024 * 1024;

    explicit CardFaceCache(qint64 budgetBytes = defaultBudgetBytes);

    using Setting = CardFaceSetting;

    // Draws the face in `area`, painting its pixmap first when none is kept for it.
    void draw(QPainter &p, const QRectF &area, const CardFace &face, Appearance appearance,
              const Setting &setting = {});

    void clear() { m_pixmaps.clear(); }
    qsizetype count() const { return m_pixmaps.count(); }
    // How many pixmaps were painted since the cache was made.
    qint64 paintedCount() const { return m_painted; }

    struct Key
    {
        QSize pixels;
        Appearance appearance = Appearance::light;
        qreal cornerRadius = 0;
        std::optional<QColor> ground;
        CardFace face;

        bool operator==(const Key &) const = default;
    };

private:
    QCache<Key, QPixmap> m_pixmaps;
    qint64 m_painted = 0;
};

size_t qHash(const CardFaceCache::Key &key, size_t seed = 0) noexcept;

} // namespace mopsel
