// SPDX-License-Identifier: GPL-3.0-or-later
// The card faces painted into images: where the notes put their text, rules and fade, how the
// photos fill, back and label their pictures, the swatch's fill and ink through a stand-in colour
// parser, the music face's tile and shadow, and the face cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "Core/Model/Category.h"
#include "Core/RichText/RichText.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardFaceCache.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/Fonts.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using namespace ItemCardView;

constexpr QSize kArea { 230, 178 };

QImage paintFace(const CardFace &face, Appearance appearance = Appearance::light,
                 QSize size = kArea)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintCardFace(p, QRectF(QPointF(0, 0), QSizeF(size)), face, appearance);
    return image;
}

int distance(const QColor &a, const QColor &b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                      std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha()) });
}

// The smallest rectangle holding every pixel of `within` that differs from `ground` by more
// than `tolerance` in a channel; empty when there is none.
QRect inkBox(const QImage &image, const QColor &ground, int tolerance = 60, QRect within = {})
{
    if (within.isNull())
        within = image.rect();
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (distance(image.pixelColor(x, y), ground) > tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The darkest lightness in a band of rows.
int darkest(const QImage &image, int top, int bottom)
{
    int darkest = 255;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    }
    return darkest;
}

QImage solid(QSize size, const QColor &color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

NoteBody note(const QString &text, qint64 id = 1)
{
    return { text, {}, 250, noteColor(id, NoteVariant::soft) };
}

TEST(NoteBodyPaint, SurfaceIsThePaletteOrTheCategoryColourInEachAppearance)
{
    Category category;
    category.colorHex = Category::palette().at(4).toString();
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const QImage plain = paintFace(note(u"Milk"_s, 3), appearance);
        EXPECT_EQ(plain.pixelColor(1, 1).rgb(),
                  noteColor(11, NoteVariant::soft).resolved(appearance).rgb());
        EXPECT_EQ(plain.pixelColor(kArea.width() - 1, kArea.height() - 1).rgb(),
                  plain.pixelColor(1, 1).rgb())
            << "the surface does not fade";
        const NoteBody filed { u"Milk"_s, {}, 250, noteSurface(3, &category) };
        EXPECT_EQ(paintFace(filed, appearance).pixelColor(1, 1).rgb(),
                  category.noteSurfaceColor().resolved(appearance).rgb());
    }
}

TEST(NoteBodyPaint, ShortNoteIsCentredAndLongNoteStartsBelowTheTopPadding)
{
    const QColor surface = noteColor(1, NoteVariant::soft).light;
    const QRect centred = inkBox(paintFace(note(u"Milk, eggs"_s)), surface);
    ASSERT_FALSE(centred.isEmpty());
    EXPECT_NEAR(centred.center().x(), kArea.width() / 2.0, 3);
    EXPECT_NEAR(centred.center().y(), kArea.height() / 2.0, 4);

    const QString sentence = u"The quick brown fox jumps over the lazy dog again. "_s;
    const QRect topLeading = inkBox(paintFace(note(sentence.repeated(6))), surface);
    ASSERT_FALSE(topLeading.isEmpty());
    EXPECT_GE(topLeading.top(), 12);
    EXPECT_LE(topLeading.top(), 12 + 6);
    EXPECT_GE(topLeading.left(), 16);
    EXPECT_LE(topLeading.left(), 18);
    EXPECT_LE(topLeading.right(), kArea.width() - 16);
}

TEST(NoteBodyPaint, TextFadesOutTowardsTheBottomAndStopsAtTenLines)
{
    const QString sentence = u"The quick brown fox jumps over the lazy dog again. "_s;
    const QImage faded = paintFace(note(sentence.repeated(12)));
    const int h = kArea.height();
    EXPECT_LT(darkest(faded, h * 3 / 10, h * 6 / 10), 90);
    EXPECT_GT(darkest(faded, h * 93 / 100, h * 97 / 100), darkest(faded, h / 4, h / 2) + 80);
    EXPECT_TRUE(
        inkBox(faded, noteColor(1, NoteVariant::soft).light, 60, QRect(0, h - 2, kArea.width(), 2))
            .isEmpty());

    // Thirty short lines in a tall area: ten are drawn, the rest are cut.
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines.append(u"line"_s);
    const QSize tall(230, 900);
    const QImage cut = paintFace(note(lines.join(u'\n')), Appearance::light, tall);
    const QRect box = inkBox(cut, noteColor(1, NoteVariant::soft).light);
    const qreal pitch = QFontMetricsF(CardMetrics::noteFont(13)).lineSpacing() + 2.5;
    EXPECT_GT(box.bottom(), 12 + 9 * pitch);
    EXPECT_LT(box.bottom(), 12 + 10 * pitch + 2);
}

TEST(IndexNoteBodyPaint, RulesEvery24PixelsToTheBottomAndTextOnItsBaseline)
{
    const QSize paper(230, 300);
    const QImage empty = paintFace(IndexNoteBody { {}, {} }, Appearance::light, paper);
    const QList<qreal> rules = indexRuleOffsets(paper.height());
    ASSERT_GE(rules.size(), 11);
    for (const qreal y : rules) {
        const int row = int(y);
        EXPECT_GT(empty.pixelColor(100, row).alpha() + empty.pixelColor(100, row + 1).alpha(), 30)
            << y;
        EXPECT_EQ(empty.pixelColor(100, row - 6).alpha(), 0) << y;
    }
    EXPECT_GT(rules.last(), paper.height() - 25);

    // Two lines of text: the rules go on below them, and the first line sits on its baseline
    // 12 plus the ascent down, 4 above the first rule.
    const QImage written
        = paintFace(IndexNoteBody { u"xxxx\nxxxx"_s, {} }, Appearance::light, paper);
    QRect firstLine;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < paper.width(); ++x) {
            if (written.pixelColor(x, y).alpha() > 160)
                firstLine |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(firstLine.isEmpty());
    EXPECT_NEAR(firstLine.bottom() + 1, 12 + indexRuleAscender(), 1.5);
    EXPECT_GE(firstLine.left(), 18);
    EXPECT_EQ(written.pixelColor(100, int(rules.last())).rgba()
                  | written.pixelColor(100, int(rules.last()) + 1).rgba(),
              empty.pixelColor(100, int(rules.last())).rgba()
                  | empty.pixelColor(100, int(rules.last()) + 1).rgba());
}

// The widest run of columns without ink between the first and the last ink of the rows
// `top` to `bottom`; ink is what differs from `ground` by more than 60 in a channel.
int widestGap(const QImage &image, const QColor &ground, int top, int bottom)
{
    int gap = 0;
    int run = 0;
    bool started = false;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = top; y <= bottom && !ink; ++y)
            ink = distance(image.pixelColor(x, y), ground) > 60;
        if (ink) {
            if (started)
                gap = std::max(gap, run);
            started = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return gap;
}

// A rich text's list reaches the card as each item's bullet or number, a tab and its words. The
// rich-text preview sets the words one space past the bullet; the card's tab once ran to the
// layout's default stop, 80 pixels along, a wide gap on both faces.
TEST(NoteBodyPaint, AListItemsWordsFollowItsBulletClosely)
{
    const std::optional<QString> bullets = RichText::plainTextOfRtf(
        R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}}\listid5}})"
        R"({\listoverridetable{\listoverride\listid5\ls1}})"
        R"(\pard\ls1{\listtext\'95\tab}Milk\par\pard\ls1{\listtext\'95\tab}Eggs\par})");
    const std::optional<QString> numbers = RichText::plainTextOfRtf(
        R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc0}\listid6}})"
        R"({\listoverridetable{\listoverride\listid6\ls2}})"
        R"(\pard\ls2{\listtext 1.\tab}Milk\par\pard\ls2{\listtext 2.\tab}Eggs\par})");
    ASSERT_TRUE(bullets && numbers);
    ASSERT_EQ(*bullets, u"\u2022\tMilk\n\u2022\tEggs\n"_s);
    const QColor surface = noteColor(1, NoteVariant::soft).light;
    const QColor paper = CardSurface::indexPaper().light;
    for (const QString &text : { *bullets, *numbers }) {
        SCOPED_TRACE(text.toStdString());
        // The classic note sets two short lines at 15 pixels, the index note at 13.
        const QImage classic = paintFace(note(text));
        const QRect classicInk = inkBox(classic, surface);
        ASSERT_FALSE(classicInk.isEmpty());
        const QFontMetricsF classicFont(CardMetrics::noteFont(15));
        EXPECT_LE(widestGap(classic, surface, classicInk.top(),
                            classicInk.top() + int(classicFont.capHeight())),
                  2 * classicFont.horizontalAdvance(u' '));

        QImage index(kArea, QImage::Format_ARGB32_Premultiplied);
        index.fill(paper);
        {
            QPainter p(&index);
            paintIndexNoteBody(p, QRectF(QPointF(0, 0), QSizeF(kArea)), IndexNoteBody { text, {} },
                               Appearance::light);
        }
        const QFontMetricsF indexFont(indexRuleFont());
        const int baseline = int(12 + indexRuleAscender());
        EXPECT_LE(widestGap(index, paper, baseline - int(indexFont.capHeight()), baseline - 1),
                  2 * indexFont.horizontalAdvance(u' '));
    }
}

TEST(CodeBreaks, BetweenTokensAndAfterSpacesNeverInsideOne)
{
    struct Case
    {
        const char *text;
        qsizetype at;
        bool breaks;
    };
    const Case cases[] = {
        { "++i", 1, false },         { "i < n; ++i", 7, true }, { "++i)", 2, true },
        { "total", 2, false },       { "a->b", 2, false },      { "a->b", 1, true },
        { "values[i]", 6, true },    { "f(x)", 3, false },      { "a, b", 1, false },
        { "a, b", 3, true },         { "x = 1", 1, false },     { "\u00e9t\u00e9", 2, false },
        { "to it.", 5, false },      { "to it.\nx", 5, false }, { "a.b", 1, true },
        // Chinese goes on between any two characters, never before a closing mark.
        { "總和然後", 2, true },     { "總和，然後", 2, false }, { "(總和)", 3, false },
        { "int 總和", 5, true },     { "x總和", 1, true },       { "「你好」", 3, false },
        // Never inside a character, nor before a mark that belongs to the one before.
        { "a\U00020000\U00020001", 2, false },                  { "e\u0301", 1, false },
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(CardBodyPainting::isCodeBreak(text, c.at), c.breaks) << c.text << " at " << c.at;
    }
}

// Code laid out in lines at many widths, as the code card and a code file's snippet lay it out:
// nothing is lost, a hard line end always ends a line, a line that fits the width is one line
// (also when it fits exactly), a wrapped line ends between tokens (`++i` never reads as "+" and
// "+i") unless a token is longer than the room a line gives it, and Chinese fills its lines.
TEST(CodeBodyWrap, MultiLineCodeKeepsLinesThatFitWholeAndTokensWholeAtEveryWidth)
{
    struct Case
    {
        const char *name;
        QString code;
    };
    const Case cases[] = {
        // Issue #103: `int main(void)` / `{`, `printf("hi\n` / `");`.
        { "indented next lines",
          u"#include <stdio.h>\nint main(void) {\n    printf(\"hi\\n\");\n    return 0;\n}"_s },
        // Issue #103: `#include <vector` / `>`, `int total =` / `0;`, `values[i]` split.
        { "blank lines and brackets",
          u"#include <vector>\n\nint total = 0;\n\nfor (size_t i = 0; i < count; ++i) {\n"
          "\ttotal += values[i];\n}\n"_s },
        { "operators",
          u"if (a->b != c && d <= e || !done) { ++i; x <<= 2; }\n"
          "  std::move(z)->run();\nreturn x::y;"_s },
        { "Chinese",
          u"// 計算所有數值的總和，然後回傳結果給呼叫者\nint 總和 = 0;\n"
          "    print(\"你好，世界\");\n  總和 += 值[i];"_s },
        { "CR LF line ends", u"int a = 1;\r\n    int b = 2;\r\n\r\n}"_s },
        { "a token longer than a line",
          u"x = aVeryLongIdentifierThatCannotFitOnAnyOfTheseLines + 1;\n"
          "                y = anotherLongNameForTheIndentedLine;"_s },
    };
    // The code card's font.
    const QFont font = Fonts::monospaced(11.5);
    const qreal column = QFontMetricsF(font).horizontalAdvance(u'm');
    // A piece's width as one line lays it out (tabs included), without its trailing spaces.
    const auto advance = [&font](const QString &piece) {
        QTextLayout single(piece, font);
        single.beginLayout();
        const QTextLine line = single.createLine();
        single.endLayout();
        return line.naturalTextWidth();
    };
    const QString joiners = u"+-=<>&|!:"_s;
    // Chinese is broken between any two characters, as a Chinese text is.
    const auto wordChar = [](QChar c) {
        return (c.isLetterOrNumber() || c == u'_') && c.script() != QChar::Script_Han;
    };
    const auto sameToken = [&](QChar a, QChar b) {
        return (wordChar(a) && wordChar(b)) || (joiners.contains(a) && joiners.contains(b));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = CardBodyPainting::withLayoutLineBreaks(c.code);
        // The widths of a few cards, and exactly those of the text's lines.
        QList<qreal> widths;
        for (const int columns : { 14, 18, 24, 32, 44 })
            widths.append(columns * column + 0.5);
        const QStringList lines = QString(text).remove(QChar(0x200B)).split(QChar::LineSeparator);
        for (const QString &line : lines) {
            if (advance(line) > 8 * column)
                widths.append(advance(line));
        }
        for (const qreal width : std::as_const(widths)) {
            SCOPED_TRACE(width);
            QTextLayout layout(text, font);
            ASSERT_LT(CardBodyPainting::wrapCodeLines(layout, width, 200), 200);
            QStringList laidOut;
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                laidOut.append(text.mid(line.textStart(), line.textLength()));
            }
            const std::string shown
                = laidOut.join(u" | "_s).replace(QChar::LineSeparator, u"⏎"_s).toStdString();
            ASSERT_EQ(laidOut.join(QString()), text) << shown;
            qsizetype lineStart = 0; // where the text's line of the laid-out line starts
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const qsizetype start = line.textStart();
                const qsizetype end = start + line.textLength();
                const QString piece = text.mid(start, end - start);
                EXPECT_FALSE(piece.chopped(1).contains(QChar::LineSeparator)) << shown;
                if (piece.endsWith(QChar::LineSeparator) || end == text.size()) {
                    lineStart = end;
                    continue;
                }
                // The line goes on in the next one.
                qsizetype lineEnd = text.indexOf(QChar::LineSeparator, end);
                if (lineEnd < 0)
                    lineEnd = text.size();
                EXPECT_GT(advance(text.mid(lineStart, lineEnd - lineStart)), width)
                    << "a line that fits is broken\n" << shown;
                const QString token = piece.trimmed();
                bool oneToken = !token.isEmpty();
                for (qsizetype k = 1; k < token.size(); ++k)
                    oneToken = oneToken && sameToken(token.at(k - 1), token.at(k));
                EXPECT_TRUE(oneToken || !sameToken(text.at(end - 1), text.at(end)))
                    << "a token is broken\n" << shown;
                // Chinese, written without spaces, goes on to the next line only where its next
                // character (with a mark that stays with it) would not fit.
                if (text.at(end).script() == QChar::Script_Han) {
                    qsizetype next = end + 1;
                    while (next < lineEnd && !CardBodyPainting::isCodeBreak(text, next))
                        ++next;
                    EXPECT_GT(advance(text.mid(start, next - start)), width - 0.5)
                        << "Chinese is broken early\n" << shown;
                }
            }
        }
    }
}

TEST(FullBleedImagePaint, PendingFillPlaceholderAndBacking)
{
    const QImage pending = paintFace(FullBleedImage {});
    const QColor divider = ChromeGray::divider().resolved(Appearance::light);
    EXPECT_EQ(distance(pending.pixelColor(0, 0), divider), 0);
    EXPECT_EQ(distance(pending.pixelColor(229, 177), divider), 0);

    const QImage failed = paintFace(FullBleedImage { {}, true, u"Image"_s });
    const QRect symbol = inkBox(failed, Qt::transparent, 20);
    ASSERT_FALSE(symbol.isEmpty());
    EXPECT_TRUE(QRect(95, 69, 40, 40).contains(symbol)) << symbol.x() << "," << symbol.y();
    EXPECT_EQ(failed.pixelColor(0, 0).alpha(), 0);

    // A see-through picture lies on black over the whole frame; an opaque one leaves the card's
    // ground around it.
    const QImage clear = solid({ 100, 50 }, Qt::transparent, QImage::Format_ARGB32);
    const QImage backed = paintFace(FullBleedImage { clear, false, {}, CardStyle::index });
    EXPECT_EQ(backed.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(backed.pixelColor(229, 177), QColor(Qt::black));
    const QImage opaque
        = paintFace(FullBleedImage { solid({ 100, 50 }, Qt::red), false, {}, CardStyle::index });
    EXPECT_EQ(opaque.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(opaque.pixelColor(115, 89), QColor(Qt::red));
    // 230 × 115, centred: its edge rows lie half a pixel off the grid.
    const QRect fitted = inkBox(opaque, Qt::transparent, 20);
    EXPECT_EQ(fitted.width(), 230);
    EXPECT_NEAR(fitted.height(), 115.5, 0.6);
    EXPECT_NEAR(fitted.center().y(), 88.5, 1);
}

TEST(FullBleedImagePaint, FooterCapsuleInTheClassicStyleOnly)
{
    const QImage red = solid(kArea, Qt::red);
    const QImage classic = paintFace(FullBleedImage { red, false, u"1920×1080"_s });
    const QImage index = paintFace(FullBleedImage { red, false, u"1920×1080"_s, CardStyle::index });
    const QRect capsule = inkBox(classic, Qt::red, 40);
    ASSERT_FALSE(capsule.isEmpty());
    EXPECT_EQ(capsule.right(), kArea.width() - 7 - 1);
    EXPECT_EQ(capsule.bottom(), kArea.height() - 7 - 1);
    EXPECT_GT(capsule.width(), capsule.height());
    EXPECT_TRUE(inkBox(index, Qt::red, 40).isEmpty());
}

TEST(CenteredThumbnailPaint, WidePictureDrawn225WideAndCentred)
{
    const QImage drawn
        = paintFace(CenteredThumbnail { solid({ 4000, 300 }, Qt::blue) }, Appearance::dark);
    const QRect box = inkBox(drawn, Qt::transparent, 120);
    EXPECT_NEAR(box.width(), 225, 1);
    EXPECT_NEAR(box.height(), 16.875, 1.2);
    EXPECT_NEAR(box.center().x(), 115, 1);
    EXPECT_NEAR(box.center().y(), 89, 1);

    const QImage pending = paintFace(CenteredThumbnail {}, Appearance::dark);
    EXPECT_EQ(distance(pending.pixelColor(5, 5), ChromeGray::divider().dark), 0);
}

ClipboardItem textItem(ItemType type, const QString &preview)
{
    ClipboardItem item;
    item.id = ItemId { 7 };
    item.type = type;
    item.content = preview;
    item.preview = preview;
    return item;
}

TEST(SwatchColor, OnlyTextItemsThatTheColourParserReads)
{
    const ColorChipPreviewParser parser;
    EXPECT_EQ(swatchColor(textItem(ItemType::text, u"#FFCC00"_s), parser), QColor(255, 204, 0));
    EXPECT_EQ(swatchColor(textItem(ItemType::rtf, u" rgb(18, 52, 86)\n"_s), parser),
              QColor(18, 52, 86));
    EXPECT_EQ(swatchColor(textItem(ItemType::text, u"milk"_s), parser), std::nullopt);
    EXPECT_EQ(swatchColor(textItem(ItemType::url, u"#FFCC00"_s), parser), std::nullopt);
    EXPECT_EQ(swatchColor(textItem(ItemType::text, u"hsl(120, 100%, 50%)"_s), parser),
              QColor(0, 255, 0));
}

TEST(ColorSwatchBodyPaint, FillsWithTheColourAndWritesInTheContrastingInk)
{
    const ColorChipPreviewParser parser;
    struct Case
    {
        const char *name;
        QString preview;
        QString secondary;
        bool darkInk;
    };
    const Case cases[] = {
        { "yellow", u"#FFCC00"_s, u"rgb(255, 204, 0)"_s, true },
        { "black", u"#000000"_s, u"rgb(0, 0, 0)"_s, false },
        { "rgb notation", u"rgb(18, 52, 86)"_s, u"#123456"_s, false },
        { "trimmed", u"  #FFCC00 \n"_s, u"rgb(255, 204, 0)"_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto color = swatchColor(textItem(ItemType::text, c.preview), parser);
        ASSERT_TRUE(color);
        const SwatchText text = swatchText(c.preview, *color);
        EXPECT_EQ(text.primary, c.preview.trimmed());
        EXPECT_EQ(text.secondary, c.secondary);
        const QImage drawn = paintFace(ColorSwatchBody { c.preview, *color });
        EXPECT_EQ(drawn.pixelColor(2, 2), *color);
        const QRect ink = inkBox(drawn, *color, 90);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_NEAR(ink.center().x(), kArea.width() / 2.0, 4);
        EXPECT_NEAR(ink.center().y(), kArea.height() / 2.0, 6);
        int lightest = 0;
        int darkestInk = 255;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            for (int x = ink.left(); x <= ink.right(); ++x) {
                lightest = std::max(lightest, drawn.pixelColor(x, y).lightness());
                darkestInk = std::min(darkestInk, drawn.pixelColor(x, y).lightness());
            }
        }
        if (c.darkInk)
            EXPECT_LT(darkestInk, 60);
        else
            EXPECT_GT(lightest, 200);
        EXPECT_EQ(text.ink.lightness() < 128, c.darkInk);
    }

    // Half-transparent orange fills at half opacity; its ink and numbers are those of the
    // opaque colour.
    const auto orange = parser.parse(u"#ff880080");
    ASSERT_TRUE(orange);
    const QImage drawn = paintFace(ColorSwatchBody { u"#ff880080"_s, *orange });
    EXPECT_NEAR(drawn.pixelColor(2, 2).alpha(), 128, 1);
    EXPECT_EQ(swatchText(u"#ff880080"_s, *orange),
              (SwatchText { u"#ff880080"_s, u"rgb(255, 136, 0)"_s,
                            swatchText(u"#ff8800"_s, QColor(255, 136, 0)).ink }));
    EXPECT_GT(inkBox(drawn, drawn.pixelColor(2, 2), 90).width(), 40);
}

TEST(MusicCardBodyPaint, PlaceholderCastsNoShadowAndArtworkDoes)
{
    const QImage placeholder = paintFace(MusicCardBody {}, Appearance::light);
    EXPECT_NEAR(placeholder.pixelColor(115, 30).alpha(), 0.06 * 255, 1.5);
    EXPECT_EQ(placeholder.pixelColor(115, 171).alpha(), 0);
    EXPECT_EQ(placeholder.pixelColor(5, 89).alpha(), 0);
    // The note sits in the middle of the tile.
    EXPECT_GT(placeholder.pixelColor(115, 89).alpha() + placeholder.pixelColor(112, 95).alpha()
                  + placeholder.pixelColor(118, 83).alpha(),
              3 * 16);

    const QImage art = paintFace(MusicCardBody { solid({ 300, 300 }, Qt::red) });
    EXPECT_EQ(art.pixelColor(115, 89), QColor(Qt::red));
    EXPECT_EQ(inkBox(art, Qt::transparent, 200), QRect(36, 10, 158, 158));
    EXPECT_GT(art.pixelColor(115, 171).alpha(), 0) << "shadow under the artwork";
    EXPECT_EQ(art.pixelColor(115, 177).alpha(), 0);
}

TEST(CardFaceCache, PaintsOnceForTheSameFaceSizeAndAppearance)
{
    CardFaceCache cache;
    QImage target(260, 200, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter p(&target);
    const QRectF area(10, 10, 230, 178);
    NoteBody body = note(u"Milk, eggs"_s);
    body.contentHash = u"hash-1"_s;

    cache.draw(p, area, body, Appearance::light);
    cache.draw(p, area, body, Appearance::light);
    cache.draw(p, area.translated(5, 0), body, Appearance::light);
    EXPECT_EQ(cache.paintedCount(), 1);
    cache.draw(p, area, body, Appearance::dark);
    cache.draw(p, area.adjusted(0, 0, 0, -20), body, Appearance::light);
    NoteBody edited = body;
    edited.contentHash = u"hash-2"_s;
    cache.draw(p, area, edited, Appearance::light);
    cache.draw(p, area, IndexNoteBody { body.preview, body.contentHash }, Appearance::light);
    EXPECT_EQ(cache.paintedCount(), 5);
    EXPECT_EQ(cache.count(), 5);

    // Photos are known by their picture: a new thumbnail is a new face, the same one is not.
    const QImage picture = solid({ 40, 30 }, Qt::green);
    cache.draw(p, area, FullBleedImage { picture }, Appearance::light);
    cache.draw(p, area, FullBleedImage { picture }, Appearance::light);
    cache.draw(p, area, FullBleedImage { solid({ 40, 30 }, Qt::green) }, Appearance::light);
    EXPECT_EQ(cache.paintedCount(), 7);
    p.end();

    // What the cache draws is what the painter draws.
    QImage direct(260, 200, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    QImage cached = direct;
    {
        QPainter d(&direct);
        paintCardFace(d, area, body, Appearance::dark);
        QPainter c(&cached);
        CardFaceCache fresh;
        fresh.draw(c, area, body, Appearance::dark);
        fresh.draw(c, area, body, Appearance::dark);
    }
    EXPECT_EQ(direct, cached);
}

// A face kept on its ground with its corners rounded off, drawn without a clip, is the face
// painted on that ground inside a clip to the rounded area: the same pixels but for the
// antialiased edge of each corner's arc (where the clip blends the ground in twice).
TEST(CardFaceCache, AFaceSetOnItsGroundIsTheFaceClippedToItsRoundedArea)
{
    const QRectF area(10, 10, 230, 178);
    const QColor surface = Qt::white;
    const QColor ground(0x20, 0x40, 0x80);
    const CardFace faces[]
        = { CenteredThumbnail { solid({ 40, 30 }, Qt::green) },
            FullBleedImage { solid({ 400, 300 }, Qt::red) }, note(u"Milk, eggs"_s) };
    CardFaceCache cache;
    for (const CardFace &face : faces) {
        QImage clipped(260, 200, QImage::Format_ARGB32_Premultiplied);
        clipped.fill(surface);
        QImage kept = clipped;
        {
            QPainter p(&clipped);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath rounded;
            rounded.addRoundedRect(area, 4, 4);
            p.setClipPath(rounded);
            p.fillRect(area, ground);
            paintCardFace(p, area, face, Appearance::light);
        }
        {
            QPainter p(&kept);
            cache.draw(p, area, face, Appearance::light, { .cornerRadius = 4, .ground = ground });
        }
        const QRect corners[] = { QRect(10, 10, 5, 5), QRect(236, 10, 5, 5), QRect(10, 183, 5, 5),
                                  QRect(236, 183, 5, 5) };
        for (int y = 0; y < kept.height(); ++y) {
            for (int x = 0; x < kept.width(); ++x) {
                const bool atACorner = std::ranges::any_of(
                    corners, [&](const QRect &corner) { return corner.contains(x, y); });
                if (!atACorner) {
                    ASSERT_LE(distance(kept.pixelColor(x, y), clipped.pixelColor(x, y)), 2)
                        << x << "," << y;
                }
            }
        }
        // Outside the arc the card's surface shows, inside it the face on its ground.
        EXPECT_EQ(kept.pixelColor(10, 10), surface);
        EXPECT_EQ(kept.pixelColor(240, 187), surface);
        EXPECT_LE(distance(kept.pixelColor(14, 14), clipped.pixelColor(14, 14)), 2);
    }
    // The ground and the corners are part of what a kept face is known by.
    const qint64 painted = cache.paintedCount();
    QImage target(260, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    cache.draw(p, area, faces[0], Appearance::light, { .cornerRadius = 4, .ground = ground });
    cache.draw(p, area, faces[0], Appearance::light, { .cornerRadius = 4, .ground = Qt::gray });
    cache.draw(p, area, faces[0], Appearance::light);
    EXPECT_EQ(cache.paintedCount(), painted + 2);
}

TEST(CardFaceCache, DropsTheLeastRecentlyDrawnBeyondItsBudget)
{
    const qint64 faceBytes = qint64(kArea.width()) * kArea.height() * 4;
    CardFaceCache cache(faceBytes * 2 + 1024);
    QImage target(kArea, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    const QRectF area(QPointF(0, 0), QSizeF(kArea));
    for (const char *hash : { "a", "b", "c" }) {
        NoteBody body = note(QString::fromLatin1(hash));
        body.contentHash = QString::fromLatin1(hash);
        cache.draw(p, area, body, Appearance::light);
    }
    EXPECT_EQ(cache.count(), 2);
    NoteBody first = note(u"a"_s);
    first.contentHash = u"a"_s;
    cache.draw(p, area, first, Appearance::light);
    EXPECT_EQ(cache.paintedCount(), 4);
}

} // namespace
} // namespace mopsel::test
