// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

#include "UI/Panel/Cards/CardShadow.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// The drawing and the pixel checks both rely on these sizes. The dark column starts at x = 760, so
// the whole sheet is 1520 by 720.
constexpr int columnWidth = 760;
constexpr int sheetHeight = 720;

// Also the reference colour of the checks, so a change here moves the drawing and the expectation
// together.
QColor columnBackground(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef);
}

// A flat small card, a resting card and a hovered card.
constexpr QRectF shadowCards[] = { QRectF(30, 155, 200, 200), QRectF(270, 155, 200, 200),
                                   QRectF(510, 155, 200, 200) };

// The returned pointer carries no length: both loops over it count to 8 and must change along with
// the list. The array is static, so the pointer stays valid after the return. Colours are kept
// unresolved and resolved by the caller for the column's appearance.
const std::pair<const char *, DynamicColor> *paletteSwatches()
{
    static const std::pair<const char *, DynamicColor> swatches[] = {
        { "indexPaper", CardSurface::indexPaper() },
        { "indexPhotoMat", CardSurface::indexPhotoMat() },
        { "indexTabInk", CardSurface::indexTabInk() },
        { "indexRule", CardSurface::indexRule() },
        { "indexInk", CardSurface::indexInk() },
        { "indexInkSecondary", CardSurface::indexInkSecondary() },
        { "indexBorder", CardSurface::indexBorder() },
        { "indexTabNeutral", CardSurface::indexTabNeutral() },
    };
    return swatches;
}

// Four swatches to a row, in the column's own coordinates: number 5 is in column 1 of row 1, so it
// starts at (220, 500). The drawing and the check both take positions from here.
QRect swatchRect(int i)
{
    return QRect(40 + (i % 4) * 180, 430 + (i / 4) * 70, 44, 44);
}

// Draws one column from its own origin, so the caller must move the painter first for the second
// column. The sections change the pen as they go, which is why the ink is set again before each
// heading.
void drawColumn(QPainter &p, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    p.fillRect(QRect(0, 0, columnWidth, sheetHeight), columnBackground(appearance));
    const QColor ink = DynamicColors::primary(appearance);
    p.setPen(ink);
    p.setFont(Fonts::system(15, QFont::DemiBold));
    p.drawText(QPointF(20, 30), dark ? QStringLiteral("Dark") : QStringLiteral("Light"));

    // Badges: the paw and digit, then the Ctrl form, each in its fixed frame (outlined).
    p.setFont(Fonts::system(11));
    p.drawText(QPointF(20, 62), QStringLiteral("Badges"));
    int x = 40;
    // The test walks the same six pairs from x = 40 in steps of 90 to find the badges again.
    // Changing the list, the start or the step here means changing it there too.
    for (const auto &[number, held] : std::array<std::pair<int, bool>, 6> {
             { { 1, false }, { 5, false }, { 9, false }, { 1, true }, { 5, true }, { 9, true } } }) {
        const auto badge = NumberBadge::layout(QPointF(x, 90), number, held);
        // The dotted pen and the empty brush are for the outline alone; without the restore they
        // would still be set when the badge is painted.
        p.save();
        p.setPen(QPen(QColor(255, 0, 128, 90), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(badge->frame);
        p.restore();
        NumberBadge::paint(p, *badge, held, appearance);
        x += 90;
    }

    // Shadows: a flat small card, a resting card and a hovered card.
    p.setPen(ink);
    p.drawText(QPointF(20, 135), QStringLiteral("Shadows: flat (side < 250), resting, hovered"));
    CardShadow shadow;
    const QColor ground = PanelSurface::elevated().resolved(appearance);
    const auto &cards = shadowCards;
    for (int i = 0; i < 3; ++i) {
        // The shadow goes down before its card, so the card's body covers the part under it. Card
        // 0 gets no shadow call, card 1 the resting style and card 2 the hovered one.
        if (i > 0)
            shadow.paint(p, cards[i], 12, CardShadow::style(appearance, i == 2));
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(ground);
        p.setPen(QPen(ChromeGray::border().resolved(appearance), 1));
        p.drawRoundedRect(cards[i], 12, 12);
        p.restore();
    }

    // The index-card palette: each colour on the paper, named.
    p.setPen(ink);
    p.drawText(QPointF(20, 400), QStringLiteral("Index-card surface palette"));
    const auto *swatches = paletteSwatches();
    const QColor paper = CardSurface::indexPaper().resolved(appearance);
    // The paper has to be filled before the swatches, because a translucent colour blends with
    // what lies under it and the test expects that blend. It runs from y = 415 to 565 and holds
    // both rows, which end at 474 and 544.
    p.fillRect(QRect(20, 415, columnWidth - 40, 150), paper);
    for (int i = 0; i < 8; ++i) {
        const QRect swatch = swatchRect(i);
        p.fillRect(swatch, swatches[i].second.resolved(appearance));
        p.setPen(QPen(QColor(128, 128, 128, 120), 1));
        // A stroked rectangle comes out larger than its size by the pen's width, so it is shrunk
        // by one to keep the right and bottom lines within the swatch.
        p.drawRect(swatch.adjusted(0, 0, -1, -1));
        p.setPen(CardSurface::indexInk().resolved(appearance));
        p.drawText(QPointF(swatch.right() + 8, swatch.center().y() + 4),
                   QString::fromLatin1(swatches[i].first));
    }

    // An index card: paper, outline, ink, secondary ink and the rule.
    const QRectF card(20, 585, 340, 120);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(paper);
    p.setPen(QPen(CardSurface::indexBorder().resolved(appearance), 1));
    p.drawRoundedRect(card, 12, 12);
    // The strip wants the neutral tab colour at 0.55 opacity. The alpha is set on a local copy, so
    // the palette's colour stays as it is.
    p.fillRect(QRectF(card.left() + 12, card.top() + 10, card.width() - 24, 2),
               [&] {
                   QColor c = CardSurface::indexTabNeutral().resolved(appearance);
                   c.setAlphaF(0.55f);
                   return c;
               }());
    p.setPen(CardSurface::indexInk().resolved(appearance));
    p.setFont(Fonts::serif(15));
    // The text's rectangle ends at y = 665, above the dashed rule at 671 and the baseline of the
    // character count at 691.
    p.drawText(card.adjusted(14, 22, -14, -40), QStringLiteral("Buy milk, eggs and 麵包"));
    p.setPen(QPen(CardSurface::indexRule().resolved(appearance), 1, Qt::DashLine));
    p.drawLine(QPointF(card.left() + 12, card.bottom() - 34), QPointF(card.right() - 12,
                                                                     card.bottom() - 34));
    p.setPen(CardSurface::indexInkSecondary().resolved(appearance));
    p.setFont(Fonts::system(11));
    p.drawText(QPointF(card.left() + 14, card.bottom() - 14), QStringLiteral("24 characters"));
    p.restore();
}

// `top` laid over `bottom`, as the sheet's painter blends it.
QColor over(const QColor &top, const QColor &bottom)
{
    // Only the alpha of `top` counts and the result is opaque, so `bottom` has to be opaque for
    // this to match the painter. White at alpha 0.5 over black gives 0.5 in each channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The largest gap in a single channel, with alpha left out: (10, 20, 30) against (12, 15, 30)
// gives 5.
int difference(const QColor &a, const QColor &b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                      std::abs(a.blue() - b.blue()) });
}

TEST(CardRenderSheet, DrawsBadgesShadowsAndSurfacesInBothAppearances)
{
    QImage sheet(2 * columnWidth, sheetHeight, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    {
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawColumn(p, Appearance::light);
        // The shift comes between the two calls, so the same local coordinates land in the right
        // half the second time.
        p.translate(columnWidth, 0);
        drawColumn(p, Appearance::dark);
    }
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("cards-render-sheet")));

    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        // Pixels are read in sheet coordinates while the layout helpers speak in column
        // coordinates, so each read adds this offset.
        const int left = appearance == Appearance::dark ? columnWidth : 0;
        const QColor background = columnBackground(appearance);

        // Each badge draws inside its frame.
        int x = 40;
        for (const auto &[number, held] : std::array<std::pair<int, bool>, 6> {
                 { { 1, false }, { 5, false }, { 9, false }, { 1, true }, { 5, true }, { 9, true } } }) {
            const QRect frame
                = NumberBadge::layout(QPointF(x, 90), number, held)->frame.toAlignedRect();
            int inked = 0;
            // Two pixels are left out on each side, so the dotted outline isn't counted as badge
            // ink. QRect::bottom() is the last row inside: a frame with top 80 and height 20 has
            // bottom 99, and the loop covers 82 to 97.
            for (int y = frame.top() + 2; y < frame.bottom() - 1; ++y) {
                for (int fx = frame.left() + 2; fx < frame.right() - 1; ++fx)
                    inked += difference(sheet.pixelColor(left + fx, y), background) > 40;
            }
            EXPECT_GT(inked, 10) << number << (held ? " held" : "");
            x += 90;
        }

        // The flat card casts no shadow; the resting and the hovered card do, below them.
        const auto below = [&](int card) {
            const QRectF &rect = shadowCards[card];
            // Three pixels under the middle of the card is past its one-pixel outline yet still
            // within reach of a shadow. For card 0 in the light column that is (130, 358).
            return sheet.pixelColor(left + int(rect.center().x()), int(rect.bottom()) + 3);
        };
        EXPECT_LE(difference(below(0), background), 1);
        // Darker than the ground is a usable test in the dark column too, since its background is
        // a dark grey and not black.
        EXPECT_LT(below(1).lightness(), background.lightness());
        EXPECT_LT(below(2).lightness(), background.lightness());

        // Each colour of the palette fills its swatch on the paper.
        const QColor paper = CardSurface::indexPaper().resolved(appearance);
        for (int i = 0; i < 8; ++i) {
            // A palette colour may be translucent, so the expected value is its blend with the
            // paper, not the colour itself. A difference of 2 leaves room for rounding in the
            // premultiplied sheet.
            const QColor expected = over(paletteSwatches()[i].second.resolved(appearance), paper);
            EXPECT_LE(difference(sheet.pixelColor(swatchRect(i).center() + QPoint(left, 0)),
                                 expected), 2)
                << paletteSwatches()[i].first;
        }
    }
}

// The quick-paste badge is kept painted once it was drawn: what the blit shows is the badge
// painted in place, at whole and fractional positions, in either form and appearance, and in a
// widget that lies inside its window.
TEST(NumberBadgeKept, IsTheBadgePaintedInPlace)
{
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        for (const bool held : { false, true }) {
            for (const QPointF center : { QPointF(60, 30), QPointF(60.25, 30.5) }) {
                const auto badge = NumberBadge::layout(center, 3, held);
                ASSERT_TRUE(badge);
                // Both ways of painting get the same ground and the same shift of (3, 2), so the
                // badge's place on the image differs from its logical one and only the painting
                // method varies.
                const auto painted = [&](bool inPlace) {
                    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
                    image.fill(columnBackground(appearance));
                    QPainter p(&image);
                    p.translate(3, 2);
                    if (inPlace)
                        NumberBadge::paintInPlace(p, *badge, held, appearance);
                    else
                        NumberBadge::paint(p, *badge, held, appearance);
                    return image;
                };
                // The same paint() call is compared twice with this reference: the first may have
                // to make the kept badge, the second can use what the first left.
                const QImage reference = painted(true);
                EXPECT_LE(test::largestChannelDifference(painted(false), reference), 2)
                    << held << " " << center.x();
                EXPECT_LE(test::largestChannelDifference(painted(false), reference), 2)
                    << "kept " << held;
            }
        }
    }

    // A child widget paints through its window's backing store at its offset.
    class BadgeView final : public QWidget
    {
    public:
        // Flipped between two grabs of the same widget, so both images share the window, the
        // geometry and the background.
        bool inPlace = false;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            const auto badge = NumberBadge::layout(QPointF(40, 20), 5, false);
            if (inPlace)
                NumberBadge::paintInPlace(p, *badge, false, Appearance::light);
            else
                NumberBadge::paint(p, *badge, false, Appearance::light);
        }
    };
    QWidget window;
    window.resize(160, 90);
    window.setAutoFillBackground(true);
    // The window owns the view once it is the parent, so the view needs no delete of its own. The
    // badge's centre, (40, 20) in the view, is at (77, 43) in the window.
    auto *view = new BadgeView;
    view->setParent(&window);
    view->setGeometry(37, 23, 90, 45);
    const QImage kept = window.grab().toImage();
    view->inPlace = true;
    EXPECT_LE(test::largestChannelDifference(kept, window.grab().toImage()), 2);
}

} // namespace
} // namespace mopsel
