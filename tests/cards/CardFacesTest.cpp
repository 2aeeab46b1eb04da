// SPDX-License-Identifier: GPL-3.0-or-later
// The pure rules of the note and music faces: the note palette, the note's text size with a
// stand-in measure and with the real serif font, the bottom fade, and what makes a music card.
#include <gtest/gtest.h>

#include <limits>

#include <QList>

#include "UI/Panel/Cards/ItemCardMusic.h"
#include "UI/Panel/Cards/ItemCardNotes.h"
#include "UI/Panel/Cards/ItemCardPhoto.h"
#include "UI/Panel/Cards/ItemCardSwatch.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using CardMetrics::NoteLayout;
using ItemCardView::NoteScale;

// Checks the value functions behind the card faces with plain inputs and expected results, without
// drawing a card. The three scales here are shared by the two note size tests: the first passes in
// its own measuring function, so that the table alone decides, and the second leaves measuring to
// the default. Limits are approached from both sides, such as 512 and 513 bytes of text or the two
// greys between which the ink changes.
constexpr NoteScale kLarge { 18, 3, true };
constexpr NoteScale kMedium { 15, 3, true };
constexpr NoteScale kSmall { 13, 2.5, false };

TEST(NoteColor, RowsFollowTheIdsRemainderAndSoftenTheirValues)
{
    const auto rowOf = [](qint64 id) {
        return ItemCardView::noteColor(id, ItemCardView::NoteVariant::standard);
    };
    // Ids eight apart share a row and the sign is dropped, so 11, 19 and -3 all land where 3 does.
    EXPECT_EQ(rowOf(11), rowOf(3));
    EXPECT_EQ(rowOf(19), rowOf(3));
    EXPECT_EQ(rowOf(-3), rowOf(3));
    // The lowest qint64 has no positive counterpart, so negating it would overflow. Its magnitude,
    // 2 to the 63rd, divides by eight and belongs with id 0.
    EXPECT_EQ(rowOf(std::numeric_limits<qint64>::min()), rowOf(0));
    EXPECT_NE(rowOf(4), rowOf(3));
    EXPECT_NEAR(rowOf(3).dark.hsvHueF(), 168.0 / 360, 1e-4);

    const DynamicColor soft = ItemCardView::noteColor(8, ItemCardView::NoteVariant::soft);
    EXPECT_NEAR(soft.dark.hsvHueF(), 45.0 / 360, 1e-4);
    EXPECT_NEAR(soft.dark.hsvSaturationF(), 0.5096, 1e-4);
    EXPECT_NEAR(soft.dark.valueF(), 0.3332, 1e-4);
    EXPECT_NEAR(soft.light.hsvSaturationF(), 0.315, 1e-4);
    EXPECT_NEAR(soft.light.valueF(), 0.975, 1e-4);
    EXPECT_EQ(soft.light.alphaF(), 1.0);
}

TEST(NoteColor, CategoryNoteColourWinsOverThePalette)
{
    Category category;
    category.colorHex = Category::palette().at(2).toString();
    // With a category the id has no say; id 9 returns below with a null category and falls back to
    // the soft palette.
    for (qint64 id : { 1, 2, 9 })
        EXPECT_EQ(ItemCardView::noteSurface(id, &category), category.noteSurfaceColor());
    EXPECT_EQ(ItemCardView::noteSurface(9, nullptr),
              ItemCardView::noteColor(9, ItemCardView::NoteVariant::soft));
}

// Text over 512 UTF-8 bytes is small without measuring. Otherwise one line at 18 gives large;
// failing that, 15 is tried, where one line, or two with at least four glyphs, gives medium and
// the rest small. Each case holds the layouts answered at both sizes and the number of
// measurements allowed, so a needless one fails too.
TEST(NoteScale, LengthAndLinesChooseTheSize)
{
    struct Case
    {
        const char *name;
        QString text;
        NoteLayout at18;
        NoteLayout at15;
        NoteScale expected;
        int measures;
    };
    const QString bytes512(512, u'a');
    // The CJK character used here takes three bytes in UTF-8, so 170 make 510 and are measured
    // while 171 make 513 and are not. The unmeasured cases carry one-line layouts that would yield
    // the large scale if they were consulted.
    const QList<Case> cases {
        { "empty text", u""_s, { 1, 0 }, { 1, 0 }, kLarge, 1 },
        { "512 bytes measured", bytes512, { 1, 512 }, { 1, 512 }, kLarge, 1 },
        { "513 bytes unmeasured", bytes512 + u'a', { 1, 1 }, { 1, 1 }, kSmall, 0 },
        { "170 CJK measured", QString(170, QChar(0x4E2D)), { 1, 170 }, { 1, 170 }, kLarge, 1 },
        { "171 CJK unmeasured", QString(171, QChar(0x4E2D)), { 1, 1 }, { 1, 1 }, kSmall, 0 },
        { "one line at 15", u"x"_s, { 2, 5 }, { 1, 30 }, kMedium, 2 },
        { "two lines, four glyphs", u"x"_s, { 2, 9 }, { 2, 4 }, kMedium, 2 },
        { "two lines, three glyphs", u"x"_s, { 2, 9 }, { 2, 3 }, kSmall, 2 },
        { "three lines", u"x"_s, { 3, 9 }, { 3, 20 }, kSmall, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int measures = 0;
        const auto measure = [&](const QString &, qreal fontSize, qreal side) {
            ++measures;
            EXPECT_EQ(side, 250);
            return std::optional(fontSize == 18 ? c.at18 : c.at15);
        };
        EXPECT_EQ(ItemCardView::noteScale(c.text, 250, measure), c.expected);
        EXPECT_EQ(measures, c.measures);
    }
}

TEST(NoteScale, RealSerifFontSizesShortAndLongNotes)
{
    EXPECT_EQ(ItemCardView::noteScale(u"Milk, eggs"_s, 250), kLarge);
    EXPECT_EQ(ItemCardView::noteScale(u""_s, 250), kLarge);
    const QString sentence = u"The quick brown fox jumps over the lazy dog again and again. "_s;
    // The sentence has 61 characters. Four copies are 244 bytes, so the font is measured and the
    // text found too long; nine are 549, over the byte limit, and reach the same scale without
    // measuring.
    EXPECT_EQ(ItemCardView::noteScale(sentence.repeated(4), 250), kSmall);
    EXPECT_EQ(ItemCardView::noteScale(sentence.repeated(9), 250), kSmall);
}

TEST(FadeMask, EndsAtTheReserveAndFallsBackWithoutHeight)
{
    // The fade spans 0.16 of the height and ends where the reserve begins: with 20 of 200
    // reserved, the end is 1 - 20 / 200 = 0.9 and the start 0.74.
    EXPECT_EQ(ItemCardView::fadeMask(178), (ItemCardView::FadeStops { 0.84, 1.0 }));
    const ItemCardView::FadeStops reserved = ItemCardView::fadeMask(200, 20);
    EXPECT_DOUBLE_EQ(reserved.end, 0.9);
    EXPECT_DOUBLE_EQ(reserved.start, 0.74);
    for (qreal height : { 0.0, -12.0 }) {
        const ItemCardView::FadeStops fallback = ItemCardView::fadeMask(height);
        EXPECT_DOUBLE_EQ(fallback.end, 0.84);
        EXPECT_DOUBLE_EQ(fallback.start, 0.68);
    }
    // A reserve as large as the height puts the end at 0; the start would be -0.16 and is held at
    // 0.
    EXPECT_EQ(ItemCardView::fadeMask(10, 10).start, 0.0);
}

TEST(IndexNote, ContentHeightsAndRulesEvery24PixelsToTheBottom)
{
    // A classic card loses 72 of its side, so 250 gives 178. A side of 60 would give -12, and the
    // result stops at 0.
    EXPECT_EQ(ItemCardView::contentHeight(250, CardStyle::classic), 178);
    EXPECT_EQ(ItemCardView::contentHeight(60, CardStyle::classic), 0);
    EXPECT_DOUBLE_EQ(ItemCardView::contentHeight(250, CardStyle::index),
                     250 - (ItemCardView::indexTabLineHeight() + 13) - 34);
    EXPECT_EQ(ItemCardView::contentHeight(20, CardStyle::index), 0);

    // Rules stand at ascender + 16 and then every 24, as long as they lie strictly above the
    // bottom edge: 98 is kept at height 100 but dropped at height 98, and at height 26 the first
    // rule itself is lost.
    EXPECT_EQ(ItemCardView::indexRuleOffsets(100, 10), (QList<qreal> { 26, 50, 74, 98 }));
    EXPECT_EQ(ItemCardView::indexRuleOffsets(98, 10), (QList<qreal> { 26, 50, 74 }));
    EXPECT_TRUE(ItemCardView::indexRuleOffsets(26, 10).isEmpty());
    // The real serif face: the first rule 16 below its ascent, the rules going on to the paper's
    // end whatever text stands above them.
    const qreal ascender = ItemCardView::indexRuleAscender();
    const QList<qreal> rules = ItemCardView::indexRuleOffsets(200);
    // Ends the test when there are no rules, as `first` and `last` need a list that is not empty.
    ASSERT_FALSE(rules.isEmpty());
    EXPECT_DOUBLE_EQ(rules.first(), ascender + 16);
    EXPECT_GT(rules.last() + 24, 200 - 1e-9);
    EXPECT_GT(ItemCardView::indexRuleLineHeight(), ascender);
    EXPECT_GT(ascender, 8);
}

TEST(Photo, FramedFileThumbnailFitsIn225By160)
{
    const QSizeF area(226, 178);
    // The limits shrink to the area where that is smaller. A 4000 by 300 image scales by 225 /
    // 4000, giving 16.875 high; 300 by 4000 scales by 160 / 4000, giving 12 wide. Small images are
    // enlarged, and an empty image or area gives an empty size.
    EXPECT_EQ(ItemCardView::framedThumbnailSize({ 4000, 300 }, area), QSizeF(225, 16.875));
    EXPECT_EQ(ItemCardView::framedThumbnailSize({ 300, 4000 }, area), QSizeF(12, 160));
    EXPECT_EQ(ItemCardView::framedThumbnailSize({ 40, 40 }, area), QSizeF(160, 160));
    EXPECT_EQ(ItemCardView::framedThumbnailSize({ 400, 200 }, { 100, 300 }), QSizeF(100, 50));
    EXPECT_TRUE(ItemCardView::framedThumbnailSize({ 0, 10 }, area).isEmpty());
    EXPECT_TRUE(ItemCardView::framedThumbnailSize({ 10, 10 }, { 0, 0 }).isEmpty());
}

TEST(Swatch, WritesTheOtherNotationInTheInkThatContrastsMore)
{
    QColor darkInk(Qt::black);
    darkInk.setAlphaF(0.8f);
    const QColor whiteInk(Qt::white);
    using ItemCardView::SwatchText;
    // The first text is the input without its outer white space, the second the other notation:
    // hex becomes rgb, and rgb becomes hex, with 18, 52, 86 written as 12, 34, 56.
    EXPECT_EQ(ItemCardView::swatchText(u"  #FFCC00\n"_s, QColor(255, 204, 0)),
              (SwatchText { u"#FFCC00"_s, u"rgb(255, 204, 0)"_s, darkInk }));
    EXPECT_EQ(ItemCardView::swatchText(u"#000000"_s, QColor(0, 0, 0)),
              (SwatchText { u"#000000"_s, u"rgb(0, 0, 0)"_s, whiteInk }));
    EXPECT_EQ(ItemCardView::swatchText(u"rgb(18, 52, 86)"_s, QColor(18, 52, 86)),
              (SwatchText { u"rgb(18, 52, 86)"_s, u"#123456"_s, whiteInk }));
    // Alpha fills the card (the painter's business) but changes neither ink nor numbers.
    EXPECT_EQ(ItemCardView::swatchText(u"#ff880080"_s, QColor(255, 136, 0, 128)),
              (SwatchText { u"#ff880080"_s, u"rgb(255, 136, 0)"_s, darkInk }));
    // The switch from white to dark ink lies at a luminance of about 0.1791.
    EXPECT_EQ(ItemCardView::swatchText(u"#757575"_s, QColor(0x75, 0x75, 0x75)).ink, whiteInk);
    EXPECT_EQ(ItemCardView::swatchText(u"#767676"_s, QColor(0x76, 0x76, 0x76)).ink, darkInk);
    EXPECT_NEAR(ItemCardView::relativeLuminance(QColor(Qt::white)), 1.0, 1e-9);
    // Fully transparent red still counts with red's full weight, as alpha is left out.
    EXPECT_NEAR(ItemCardView::relativeLuminance(QColor(255, 0, 0, 0)), 0.2126, 1e-9);
}

TEST(MusicCard, TitleAndLinesMakeAMusicCardAndItsFooter)
{
    struct Case
    {
        const char *name;
        ItemType type;
        QString preview;
        bool music;
        QString meta;
    };
    const QString store = u"https://music.example/album/1"_s;
    // Music needs plain text, a line break in the preview and a title equal to the first line. The
    // meta text joins the second and third lines with a middle dot, dropping empty lines and web
    // addresses. It does not depend on the music verdict, so the rich text case has "Band" but is
    // no music.
    const QList<Case> cases {
        { "track with store line", ItemType::text,
          u"Song\nBand \u00B7 Record \u00B7 3:45\n"_s + store, true,
          u"Band \u00B7 Record \u00B7 3:45"_s },
        { "empty second line", ItemType::text, u"Song\n\nLive"_s, true, u"Live"_s },
        { "two store lines", ItemType::text, u"Song\n"_s + store + u'\n' + store, true, u""_s },
        { "both lines", ItemType::text, u"Song\nBand\n3:45 \u00B7 Pop"_s, true,
          u"Band \u00B7 3:45 \u00B7 Pop"_s },
        { "one line", ItemType::text, u"Song"_s, false, u""_s },
        { "two-line note titled by its first line", ItemType::text, u"Song\nbuy milk"_s, true,
          u"buy milk"_s },
        { "rich text", ItemType::rtf, u"Song\nBand"_s, false, u"Band"_s },
        { "CR LF is no line break", ItemType::text, u"Song\r\nBand"_s, false, u""_s },
        { "first line differs", ItemType::text, u"Song!\nBand"_s, false, u"Band"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardItem item;
        item.type = c.type;
        item.preview = c.preview;
        item.title = u"Song"_s;
        EXPECT_EQ(ItemCardView::isMusic(item), c.music);
        EXPECT_EQ(ItemCardView::musicMeta(item), c.meta);
    }
    ClipboardItem untitled;
    untitled.preview = u"Song\nBand"_s;
    EXPECT_FALSE(ItemCardView::isMusic(untitled));
    untitled.title = u""_s;
    EXPECT_FALSE(ItemCardView::isMusic(untitled));
    EXPECT_EQ(ItemCardView::previewLine(u"a\r\nb\nc"_s, 1), u"c"_s);
    EXPECT_EQ(ItemCardView::previewLine(u"a\n\n"_s, 2), u""_s);
    EXPECT_EQ(ItemCardView::previewLine(u"a"_s, 5), u""_s);
}

} // namespace
} // namespace mopsel::test
