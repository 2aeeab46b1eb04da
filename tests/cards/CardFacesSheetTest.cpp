// SPDX-License-Identifier: GPL-3.0-or-later
// The render sheet of the card faces: classic and index notes of several lengths, photos in each
// state, an image file, swatches and music cards, in the light and the dark appearance, each on
// the ground its card gives it. Each face is checked for what it draws there;
// cards-faces-render-sheet.png is written where screenshots go.
#include <gtest/gtest.h>

#include <variant>

#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>

#include "UI/Panel/Cards/CardFaceCache.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using namespace ItemCardView;

// Paints sample card faces into one image, a light column beside a dark one, then counts pixels to
// see that each face drew something of the right kind. `samples` builds the faces, `faceArea`
// places each by its index, and `drawColumn` paints ground, face and label there. The test reads
// the same places back, so painting and checking agree through `faceArea`. Both columns share one
// CardFaceCache, and the number of faces it had to paint is checked as well.
constexpr qreal kSide = 250;
constexpr int kColumns = 4;
constexpr int kCellWidth = 270;
constexpr int kCellHeight = 240;
// Four columns by five rows hold exactly the twenty samples. A twenty-first would start at y = 40
// + 5 * 240 = 1240, which is already the height of the sheet, so this has to grow with the list.
constexpr int kRows = 5;
constexpr int kColumnWidth = kColumns * kCellWidth + 20;

// Chooses what lies behind a face and how it is drawn. `index` also selects the index card style,
// while `photo` keeps the classic style but has its face drawn for the dark appearance in both
// columns.
enum class Ground {
    classic,
    photo,
    index,
};

struct Sample
{
    // UTF-8 text, since some labels hold a × sign. It is more than a caption: the test picks the
    // check for most faces by comparing this text, so a renamed sample can land in another branch.
    const char *label;
    CardFace face;
    Ground ground;
};

QImage picture(QSize size, bool transparent)
{
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so this fill gives the transparent variant its
    // empty surroundings. In the opaque variant the sky gradient covers the whole picture
    // afterwards.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!transparent) {
        QLinearGradient sky(0, 0, 0, size.height());
        sky.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
        sky.setColorAt(1, QColor(0xf5, 0xc2, 0x7a));
        p.fillRect(image.rect(), sky);
    }
    QRadialGradient sun(size.width() * 0.7, size.height() * 0.35, size.height() * 0.25);
    sun.setColorAt(0, QColor(0xff, 0xe0, 0x66));
    sun.setColorAt(1, QColor(0xff, 0x90, 0x30));
    p.setBrush(sun);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.35), size.height() * 0.25,
                  size.height() * 0.25);
    p.setBrush(QColor(0x2e, 0x6b, 0x3a));
    p.drawPolygon(
        QPolygonF({ QPointF(0, size.height()), QPointF(size.width() * 0.35, size.height() * 0.45),
                    QPointF(size.width() * 0.6, size.height()) }));
    return image;
}

QList<Sample> samples()
{
    const QString shortNote = u"Milk, eggs"_s;
    const QString twoLines = u"Call Anna about Friday's dinner at eight"_s;
    // Adjacent literals are joined before `repeated` is called, so both sentences recur: 122
    // characters four times, 488 in all.
    const QString longNote
        = u"The quarterly figures are due on Thursday; Ben has the draft. "
          u"Remember to attach the travel receipts and the signed form. "_s.repeated(4);
    const QString chinese
        = u"明天早上九點在會議室開會，請帶上筆記型電腦和上週的報告。"_s.repeated(3);
    const QString music = u"Blue in Green\nMiles Davis · Kind of Blue · 5:37"_s;
    const QImage opaque = picture({ 640, 400 }, false);
    const QImage seeThrough = picture({ 300, 300 }, true);
    const QImage wide = picture({ 4000, 300 }, false);
    const QImage cover = picture({ 300, 300 }, false);
    const auto classicNote = [](const QString &text, qint64 id) {
        return NoteBody { text, {}, kSide, noteColor(id, NoteVariant::soft) };
    };
    // The order of the list is the layout order, left to right and then down. Adding or removing a
    // sample on the photo ground also changes the 3 that the test subtracts from the expected
    // paint count.
    return {
        { "classic note, short", classicNote(shortNote, 1), Ground::classic },
        { "classic note, two lines", classicNote(twoLines, 2), Ground::classic },
        { "classic note, long", classicNote(longNote, 3), Ground::classic },
        { "classic note, Chinese", classicNote(chinese, 6), Ground::classic },
        { "index note, short", IndexNoteBody { shortNote, {} }, Ground::index },
        { "index note, two lines", IndexNoteBody { twoLines, {} }, Ground::index },
        { "index note, long", IndexNoteBody { longNote, {} }, Ground::index },
        { "index note, Chinese", IndexNoteBody { chinese, {} }, Ground::index },
        { "photo, pending", FullBleedImage {}, Ground::photo },
        { "photo, failed", FullBleedImage { {}, true }, Ground::photo },
        { "photo, classic capsule", FullBleedImage { opaque, false, u"640×400"_s }, Ground::photo },
        { "transparent PNG, index",
          FullBleedImage { seeThrough, false, u"300×300"_s, CardStyle::index }, Ground::index },
        { "image file 4000×300", CenteredThumbnail { wide }, Ground::classic },
        { "swatch #FFCC00", ColorSwatchBody { u"#FFCC00"_s, QColor(255, 204, 0) },
          Ground::classic },
        { "swatch rgb(18, 52, 86)", ColorSwatchBody { u"rgb(18, 52, 86)"_s, QColor(18, 52, 86) },
          Ground::classic },
        { "swatch #ff880080", ColorSwatchBody { u"#ff880080"_s, QColor(255, 136, 0, 128) },
          Ground::classic },
        { "music, no artwork", MusicCardBody {}, Ground::classic },
        { "music, artwork", MusicCardBody { cover }, Ground::classic },
        { "swatch #000000", ColorSwatchBody { u"#000000"_s, QColor(0, 0, 0) }, Ground::classic },
        { "index music, artwork", MusicCardBody { cover }, Ground::index },
    };
}

CardStyle styleOf(const Sample &sample)
{
    return sample.ground == Ground::index ? CardStyle::index : CardStyle::classic;
}

// Where the face of sample `i` is drawn in a column, under its label.
QRectF faceArea(int i, const Sample &sample)
{
    // Index 5 is column 1, row 1: the origin is (20 + 270, 40 + 240) = (290, 280), and the face
    // starts 12 lower, at y = 292. The strip of 12 is where the label goes.
    const QPointF origin(20 + (i % kColumns) * kCellWidth, 40 + (i / kColumns) * kCellHeight);
    const qreal height = contentHeight(kSide, styleOf(sample));
    return { origin.x(), origin.y() + 12, kSide - 20, height };
}

void drawColumn(QPainter &p, Appearance appearance, const QList<Sample> &all, CardFaceCache &cache)
{
    const bool dark = appearance == Appearance::dark;
    p.fillRect(QRect(0, 0, kColumnWidth, kRows * kCellHeight + 40),
               dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef));
    p.setPen(DynamicColors::primary(appearance));
    p.setFont(Fonts::system(15, QFont::DemiBold));
    p.drawText(QPointF(20, 26), dark ? u"Dark"_s : u"Light"_s);
    for (int i = 0; i < all.size(); ++i) {
        const Sample &sample = all.at(i);
        const CardStyle style = styleOf(sample);
        const QRectF area = faceArea(i, sample);
        const QRectF card = area.adjusted(0, -12, 0, 0);
        // The fills go from back to front: card, ground, face. An index face gets no ground of its
        // own, so the paper filled here is what shows behind it.
        p.fillRect(
            card,
            (style == CardStyle::index ? CardSurface::indexPaper() : PanelSurface::elevated())
                .resolved(appearance));
        const Appearance faceAppearance
            = sample.ground == Ground::photo ? Appearance::dark : appearance;
        if (sample.ground == Ground::photo)
            p.fillRect(area, QColor::fromRgbF(0.04f, 0.04f, 0.04f));
        else if (sample.ground == Ground::classic)
            p.fillRect(area, ChromeGray::sunken().resolved(appearance));
        cache.draw(p, area, sample.face, faceAppearance);
        p.setPen(DynamicColors::primary(appearance));
        p.setFont(Fonts::system(11));
        p.drawText(QPointF(card.left(), card.top() + 9), QString::fromUtf8(sample.label));
    }
}

TEST(CardFacesRenderSheet, DrawsEveryFaceInBothAppearances)
{
    const int height = kRows * kCellHeight + 40;
    QImage sheet(2 * kColumnWidth, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    const QList<Sample> all = samples();
    // Twenty faces in two columns make 40 draws. Three samples stand on the photo ground, so 37
    // paintings are expected; with a cache for each column those three would be painted twice.
    CardFaceCache cache;
    {
        // The enclosing block ends the painter's life before the sheet is saved and its pixels are
        // read.
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawColumn(p, Appearance::light, all, cache);
        // `drawColumn` works in the coordinates of its own column, so the dark one is placed by
        // moving the painter. The checks below add the same offset.
        p.translate(kColumnWidth, 0);
        drawColumn(p, Appearance::dark, all, cache);
    }
    // The photos are drawn dark in both columns, so the second column finds them kept.
    EXPECT_EQ(cache.paintedCount(), 2 * all.size() - 3);
    EXPECT_TRUE(test::saveScreenshot(sheet, u"cards-faces-render-sheet"_s));

    // Has to match the fill `drawColumn` puts under photos, because the check of the pending photo
    // measures its distance from this colour.
    const QColor photoGround = QColor::fromRgbF(0.04f, 0.04f, 0.04f);
    for (const int column : { 0, 1 }) {
        SCOPED_TRACE(column == 0 ? "light" : "dark");
        for (int i = 0; i < all.size(); ++i) {
            const Sample &sample = all.at(i);
            SCOPED_TRACE(sample.label);
            const QRect area
                = faceArea(i, sample).toAlignedRect().translated(column * kColumnWidth, 0);
            const QString label = QString::fromUtf8(sample.label);
            // The order of the branches matters. "music, no artwork" also contains "artwork" and
            // would otherwise be held to the picture check. The half transparent swatch fails the
            // alpha test and falls through to the last branch.
            if (label == u"photo, pending") {
                // One flat fill over the photo's ground until the picture comes.
                EXPECT_EQ(test::inkIn(sheet, area), 0);
                // Having no ink would also fit a ground that nothing was drawn on; the distance
                // shows that the flat fill is really there.
                EXPECT_GT(test::colourDistance(test::backgroundOf(sheet, area), photoGround), 3);
            } else if (label == u"music, no artwork") {
                // The note placeholder, drawn faintly.
                EXPECT_GT(test::inkIn(sheet, area, 8), 1000);
            } else if (const auto *swatch = std::get_if<ColorSwatchBody>(&sample.face);
                       swatch && swatch->color.alpha() == 255) {
                // The colour fills most of the face, its text over it.
                EXPECT_GT(test::pixelsNear(sheet, swatch->color, area),
                          area.width() * area.height() / 4)
                    << swatch->preview.toStdString();
                // A bare fill would satisfy the count above, a quarter of 230 by 178 or 10,235
                // pixels, yet hold no ink, so this check fails if the text is missing.
                EXPECT_GT(test::inkIn(sheet, area), 150);
            } else if (label.contains(u"artwork") || label.startsWith(u"photo, classic")
                       || label.startsWith(u"transparent") || label.startsWith(u"image file")) {
                // A picture.
                EXPECT_GT(test::inkIn(sheet, area), 2000);
            } else {
                // Text, a placeholder symbol or a see-through colour's checks and text.
                EXPECT_GT(test::inkIn(sheet, area), 150);
            }
        }
    }
}

} // namespace
} // namespace mopsel
