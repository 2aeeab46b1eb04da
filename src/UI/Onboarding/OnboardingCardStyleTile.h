// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include <QAbstractButton>
#include <QRectF>

#include "Core/Model/DynamicColor.h"
#include "Core/Settings/AppSettings.h"

class QPainter;

namespace mopsel {

// One tile of the onboarding card-style picker: a small sample card drawn in the manner of its
// style over the style's name, on a rounded ground that is gold and outlined while the style is
// the one in effect. The tile is checked exactly while its style is in effect (which is what
// accessibility tools read as selected); a click does not toggle it, it only reports the press,
// and the picker sets the style and marks the tiles from the setting. A focus ring is drawn only
// while the keyboard brought the focus, not after a click or when the page opens. GUI thread
// only.
class OnboardingCardStyleTile final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnboardingCardStyleTile)

public:
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal outlineWidth = 1.5;
    static constexpr qreal selectedFillOpacity = 0.16;
    static constexpr int verticalPadding = 9;
    static constexpr int labelSpacing = 6;

    // The sample card: 38 square with rounded corners, in the style's ground.
    static constexpr qreal miniCardSide = 38;
    static constexpr qreal miniCardRadius = 5;

    // Where the parts of a sample card lie, from its top-left corner. A style leaves the parts it
    // does not draw empty.
    struct MiniCardParts
    {
        QRectF card;
        // Classic: the photo area and the caption row's dot and line.
        QRectF photo;
        QRectF captionDot;
        QRectF captionLine;
        // Index: the tab and the four ruled lines.
        QRectF tab;
        std::array<QRectF, 4> rules {};
    };
    static MiniCardParts miniCardParts(CardStyle style);
    // Draws the sample card of `style` with its top-left corner at `topLeft`.
    static void paintMiniCard(QPainter &p, QPointF topLeft, CardStyle style, Appearance appearance);

    // The style's name in the interface language.
    static QString styleName(CardStyle style);

    explicit OnboardingCardStyleTile(CardStyle style, QWidget *parent = nullptr);
    ~OnboardingCardStyleTile() override;

    CardStyle style() const { return m_style; }
    // The name's font: semibold while the style is in effect, regular otherwise.
    QFont nameFont() const;
    // The ground's fill and outline (transparent when the tile is not marked).
    QColor groundFill() const;
    QColor outlineColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // The mark follows the setting, never a click.
    void nextCheckState() override { }

private:
    // Where the sample card is drawn, in the tile's coordinates.
    QRectF miniCardRect() const;

    CardStyle m_style;
    // The focus came by the keyboard (Tab): only then is the focus ring drawn.
    bool m_keyboardFocus = false;
};

} // namespace mopsel
