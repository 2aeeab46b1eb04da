// SPDX-License-Identifier: GPL-3.0-or-later
// The render sheet of complete cards: every face in both card styles, light and dark, with
// selected, hovered, pinned, renamed, filed and missing-file cards, painted by the delegate in a
// list view. Each card is checked for what it draws; complete-cards-render-sheet.png is written
// where screenshots go.
#include <gtest/gtest.h>

#include <QDir>
#include <QListView>
#include <QPainter>
#include <QTest>

#include "CardsFixture.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/ItemCardMusic.h"
#include "UI/Panel/Cards/ItemCardView.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"
#include "support/SheetInk.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

// Six columns put the sixteen cards in three rows (6 + 6 + 4), which is where the three rows in
// the view's height and in each block of the sheet come from. With more than eighteen cards a
// fourth row would fall below the viewport and be missing from the picture.
constexpr int kColumns = 6;
// The pitch of the grid: a card of side 250, the side also handed to the delegate, with 16 pixels
// around it, so 282.
constexpr int kCell = 250 + 2 * 16;

// Apart from the trace text, the appearance enters the test through this palette alone. Window and
// Base share one ground colour.
QPalette sheetPalette(Appearance appearance)
{
    QPalette palette;
    const bool dark = appearance == Appearance::dark;
    palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::Base, dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    return palette;
}

// The gradient is filled over the whole image first, because a new QImage has undefined pixels.
// The circle is sized by the width alone: an 800 × 600 picture gets one 200 wide with its box at
// (440, 90).
QImage picture(int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    p.fillRect(image.rect(), gradient);
    p.setBrush(QColor(255, 255, 255, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(w * 0.55, h * 0.15, w * 0.25, w * 0.25));
    return image;
}

class CompleteCardSheetTest : public CardsFixture
{
};

TEST_F(CompleteCardSheetTest, DrawsEveryCardInBothStylesAndAppearances)
{
    // The category is created in the store because the filed card carries just its id.
    const Category work = *store().boards().createCategory(QStringLiteral("Work"));
    // Builds a card with a creation time that goes back 2000 seconds per id, so card 1 is about
    // half an hour old and card 16 nearly nine hours. Without a preview the content stands in for
    // it, which suits plain text; images and rich text have a path as content and need their own.
    const auto at = [](qint64 id, ItemType type, const QString &content,
                       const QString &preview = {}) {
        ClipboardItem item = card(id, type, content);
        item.preview = preview.isEmpty() ? content : preview;
        item.createdAt = double(QDateTime::currentSecsSinceEpoch() - id * 2000);
        item.setAppBundleID(std::nullopt);
        return item;
    };
    QList<ClipboardItem> items;
    items << at(1, ItemType::text, QStringLiteral("Short note"));
    // The list stores copies, so a card's fields have to be set before it is appended. Ids run
    // from 1 in list order, so card n is items.at(n - 1); the states filled further down count on
    // that.
    ClipboardItem pinned = at(2, ItemType::text,
                              QStringLiteral("Meeting moved to Thursday at ten, bring the draft "
                                             "and the numbers from last quarter."));
    pinned.pinned = true;
    pinned.title = QStringLiteral("A pinned title that is far too long for the caption");
    items << pinned;
    ClipboardItem filed = at(3, ItemType::text, QStringLiteral("Filed under work"));
    filed.categoryID = work.id;
    items << filed;
    items << at(4, ItemType::text, QStringLiteral("int main() {\n    return 0;\n}\n"));
    items << at(5, ItemType::text, QStringLiteral("#FF8800"));
    ClipboardItem music = at(6, ItemType::text, QStringLiteral("Song Title\nSome Artist\nAlbum"));
    // A title equal to the first line of the text is what gives this card the music face.
    music.title = QStringLiteral("Song Title");
    items << music;
    items << at(7, ItemType::image, QStringLiteral("/d/files/a.png"),
                QStringLiteral("Image 800 × 600"));
    items << at(8, ItemType::image, QStringLiteral("/d/files/b.png"),
                QStringLiteral("Image 10 × 10"));
    items << at(9, ItemType::file, QStringLiteral("/no/such/report.txt"));
    items << at(10, ItemType::file, QStringLiteral("/tmp/a.txt\n/tmp/b.txt\n/no/c.txt"));
    items << at(11, ItemType::file, QStringLiteral("/tmp/photo.jpg"));
    items << at(12, ItemType::url, QStringLiteral("https://example.org/some/page"));
    items << at(13, ItemType::url, QStringLiteral("https://plain.example/address"));
    items << at(14, ItemType::rtf, QStringLiteral("/d/files/r.rtf"),
                QStringLiteral("Rich text with some words"));
    ClipboardItem renamed = at(15, ItemType::text, QStringLiteral("Being renamed"));
    items << renamed;
    ClipboardItem markdown = at(16, ItemType::text, QStringLiteral("# Heading\n\n- one\n- two"));
    items << markdown;

    // Four blocks, one for each pair of style and appearance, of three rows each: 1692 × 3384
    // pixels.
    QImage sheet(kColumns * kCell, 4 * 3 * kCell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::gray);
    QPainter sheetPainter(&sheet);
    int block = 0;
    for (const CardStyle style : { CardStyle::classic, CardStyle::index }) {
        for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
            // The store and the settings outlive a pass while the model, view and delegate are new
            // in each. The settings are therefore written before the delegate is built. With
            // animations off, the hovered card is already lifted when it is painted.
            m_settings->setCardStyle(style);
            m_settings->setInterfaceAnimations(false);
            CardListModel model(store());
            // Declared after the model, so that it is destroyed before the model it shows.
            QListView view;
            view.setViewMode(QListView::IconMode);
            view.setMovement(QListView::Static);
            view.setGridSize(QSize(kCell, kCell));
            view.setPalette(sheetPalette(appearance));
            view.setFrameShape(QFrame::NoFrame);
            view.setModel(&model);
            auto *delegate = new ItemCardDelegate(view, model, nullptr, m_settings.get(), 250);
            view.setItemDelegate(delegate);
            // The 24 spare pixels keep the sixth column from wrapping if the viewport is a little
            // narrower than six cells. What they add to the picture falls outside the sheet and is
            // clipped.
            view.resize(kColumns * kCell + 24, 3 * kCell);
            model.setItems(items);
            // Returns a reference into the model's own states, so the assignments below are what
            // the delegate paints. They stand in for the results of the loaders, which this test
            // does not run.
            const auto state = [&](qint64 id) -> CardViewState & {
                return model.states().ensure(ItemId { id });
            };
            // The general footer goes in first, so that the code and music cards can replace
            // theirs afterwards; in the other order this loop would overwrite them.
            for (const ClipboardItem &item : items)
                state(item.id.value).footerText = ItemCardView::footerMeta(item);
            state(4).isCode = true;
            state(4).highlighted = CodeHighlighter::highlight(items.at(3).preview.toString());
            state(4).footerText = QStringLiteral("3 lines of code");
            state(5).swatchColor = QColor(0xFF, 0x88, 0x00);
            state(6).albumArt = picture(300, 300, QColor(0x8a, 0x2b, 0xe2), QColor(0xff, 0x63, 0x47));
            state(6).footerText = ItemCardView::musicMeta(music);
            state(7).thumb = picture(800, 600, QColor(0x1e, 0x90, 0xff), QColor(0x2e, 0x8b, 0x57));
            state(8).thumbLoadFailed = true;
            state(9).fileMissing = true;
            state(9).fileBody.fileInfo = FileCardLoader::makeFileInfo(items.at(8).content, false);
            state(10).fileMissing = true;
            state(11).thumb = picture(640, 480, QColor(0xff, 0xd7, 0x00), QColor(0xff, 0x45, 0x00));
            state(12).ogImage = picture(1200, 630, QColor(0x20, 0x20, 0x60), QColor(0x60, 0xa0, 0xff));
            QImage favicon(32, 32, QImage::Format_ARGB32);
            favicon.fill(QColor(0xe0, 0x40, 0x40));
            state(12).faviconImage = favicon;
            state(16).isMarkdown = true;
            store().selection().setSelectedIDs({ ItemId { 3 } });
            // Renaming lives in the store, not in the view, so it is cleared at the end of the
            // pass and set afresh for the next one.
            store().edit().setRenamingItemID(renamed.id);
            view.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
            delegate->setHoveredRow(0);
            // Just the viewport is rendered, so the pixel positions in the shot are the same
            // coordinates that visualRect() gives, and the rectangles below can be used on it
            // directly.
            QImage shot(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(Qt::transparent);
            view.viewport()->render(&shot);
            sheetPainter.drawImage(QPoint(0, block * 3 * kCell), shot);

            SCOPED_TRACE(std::string(style == CardStyle::index ? "index " : "classic ")
                         + (appearance == Appearance::dark ? "dark" : "light"));
            // An id the model does not hold becomes row -1, an invalid index with an empty
            // rectangle, which the assertion on the cell then catches.
            const auto cardOf = [&](qint64 id) {
                return view.visualRect(model.index(model.rowOf(ItemId { id }).value_or(-1), 0));
            };
            // Every card draws its face and caption on the sheet's ground; the swatch, the
            // album art and the pictures fill their faces.
            for (const ClipboardItem &item : items) {
                SCOPED_TRACE(item.id.value);
                const QRect cell = cardOf(item.id.value);
                ASSERT_FALSE(cell.isEmpty());
                // A low floor that a card with two words on it still passes.
                EXPECT_GT(test::inkIn(shot, cell), 150);
            }
            // A 250 × 250 card has 62500 pixels, so these faces must ink about a quarter of that,
            // far more than lines of text would.
            for (const qint64 picture : { 5, 6, 7, 11, 12 }) {
                EXPECT_GT(test::inkIn(shot, cardOf(picture)), 15000) << picture;
            }
            const QRect swatch = cardOf(5);
            EXPECT_GT(test::pixelsNear(shot, QColor(0xFF, 0x88, 0x00), swatch),
                      swatch.width() * swatch.height() / 2);
            // The classic link card shows the site's icon beside its picture.
            if (style == CardStyle::classic) {
                // The icon is laid out at 15 × 15, which is 225 pixels; asking for 100 leaves room
                // for blended edges.
                EXPECT_GT(test::pixelsNear(shot, QColor(0xe0, 0x40, 0x40), cardOf(12), 12), 100);
            }
            ++block;
            store().edit().setRenamingItemID(std::nullopt);
        }
    }
    // Painting has to be finished before the image is saved.
    sheetPainter.end();
    EXPECT_TRUE(test::saveScreenshot(sheet, QStringLiteral("complete-cards-render-sheet")));
}

} // namespace
} // namespace mopsel::test
