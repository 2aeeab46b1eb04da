// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTextLayout>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemPreview.h"
#include "UI/Panel/Cards/CardShadow.h"
#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardCaption.h"
#include "UI/Panel/Cards/ItemCardIndex.h"
#include "UI/Panel/Cards/ItemCardView.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Panel/Cards/RelativeTimeText.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel {
namespace {

// Restores English after a test switched the interface language.
struct LanguageScope
{
    // The language is process-wide state, so a scope must end before code that expects English
    // runs. The destructor goes back to English rather than to the language that was set before,
    // so an inner scope nested in a Chinese one would leave English behind for the rest of the
    // outer scope.
    explicit LanguageScope(L10n::Language language) { L10n::setLanguage(language); }
    ~LanguageScope() { L10n::setLanguage(L10n::Language::en); }
    // A copy would run the destructor a second time and switch back to English while the original
    // scope is still open.
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;
};

// Builds a date in the machine's local time zone. The noon default keeps calendar dates stable
// when a test steps back whole days in seconds: a one-hour daylight saving shift lands on 11:00 or
// 13:00 of the same day, where midnight could slip into the day before.
QDateTime local(int y, int m, int d, int h = 12)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0));
}

// Walks both sides of each threshold where the wording changes. Counts are cut off, not rounded:
// 3599 s gives 59 minutes and 172799 s is still one day. From seven days on a date replaces the
// count, so 604800 s before 20 June is 6/13, and 400 days before it falls in another year and
// reads 2024/5/16.
TEST(RelativeTimeTextShort, AgesInBothLanguages)
{
    const QDateTime now = local(2025, 6, 20);
    const struct
    {
        const char *name;
        // Positive values lie in the past, because the loop subtracts them from the reference
        // time. The -5000 row therefore asks for a moment five seconds ahead.
        qint64 elapsedMs;
        QString en;
        QString zh;
    } cases[] = {
        { "in the future", -5000, QStringLiteral("now"), QStringLiteral("剛剛") },
        { "59.9 s", 59900, QStringLiteral("now"), QStringLiteral("剛剛") },
        { "60 s", 60000, QStringLiteral("1m"), QStringLiteral("1 分") },
        { "3599 s", 3599000, QStringLiteral("59m"), QStringLiteral("59 分") },
        { "3600 s", 3600000, QStringLiteral("1h"), QStringLiteral("1 小時") },
        { "86399 s", 86399000, QStringLiteral("23h"), QStringLiteral("23 小時") },
        { "86400 s", 86400000, QStringLiteral("1d"), QStringLiteral("昨天") },
        { "172799 s", 172799000, QStringLiteral("1d"), QStringLiteral("昨天") },
        { "172800 s", 172800000, QStringLiteral("2d"), QStringLiteral("2 天") },
        { "604799 s", 604799000, QStringLiteral("6d"), QStringLiteral("6 天") },
        { "604800 s, same year", 604800000, QStringLiteral("6/13"), QStringLiteral("6/13") },
        { "a year and more", 400LL * 86400000, QStringLiteral("2024/5/16"),
          QStringLiteral("2024/5/16") },
    };
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        // Opened per language and closed at the end of the pass, so the last scope has already put
        // English back before the Simplified Chinese one below is created.
        LanguageScope scope(language);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(RelativeTimeText::shortText(now.addMSecs(-c.elapsedMs), now),
                      language == L10n::Language::en ? c.en : c.zh);
        }
    }
    LanguageScope simplified(L10n::Language::hans);
    EXPECT_EQ(RelativeTimeText::shortText(now.addSecs(-3600), now), QStringLiteral("1 小时"));
}

TEST(RelativeTimeTextShort, DatesAcrossANewYearAndFormattersBuiltOncePerLanguage)
{
    LanguageScope english(L10n::Language::en);
    // Seen from 7 January, 2 January is five days back and still a count, while 30 December is
    // eight days back and needs a date. That date carries its year because the year differs,
    // although little more than a week has passed.
    const QDateTime seen = local(2025, 1, 7);
    // The counter covers the whole process, and earlier tests may have raised it, so the test
    // compares differences and not absolute values.
    const int builds = RelativeTimeText::detail::formatterBuilds();
    EXPECT_EQ(RelativeTimeText::shortText(local(2024, 12, 30), seen), QStringLiteral("2024/12/30"));
    EXPECT_EQ(RelativeTimeText::shortText(local(2025, 1, 2), seen), QStringLiteral("5d"));
    // Exactly seven days back, across the new year.
    EXPECT_EQ(RelativeTimeText::shortText(seen.addSecs(-604800), seen),
              QStringLiteral("2024/12/31"));
    // The remainder keeps the day between 1 and 28, so each pass asks for a valid March date. All
    // of them are about ten months old and so take the date form that needs a formatter.
    for (int i = 0; i < 50; ++i)
        RelativeTimeText::shortText(local(2024, 3, 1 + i % 28), seen);
    // At most one, not exactly one: an English formatter may already exist when the test starts,
    // and then the difference is 0.
    EXPECT_LE(RelativeTimeText::detail::formatterBuilds() - builds, 1);

    const int before = RelativeTimeText::detail::formatterBuilds();
    // Switches without a scope of its own, since the scope at the top of the test restores English
    // at the end.
    L10n::setLanguage(L10n::Language::hant);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(RelativeTimeText::shortText(local(2024, 12, 30), seen),
                  QStringLiteral("2024/12/30"));
    // Here exactly one build is required: the change of language calls for a new formatter, and
    // the 50 calls after it have to share it.
    EXPECT_EQ(RelativeTimeText::detail::formatterBuilds() - before, 1);
}

// The index foot's time stamp holds every age of every language whole: its box is as wide as
// the text drawn in it plus the padding, and as tall as the line the text is drawn on (Chinese
// comes from a fallback font with a taller line than the stamp font's own).
TEST(IndexFootStamp, TheBoxHoldsTheAgeInEveryLanguage)
{
    const QDateTime now = local(2025, 6, 20);
    // One age for each form of the text: now, minutes, hours, one day, several days, a date in the
    // same year (8 days) and a date with its year (400 days).
    const qint64 elapsedSeconds[]
        = { 5, 60, 59 * 60, 3600, 23 * 3600, 86400, 2 * 86400, 8 * 86400, 400 * 86400 };
    const QRectF card(0, 0, 250, 250);
    for (const L10n::Language language :
         { L10n::Language::en, L10n::Language::hant, L10n::Language::hans }) {
        LanguageScope scope(language);
        for (const qint64 elapsed : elapsedSeconds) {
            ItemCardCaption::Content content;
            content.title = QStringLiteral("Title");
            content.age = RelativeTimeText::shortText(now.addSecs(-elapsed), now);
            content.quickPasteIndex = 1;
            SCOPED_TRACE(content.age.toStdString());
            // Measures the text independently of the card code, with the font the stamp is drawn
            // in. QTextLayout resolves fallback fonts, so the line's height includes that of the
            // Chinese glyphs.
            QTextLayout text(content.age, ItemCardIndex::stampFont());
            text.beginLayout();
            QTextLine line = text.createLine();
            // Far wider than any age text, so nothing wraps and the natural width below is that of
            // the whole string.
            line.setLineWidth(1000);
            text.endLayout();
            const ItemCardIndex::Layout foot = ItemCardIndex::layout(card, content);
            // The padding is 4 pixels on the left and 4 on the right, added to the width the text
            // really takes.
            EXPECT_GE(foot.stamp.width(), line.naturalTextWidth() + 2 * 4);
            EXPECT_GE(foot.stamp.height(), line.height());
            EXPECT_TRUE(foot.foot.contains(foot.stamp));
        }
    }
}

// Sets only the fields these tests depend on; the rest keep the defaults of the item. Without a
// third argument the preview is empty, which is itself one of the cases for images.
ClipboardItem itemOf(ItemType type, const QString &content, const QString &preview = {})
{
    ClipboardItem item;
    item.type = type;
    item.content = content;
    item.preview = preview;
    return item;
}

TEST(ItemCardViewFooterMeta, EveryTypeInBothLanguages)
{
    // The rich text row stores a short path of 6 characters as content and builds its preview from
    // these 2000. An expected count of 500 thus proves that the preview is counted and not the
    // path, and that the cap applies.
    const QString longRich = QString(2000, u'x');
    // Characters are counted as a reader sees them, not as QString stores them. The emoji row
    // holds 10 UTF-16 units, 4 for the thumb with its skin tone, 2 for the accented e and 4 for
    // the flag, and has to report 3. For images the leading word is dropped in whichever language
    // it was captured, and when no size is left the word of the current language stands in.
    const struct
    {
        const char *name;
        ClipboardItem item;
        QString en;
        QString zh;
    } cases[] = {
        { "a colour text", itemOf(ItemType::text, QStringLiteral("#FF8800")),
          QStringLiteral("7 characters"), QStringLiteral("7 字元") },
        { "one character, no singular", itemOf(ItemType::text, QStringLiteral("a")),
          QStringLiteral("1 characters"), QStringLiteral("1 字元") },
        { "CR LF is one character", itemOf(ItemType::text, QStringLiteral("a\r\nb")),
          QStringLiteral("3 characters"), QStringLiteral("3 字元") },
        { "emoji and combining marks", itemOf(ItemType::text, QStringLiteral("👍🏽e\u0301🇹🇼")),
          QStringLiteral("3 characters"), QStringLiteral("3 字元") },
        { "rich text counts its preview, capped at 500",
          itemOf(ItemType::rtf, QStringLiteral("/f.rtf"), ItemPreview::text(longRich)),
          QStringLiteral("500 characters"), QStringLiteral("500 字元") },
        { "image captured in English",
          itemOf(ItemType::image, QStringLiteral("/i.png"),
                 QStringLiteral("Image 1920×1080\nrecognised words")),
          QStringLiteral("1920×1080"), QStringLiteral("1920×1080") },
        { "image captured in Traditional Chinese",
          itemOf(ItemType::image, QStringLiteral("/i.png"), QStringLiteral("圖片 640×480")),
          QStringLiteral("640×480"), QStringLiteral("640×480") },
        { "image captured in Simplified Chinese",
          itemOf(ItemType::image, QStringLiteral("/i.png"), QStringLiteral("图片 640×480")),
          QStringLiteral("640×480"), QStringLiteral("640×480") },
        { "first non-empty line", itemOf(ItemType::image, QString(), QStringLiteral("\n\nImage 1×2")),
          QStringLiteral("1×2"), QStringLiteral("1×2") },
        { "only the word", itemOf(ItemType::image, QString(), QStringLiteral("Image ")),
          QStringLiteral("Image"), QStringLiteral("圖片") },
        { "no preview", itemOf(ItemType::image, QString(), QString()), QStringLiteral("Image"),
          QStringLiteral("圖片") },
        { "web address", itemOf(ItemType::url, QStringLiteral(" https://www.example.org/a?b=1\n")),
          QStringLiteral("www.example.org"), QStringLiteral("www.example.org") },
        { "file address", itemOf(ItemType::url, QStringLiteral("file:///home/me/Report%202.pdf")),
          QStringLiteral("Report 2.pdf"), QStringLiteral("Report 2.pdf") },
        { "host without scheme", itemOf(ItemType::url, QStringLiteral("example.com/page")),
          QStringLiteral("Link"), QStringLiteral("連結") },
        { "no URL at all", itemOf(ItemType::url, QStringLiteral("two words")),
          QStringLiteral("Link"), QStringLiteral("連結") },
        { "one path", itemOf(ItemType::file, QStringLiteral("/home/me/a b.txt")),
          QStringLiteral("/home/me/a b.txt"), QStringLiteral("/home/me/a b.txt") },
        { "three files", itemOf(ItemType::file, QStringLiteral("/a\n/b\n\n/c\n")),
          QStringLiteral("3 files"), QStringLiteral("3 個檔案") },
    };
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        LanguageScope scope(language);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            // The label depends on the language at the time of this call, so one and the same item
            // has to give both texts as the loop switches.
            EXPECT_EQ(ItemCardView::footerMeta(c.item),
                      language == L10n::Language::en ? c.en : c.zh);
        }
    }
}

// A note colour needs both a text or rich text item and a view state without a swatch or code
// flag. The first two checks vary the type, the next two spoil the state one field at a time, and
// the loop shows that a plain state does not help other types.
TEST(ItemCardViewHasNoteColor, PlainNotesOnly)
{
    CardViewState plain;
    CardViewState swatch;
    swatch.swatchColor = QColor(255, 136, 0);
    CardViewState code;
    code.isCode = true;
    EXPECT_TRUE(ItemCardView::hasNoteColor(itemOf(ItemType::text, QStringLiteral("x")), plain));
    EXPECT_TRUE(ItemCardView::hasNoteColor(itemOf(ItemType::rtf, QStringLiteral("x")), plain));
    EXPECT_FALSE(ItemCardView::hasNoteColor(itemOf(ItemType::text, QStringLiteral("x")), swatch));
    EXPECT_FALSE(ItemCardView::hasNoteColor(itemOf(ItemType::text, QStringLiteral("x")), code));
    for (const ItemType type : { ItemType::image, ItemType::url, ItemType::file })
        EXPECT_FALSE(ItemCardView::hasNoteColor(itemOf(type, QStringLiteral("x")), plain));
}

// The fill is required and not just decoration: a new QImage holds uninitialised pixels, and the
// tests compare what they read back with the ground.
QImage canvas(QSize size, const QColor &ground)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    return image;
}

// Compares channel by channel with the limit included, and ignores alpha. With the default of 12,
// red 255 and 243 match while 255 and 242 do not; one channel out of range is enough to fail.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Counts the pixels of the area within 10 of the gold in each channel. The area has to lie inside
// the image. Both loops run up to and including the last row and column, because QRect's bottom
// and right are the last pixels inside, not one past them.
int goldPixels(const QImage &image, const QRect &area, const QColor &gold)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(image.pixelColor(x, y), gold, 10) ? 1 : 0;
    }
    return count;
}

// The frame is fixed at 34 by 22 around the given centre, so (50, 30) gives a left edge of 50 - 17
// = 33 and a top of 30 - 11 = 19. Holding Ctrl leaves that frame alone and changes only the
// capsule, its label and the symbol.
TEST(NumberBadgeLayout, KeepsItsFrameAndGrowsTheCapsuleLeftwardsForCtrl)
{
    const QPointF center(50, 30);
    const auto normal = NumberBadge::layout(center, 5, false);
    const auto held = NumberBadge::layout(center, 5, true);
    // The layout is empty for numbers without a badge, so the test has to stop here before the
    // results are dereferenced.
    ASSERT_TRUE(normal && held);
    EXPECT_EQ(normal->label, QStringLiteral("5"));
    EXPECT_EQ(held->label, QStringLiteral("Ctrl+5"));
    EXPECT_EQ(normal->frame, QRectF(33, 19, 34, 22));
    EXPECT_EQ(held->frame, normal->frame);
    EXPECT_EQ(normal->capsule.center(), center);
    EXPECT_TRUE(normal->frame.contains(normal->capsule));
    // The wide Ctrl form ends where the frame ends and fits the room a card keeps for it.
    EXPECT_GT(held->capsule.width(), normal->frame.width());
    // The right edge is the anchor: it stays at 67 for this centre, and all the extra width goes
    // to the left. A capsule that grew around its centre would stick out past the frame.
    EXPECT_DOUBLE_EQ(held->capsule.right(), held->frame.right());
    EXPECT_DOUBLE_EQ(held->capsule.center().y(), center.y());
    EXPECT_LE(held->capsule.width(), NumberBadge::reservedWidth(true));
    EXPECT_EQ(NumberBadge::reservedWidth(false), NumberBadge::frameWidth);
    EXPECT_EQ(held->text.center(), held->capsule.center());
    EXPECT_TRUE(held->symbol.isEmpty());
    // Paw, 2 pixels, digit, within 6-pixel insets.
    EXPECT_EQ(normal->symbol.size(), QSizeF(9, 9));
    EXPECT_DOUBLE_EQ(normal->text.left() - normal->symbol.right(), 2);
    EXPECT_DOUBLE_EQ(normal->symbol.left() - normal->capsule.left(), 6);
    EXPECT_DOUBLE_EQ(held->text.left() - held->capsule.left(), 7);

    // Only the digits 1 to 9 get a badge. Both neighbours, 0 and 10, yield an empty result,
    // whether Ctrl is held or not.
    EXPECT_TRUE(NumberBadge::layout(center, 9, false));
    EXPECT_FALSE(NumberBadge::layout(center, 10, false));
    EXPECT_FALSE(NumberBadge::layout(center, 0, true));
}

// The wide "Ctrl+digit" form beside the source icon of a classic caption and beside the age stamp
// of an index foot, for every digit: it keeps clear of both, and the icon's pixels stay the
// icon's while Ctrl is held.
TEST(NumberBadgeBeside, TheCtrlFormNeverRunsIntoTheSourceIconOrTheAgeStamp)
{
    // One solid, opaque colour lets the loop below ask for exact equality: any pixel that is not
    // pure blue was painted over.
    QPixmap blueSquare(64, 64);
    blueSquare.fill(QColor(0, 0, 255));
    const QRectF card(0, 0, 250, 250);
    for (int number = 1; number <= 9; ++number) {
        SCOPED_TRACE(number);
        ItemCardCaption::Content content;
        content.title = QStringLiteral("Title");
        content.age = QStringLiteral("12 min");
        content.icon = QIcon(blueSquare);
        content.quickPasteIndex = number;
        content.cmdHeld = true;

        const ItemCardCaption::Layout caption = ItemCardCaption::layout(card, content);
        // The caption reserves a frame, and the badge is laid out from that frame's centre. This
        // repeats the steps that place a badge, so a change in the reserved width shows up as a
        // lost gap.
        const auto badge = NumberBadge::layout(NumberBadge::frameCenter(caption.badgeFrame),
                                               number, true);
        ASSERT_TRUE(badge);
        EXPECT_GE(badge->capsule.left() - caption.icon.right(), 4);
        EXPECT_LE(badge->capsule.right(), caption.strip.right());
        QImage image(card.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            ItemCardCaption::paint(p, caption, content, Appearance::light);
        }
        // Rounding outwards can take in pixels the icon covers only in part. Moving 2 pixels
        // inwards on each side leaves just those that have to be fully blue.
        const QRect icon = caption.icon.toAlignedRect().adjusted(2, 2, -2, -2);
        int notBlue = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x)
                notBlue += image.pixelColor(x, y) != QColor(0, 0, 255) ? 1 : 0;
        }
        EXPECT_EQ(notBlue, 0);

        // The same content laid out as an index foot, where the wide capsule has the age stamp as
        // its neighbour and must also stay off the icon.
        const ItemCardIndex::Layout foot = ItemCardIndex::layout(card, content);
        const auto indexBadge
            = NumberBadge::layout(NumberBadge::frameCenter(foot.badgeFrame), number, true);
        EXPECT_GE(indexBadge->capsule.left() - foot.stamp.right(), 4);
        EXPECT_FALSE(indexBadge->capsule.intersects(foot.icon));
    }
}

TEST(NumberBadgePaint, GreyWithAGoldPawOrGoldWhileCtrlIsHeld)
{
    // Resolved once for the light appearance and used in both passes, so the test also requires
    // the dark badge to show the same gold within the tolerances.
    const QColor gold = DynamicColors::mopselGold().resolved(Appearance::light);
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        const QColor ground = appearance == Appearance::dark ? QColor(40, 40, 42) : Qt::white;
        const QPointF center(40, 20);

        QImage normalImage = canvas({ 80, 40 }, ground);
        const auto normal = *NumberBadge::layout(center, 3, false);
        {
            QPainter p(&normalImage);
            NumberBadge::paint(p, normal, false, appearance);
        }
        // The paw is gold; the capsule's edge is the interactive grey over the ground.
        EXPECT_GE(goldPixels(normalImage, normal.symbol.toAlignedRect(), gold), 6);
        // Three pixels in from the left, at half height, lies inside the 6-pixel inset before the
        // paw, so the sample sees the capsule's own fill and no symbol.
        const QColor edge = normalImage.pixelColor(
            QPoint(int(normal.capsule.left()) + 3, int(normal.capsule.center().y())));
        // Must differ from the ground by more than 8 in at least one channel, which shows that a
        // capsule was drawn at all; the next check keeps it well away from gold.
        EXPECT_FALSE(near(edge, ground, 8));
        EXPECT_FALSE(near(edge, gold, 40));

        QImage heldImage = canvas({ 80, 40 }, ground);
        const auto held = *NumberBadge::layout(center, 3, true);
        {
            QPainter p(&heldImage);
            NumberBadge::paint(p, held, true, appearance);
        }
        // The same sample point now has to be gold. The label starts 7 pixels in, so its glyphs do
        // not disturb the reading.
        EXPECT_TRUE(near(heldImage.pixelColor(QPoint(int(held.capsule.left()) + 3,
                                                     int(held.capsule.center().y()))),
                         gold, 4));
    }
}

TEST(CardShadowStyle, TableAndFlatCards)
{
    using S = CardShadow::Style;
    // The flag raises the first and third values, for example from 0.38 to 0.55 and from 2 to 5,
    // while the second depends on the appearance alone. The extra parentheses are needed because
    // the macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(CardShadow::style(Appearance::dark, false), (S { 0.38, 7, 2 }));
    EXPECT_EQ(CardShadow::style(Appearance::dark, true), (S { 0.55, 7, 5 }));
    EXPECT_EQ(CardShadow::style(Appearance::light, false), (S { 0.15, 4, 2 }));
    EXPECT_EQ(CardShadow::style(Appearance::light, true), (S { 0.28, 4, 5 }));
    // The limit itself is not flat: 249.5 is, 250 is not.
    EXPECT_TRUE(CardShadow::isFlat(249.5));
    EXPECT_FALSE(CardShadow::isFlat(250));
}

TEST(CardShadowPaint, FallsBelowTheCardAndIsDrawnOncePerSize)
{
    // One object serves all the paints of this test, so the cache count at the end covers every
    // style used here.
    CardShadow shadow;
    const QRectF card(40, 40, 100, 100);
    // Paints onto a fresh transparent image each time and returns the shadow's alpha dy pixels
    // below the card, at the middle of its width. The card ends at 140, so 3 reads row 143.
    const auto alphaBelow = [&](const CardShadow::Style &style, int dy) {
        QImage image = canvas({ 180, 200 }, Qt::transparent);
        {
            QPainter p(&image);
            shadow.paint(p, card, 12, style);
        }
        return image.pixelColor(90, int(card.bottom()) + dy).alpha();
    };
    const int flat = alphaBelow(CardShadow::style(Appearance::light, false), 3);
    const int lifted = alphaBelow(CardShadow::style(Appearance::light, true), 3);
    EXPECT_GT(flat, 0);
    EXPECT_GT(lifted, flat);
    EXPECT_GT(alphaBelow(CardShadow::style(Appearance::dark, false), 3), flat);
    // Above the card the shadow is fainter than below it.
    QImage image = canvas({ 180, 200 }, Qt::transparent);
    {
        QPainter p(&image);
        shadow.paint(p, card, 12, CardShadow::style(Appearance::dark, true));
    }
    EXPECT_LT(image.pixelColor(90, int(card.top()) - 3).alpha(),
              image.pixelColor(90, int(card.bottom()) + 3).alpha());
    // Row 2 is 38 pixels above the card, beyond the reach of even the strongest style, so nothing
    // may be left there.
    EXPECT_EQ(image.pixelColor(90, 2).alpha(), 0);
    // One blurred shape per radius: light and dark.
    EXPECT_EQ(shadow.cachedCount(), 2);
    shadow.clear();
    EXPECT_EQ(shadow.cachedCount(), 0);
}

TEST(CardSurfaceColors, BothAppearancesAndUnknownIsLight)
{
    const struct
    {
        const char *name;
        DynamicColor color;
        QColor dark;
        QColor light;
    } cases[] = {
        { "indexPaper", CardSurface::indexPaper(), QColor::fromRgbF(0.165f, 0.161f, 0.145f),
          QColor::fromRgbF(0.984f, 0.976f, 0.957f) },
        { "indexPhotoMat", CardSurface::indexPhotoMat(), QColor::fromRgbF(0.04f, 0.04f, 0.04f),
          QColor::fromRgbF(0.788f, 0.757f, 0.698f) },
        { "indexTabInk", CardSurface::indexTabInk(), QColor::fromRgbF(1, 1, 1, 0.92f),
          QColor::fromRgbF(1, 1, 1) },
        { "indexRule", CardSurface::indexRule(), QColor::fromRgbF(1, 1, 1, 0.08f),
          QColor::fromRgbF(0.47f, 0.39f, 0.24f, 0.18f) },
        { "indexInk", CardSurface::indexInk(), QColor::fromRgbF(0.835f, 0.812f, 0.761f),
          QColor::fromRgbF(0.251f, 0.22f, 0.165f) },
        { "indexInkSecondary", CardSurface::indexInkSecondary(),
          QColor::fromRgbF(0.6f, 0.584f, 0.545f), QColor::fromRgbF(0.459f, 0.416f, 0.341f) },
        { "indexBorder", CardSurface::indexBorder(), QColor::fromRgbF(1, 0.976f, 0.925f, 0.1f),
          QColor::fromRgbF(0.235f, 0.176f, 0.078f, 0.14f) },
        { "indexTabNeutral", CardSurface::indexTabNeutral(), QColor::fromRgbF(0.42f, 0.4f, 0.36f),
          QColor::fromRgbF(0.365f, 0.349f, 0.31f) },
    };
    // A palette that is neither light nor dark (window and text equally light) resolves light.
    QPalette unknown;
    // Equal window and text colours give no hint either way, which makes this the tie that has to
    // fall to light.
    unknown.setColor(QPalette::Window, QColor(128, 128, 128));
    unknown.setColor(QPalette::WindowText, QColor(128, 128, 128));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, Qt::white);
    // Qt needs a running QApplication before a widget can be created. The widget is never shown;
    // it only carries the palette that the lookup reads.
    QWidget widget;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.resolved(Appearance::dark), c.dark);
        EXPECT_EQ(c.color.resolved(Appearance::light), c.light);
        // The widget is reused, and its palette goes from dark to undecided for each colour. The
        // second answer is right only if the palette is read again at each lookup.
        widget.setPalette(dark);
        EXPECT_EQ(DynamicColors::resolved(c.color, widget), c.dark);
        widget.setPalette(unknown);
        EXPECT_EQ(DynamicColors::resolved(c.color, widget), c.light);
    }
    // The tab ink is slightly transparent in dark, at 0.92, but has to be fully opaque white in
    // light.
    EXPECT_EQ(CardSurface::indexTabInk().resolved(Appearance::light), QColor(Qt::white));
    // Zero saturation means equal red, green and blue, so the dark mat is a neutral grey that adds
    // no tint, unlike the warm light one.
    EXPECT_EQ(CardSurface::indexPhotoMat().resolved(Appearance::dark).saturation(), 0);
}

} // namespace
} // namespace mopsel
