// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include "Core/Localization/L10n.h"
#include "Core/Model/Color.h"
#include "Services/Icons/AppIconProvider.h"
#include "UI/Panel/Lists/DragSourceView.h"
#include "UI/Shared/Fonts.h"
#include "support/SheetInk.h"
#include "support/TemporaryIconTheme.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;

// Other fields keep their defaults, so a test sets just what the drawing should react to.
ClipboardItem item(ItemType type, const QString &preview = {})
{
    ClipboardItem out;
    out.type = type;
    out.preview = preview;
    return out;
}

// The size is in points and the image holds two pixels for each, so 640 × 320 points become 1280 ×
// 640 pixels with a device pixel ratio of 2.
QImage thumbnail(QSize points, const QColor &color)
{
    QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(color);
    return image;
}

TEST(DragImages, SizeFollowsTheThumbnailWithinItsBox)
{
    // The box is 140 × 110 and the smaller of the two scales wins. For 640 × 320 that is 140 /
    // 640, giving 140 × 70; for 200 × 400 it is 110 / 400, giving 55 × 110. The very wide one
    // would come out 7 high and is raised to 36. A missing thumbnail or one without width takes
    // the full box.
    const struct
    {
        const char *name;
        std::optional<QSizeF> thumbnail;
        QSizeF expected;
    } rows[] = {
        { "wide", QSizeF(640, 320), QSizeF(140, 70) },
        { "very wide keeps 36", QSizeF(640, 32), QSizeF(140, 36) },
        { "small is scaled up", QSizeF(10, 10), QSizeF(110, 110) },
        { "tall", QSizeF(200, 400), QSizeF(55, 110) },
        { "no thumbnail", std::nullopt, QSizeF(140, 110) },
        { "empty thumbnail", QSizeF(0, 10), QSizeF(140, 110) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DragSourceView::dragImageSize(row.thumbnail), row.expected);
    }
}

TEST(DragImages, HeaderColourByCategoryApplicationAndType)
{
    QTemporaryDir data;
    // The theme holds a single icon, in one colour, so the provider has something to derive a
    // colour from without the icons installed on the machine.
    test::TemporaryIconTheme theme(data.path(),
                                   { { u"apps"_s, u"org.example.red"_s, QColor(220, 20, 30) } });
    // Maps the application's identifier to the icon's name; the two differ in case. Other
    // identifiers resolve to nothing and so have no colour.
    AppIconProvider icons([](const QString &id) -> std::optional<QString> {
        if (id == u"org.example.Red"_s)
            return u"org.example.red"_s;
        return std::nullopt;
    });
    // The provider is asked for the colour it derives, and the rows compare with that, so the test
    // does not depend on how close it comes to the icon's fill.
    const std::optional<QColor> red = icons.themeColor(u"org.example.Red"_s);
    ASSERT_TRUE(red);

    Category palette;
    palette.id = CategoryId { 7 };
    palette.colorHex = u"#b0df8c"_s; // a palette colour written in lower case
    Category own;
    own.id = CategoryId { 8 };
    own.colorHex = u"#123456"_s;
    Category broken;
    broken.id = CategoryId { 9 };
    broken.colorHex = u"not a colour"_s;
    const QList<Category> categories { palette, own, broken };
    // An empty category or application leaves the item without one, so each row shows which source
    // decides.
    const auto with
        = [](ItemType type, std::optional<qint64> category, std::optional<QString> app) {
              ClipboardItem out = item(type);
              if (category)
                  out.categoryID = CategoryId { *category };
              out.setAppBundleID(std::move(app));
              return out;
          };
    // Dereferenced without a check, so it may be given readable colours only.
    const auto hex = [](QStringView text) { return *Color::fromHex(text); };
    // The category decides first, then the application, then the type. Category 99 is not in the
    // list, so the file card falls through to the application's red. Category 9 is in the list but
    // its colour cannot be read: it gets the fixed blue and does not fall through to the colour of
    // text.
    const struct
    {
        const char *name;
        ClipboardItem item;
        QColor expected;
    } rows[] = {
        { "text", with(ItemType::text, {}, {}), hex(u"#68B5F5") },
        { "rich text", with(ItemType::rtf, {}, {}), hex(u"#ADA0F5") },
        { "image", with(ItemType::image, {}, {}), hex(u"#DD90CC") },
        { "link", with(ItemType::url, {}, {}), hex(u"#68E7CD") },
        { "file", with(ItemType::file, {}, {}), hex(u"#EFC96C") },
        { "application's colour", with(ItemType::text, {}, u"org.example.Red"_s), *red },
        { "application without a colour", with(ItemType::url, {}, u"org.example.None"_s),
          hex(u"#68E7CD") },
        { "palette category wins over the application",
          with(ItemType::text, 7, u"org.example.Red"_s),
          hex(Category::palette().at(size_t(*Category::paletteIndex(palette.colorHex)))) },
        { "category of its own colour", with(ItemType::text, 8, {}), hex(u"#123456") },
        { "unreadable category colour", with(ItemType::text, 9, {}), QColor(0, 122, 255) },
        { "deleted category", with(ItemType::file, 99, u"org.example.Red"_s), *red },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DragSourceView::headerColor(row.item, categories, &icons), row.expected);
    }
}

TEST(DragImages, CardsAndPicturesAreDrawnAsSpecified)
{
    const QColor band(0x68, 0xE7, 0xCD);
    const QImage card = DragSourceView::dragImage(item(ItemType::url, u"https://example.com"_s),
                                                  std::nullopt, band, true, 1);
    ASSERT_EQ(card.size(), QSize(140, 110));
    // The band along the top at 0.95 over the card, the card opaque without a compositor.
    const QColor top = card.pixelColor(70, 2);
    // With the band's red of 104 this comes to about 100, and green with 231 to about 221; the
    // tolerance of 3 leaves room for rounding.
    EXPECT_NEAR(top.red(), 0.95 * 0x68 + 0.05 * 33, 3);
    EXPECT_NEAR(top.green(), 0.95 * 0xE7 + 0.05 * 33, 3);
    EXPECT_EQ(card.pixelColor(70, 60).alpha(), 255);
    EXPECT_EQ(card.pixelColor(0, 0).alpha(), 0); // the rounded corner
    // The same card with the compositor flag turned round: its body must now let some of the
    // background through.
    const QImage translucent
        = DragSourceView::dragImage(item(ItemType::url), std::nullopt, band, false, 1);
    EXPECT_NEAR(translucent.pixelColor(70, 60).alpha(), 235, 2);

    // A picture fills the whole image, without band or text.
    const QImage photo = DragSourceView::dragImage(
        item(ItemType::image), thumbnail(QSize(640, 320), Qt::red), band, true, 2);
    // The 640 × 320 thumbnail fits the box as 140 × 70 points, and a scale of 2 doubles that in
    // pixels.
    EXPECT_EQ(photo.size(), QSize(280, 140));
    EXPECT_EQ(photo.deviceIndependentSize(), QSizeF(140, 70));
    const QColor middle = photo.pixelColor(140, 70);
    EXPECT_GT(middle.red(), 230);
    EXPECT_LT(middle.green(), 20);
    // Close to the top edge, where a band would lie. The band's red is 104, so a value above 230
    // shows that the picture was not covered.
    const QColor photoTop = photo.pixelColor(140, 4);
    EXPECT_GT(photoTop.red(), 230); // no band
}

// The render sheet: the cards of each type, a link without a title ("Link"), a preview of
// several lines, a picture, a category's colour and a stack of six. Each card draws its header
// and its text or picture; the stack shows the cards behind the top one. drag-images.png is
// written where screenshots go.
TEST(DragImages, RenderSheetDrawsEveryCardAndTheStack)
{
    // The cards carry words of the interface, so the language is fixed before they are drawn.
    L10n::setLanguage(L10n::Language::en);
    QList<QImage> images;
    ClipboardItem text = item(ItemType::text,
                              u"First line\nsecond line of a longer note that goes on and on "
                              u"past the eighty characters that are drawn"_s);
    ClipboardItem link = item(ItemType::url, u"https://example.com/articles/drag"_s);
    ClipboardItem titled = item(ItemType::rtf, u"Budget for the spring"_s);
    titled.title = u"Budget 2026"_s;
    ClipboardItem file = item(ItemType::file, u"/home/user/report.pdf"_s);
    ClipboardItem missingImage = item(ItemType::image, u"Image"_s);
    const QList<Category> none;
    // Without categories and without an icon provider the header colour comes from the type alone.
    // These become images 0 to 4, in this order.
    for (const ClipboardItem &each : { text, link, titled, file, missingImage })
        images.append(DragSourceView::dragImage(
            each, std::nullopt, DragSourceView::headerColor(each, none, nullptr), true, 2));
    // A picture shows no band, so an invalid colour is enough here.
    images.append(DragSourceView::dragImage(item(ItemType::image),
                                            thumbnail(QSize(640, 320), QColor(80, 140, 220)),
                                            QColor(), true, 2));
    // The fifth card is used twice to reach six. Each card lies 8 points right of and below the
    // one before, so five steps of 8 on 140 × 110 give 180 × 150.
    const QImage stack = DragSourceView::stackedImage(
        { images[0], images[1], images[2], images[3], images[4], images[4] });
    EXPECT_EQ(stack.deviceIndependentSize(), QSizeF(180, 150));
    for (qsizetype i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage &image = images[i];
        ASSERT_FALSE(image.isNull());
        // The header band (its top quarter) and the body below it both hold something drawn.
        const QRect header(0, 0, image.width(), image.height() / 4);
        const QRect body(0, image.height() / 4, image.width(), image.height() * 3 / 4);
        EXPECT_GT(test::inkIn(image, header) + test::inkIn(image, body), 300);
        // The body is also checked alone, since a strongly drawn header could carry the sum above
        // by itself.
        EXPECT_GT(test::inkIn(image, body), 100);
    }
    // The stack draws its cards too.
    EXPECT_GT(test::inkIn(stack), test::inkIn(images[0]) / 2);

    // The ratio of 2 lets the drawing below use points on a sheet of 2000 × 840 pixels, and the
    // cards keep their full resolution.
    QImage sheet(QSize(1000, 420) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(QColor(0xef, 0xef, 0xef));
    QPainter painter(&sheet);
    painter.setFont(Fonts::system(12));
    qreal x = 20;
    for (const QImage &image : std::as_const(images)) {
        painter.drawImage(QPointF(x, 30), image);
        // Advances by the width in points; pixel widths would double the gaps. Six images of 140
        // with gaps of 20 end at 960, inside the sheet's 1000.
        x += image.deviceIndependentSize().width() + 20;
    }
    painter.drawText(QPointF(20, 200), u"Six dragged cards:"_s);
    painter.drawImage(QPointF(20, 220), stack);
    // The painter has to let go of the sheet before it is saved.
    painter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, u"drag-images"_s));
}

} // namespace
} // namespace mopsel
