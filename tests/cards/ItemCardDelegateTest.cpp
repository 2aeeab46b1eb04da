// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "CardsFixture.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/CardLoading/CardContentLoader.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/InlineRenameField.h"
#include "UI/Panel/Cards/NumberBadge.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/ColorChipParser.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/PanelSurface.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// The delegate takes its appearance from the view's palette, so this is how the tests switch
// between light and dark.
QPalette paletteOf(Appearance appearance)
{
    QPalette palette;
    const bool dark = appearance == Appearance::dark;
    palette.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2d) : QColor(0xef, 0xef, 0xef));
    palette.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x20) : QColor(Qt::white));
    return palette;
}

// A strip of painted cards: a list view, its model, a scheduler whose loaders finish at once on
// the CPU pool with the item's footer, and the delegate.
class ItemCardDelegateTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_model = std::make_unique<CardListModel>(store());
        // The loader runs on a pool thread, so it copies the content instead of holding on to the
        // item. What it returns is a function that writes the footer into the card's view state
        // later.
        const auto footerLoader = [](const ClipboardItem &item) {
            return QtConcurrent::run([content = item.content] {
                return CardLoaderScheduler::Apply(
                    [content](CardViewState &state) { state.footerText = content; });
            });
        };
        // Loaders left empty are not in use here, so the footer is the one thing that changes a
        // card after its first painting.
        m_scheduler = std::make_unique<CardLoaderScheduler>(
            *m_model, CardLoaderScheduler::Loaders { .content = footerLoader, .fileExistence = {},
                                                       .linkImage = {}, .albumArt = {} },
            nullptr);
        m_view = std::make_unique<QListView>();
        m_view->setFlow(QListView::LeftToRight);
        m_view->setWrapping(false);
        m_view->setUniformItemSizes(true);
        m_view->setPalette(paletteOf(Appearance::light));
        m_view->setModel(m_model.get());
        // setItemDelegate does not take ownership. The delegate is given the view, the model and
        // the scheduler, so those have to exist first. The null argument is the settings, which
        // CardLayerCacheTest supplies.
        m_delegate = new ItemCardDelegate(*m_view, *m_model, m_scheduler.get(), nullptr, 250);
        m_view->setItemDelegate(m_delegate);
        // At 250 a card, two fit whole and a third in part, which leaves the later rows of a long
        // list unpainted.
        m_view->resize(620, 300);
    }
    void TearDown() override
    {
        // Taken down in reverse of the set-up: the view shows the model through a delegate that
        // uses the scheduler, and the scheduler refers to the model. The store goes last, with the
        // base fixture.
        m_view.reset();
        m_scheduler.reset();
        m_model.reset();
        CardsFixture::TearDown();
    }

    // Renders the viewport into an image of its own size, one pixel to a unit, so rectangles from
    // visualRect can be used directly as pixel positions. Painting also starts the loaders of the
    // rows it reaches.
    QImage paint()
    {
        QImage image(m_view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        m_view->viewport()->render(&image);
        return image;
    }

    std::unique_ptr<CardListModel> m_model;
    std::unique_ptr<CardLoaderScheduler> m_scheduler;
    std::unique_ptr<QListView> m_view;
    ItemCardDelegate *m_delegate = nullptr;
};

// A 250 card is centred in the larger rectangle: (270 - 250) / 2 = 10 from the left and (260 -
// 250) / 2 = 5 from the top. The title must end before the badge begins, and both stay inside the
// caption.
TEST_F(ItemCardDelegateTest, LayoutKeepsTheBadgeFrameBesideTheTitle)
{
    const ItemCardDelegate::CardLayout rects = m_delegate->layout(QRectF(0, 0, 270, 260));
    EXPECT_EQ(rects.card, QRectF(10, 5, 250, 250));
    EXPECT_EQ(rects.content.height(), 250 - 10 - 62);
    EXPECT_EQ(rects.badgeFrame.size(), QSizeF(NumberBadge::frameWidth, NumberBadge::frameHeight));
    EXPECT_TRUE(rects.caption.contains(rects.badgeFrame));
    EXPECT_TRUE(rects.caption.contains(rects.title));
    EXPECT_LT(rects.title.right(), rects.badgeFrame.left());
    EXPECT_GE(rects.caption.top(), rects.content.bottom());
    EXPECT_EQ(m_delegate->sizeHint({}, {}), QSize(250, 250));
}

TEST_F(ItemCardDelegateTest, PaintsCardsFromTheirRolesAndStartsLoadersOfPaintedRowsOnly)
{
    QList<ClipboardItem> items = cards({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    m_model->setItems(items);
    store().selection().setSelectedIDs({ ItemId { 2 } });
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // This painting is what starts the loaders, so tracking is checked right after it: rows 1 and
    // 2 are in view and row 12 is far outside.
    QImage image = paint();
    EXPECT_TRUE(m_scheduler->isTracking(ItemId { 1 }));
    EXPECT_TRUE(m_scheduler->isTracking(ItemId { 2 }));
    EXPECT_FALSE(m_scheduler->isTracking(ItemId { 12 }));
    // The footer comes from a pool thread and is applied later, so the state is polled while
    // events run. The state may not exist yet, hence the null check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CardViewState *state = m_model->states().find(ItemId { 1 });
            return state && state->footerText == QStringLiteral("card 1");
        },
        3000));

    const QRect first = m_view->visualRect(m_model->index(0));
    const QRect second = m_view->visualRect(m_model->index(1));
    const auto light = Appearance::light;
    const ItemCardDelegate::CardLayout a = m_delegate->layout(first);
    const ItemCardDelegate::CardLayout b = m_delegate->layout(second);
    // The card's ground (beside the content), the gold outline of the selected card only, the
    // gold paw of its badge.
    EXPECT_EQ(image.pixel(int(a.card.left()) + 5, int(a.card.center().y())),
              PanelSurface::elevated().light.rgb());
    const QColor gold = DynamicColors::mopselGold().resolved(light);
    // Antialiasing blends the gold with its neighbours, so each channel may be off by up to 29.
    const auto isGold = [&](const QColor &c) {
        return std::abs(c.red() - gold.red()) < 30 && std::abs(c.green() - gold.green()) < 30
            && std::abs(c.blue() - gold.blue()) < 30;
    };
    // One pixel inside the card's left edge lies on the outline. The same spot on the unselected
    // card is the control.
    EXPECT_TRUE(isGold(image.pixelColor(int(b.card.left()) + 1, int(b.card.center().y()))));
    EXPECT_FALSE(isGold(image.pixelColor(int(a.card.left()) + 1, int(a.card.center().y()))));
    const auto badge = NumberBadge::layout(NumberBadge::frameCenter(b.badgeFrame), 2, false);
    ASSERT_TRUE(badge);
    // The paw fills only part of its rectangle and its edges are blended, so the check asks for a
    // minimum number of gold pixels and not for one fixed position.
    int goldInPaw = 0;
    const QRect paw = badge->symbol.toAlignedRect();
    for (int y = paw.top(); y <= paw.bottom(); ++y) {
        for (int x = paw.left(); x <= paw.right(); ++x)
            goldInPaw += isGold(image.pixelColor(x, y)) ? 1 : 0;
    }
    EXPECT_GE(goldInPaw, 12);

    // Holding Ctrl turns the badge gold around its text.
    store().ui().setQuickPasteBadgesVisible(true);
    image = paint();
    const auto held = NumberBadge::layout(NumberBadge::frameCenter(b.badgeFrame), 2, true);
    // Three pixels in from the left end is within the capsule but clear of the text in its middle.
    EXPECT_TRUE(isGold(image.pixelColor(int(held->capsule.left()) + 3,
                                        int(held->capsule.center().y()))));
}

// A kept card takes its shadow, surface and border from the chrome its look shares with the
// other cards: painted once, and the card looks as one painted whole (a card without a view
// state is painted straight, chrome and all).
TEST_F(ItemCardDelegateTest, CardsOfOneLookShareOneChromeAndLookPaintedWhole)
{
    m_model->setItems({ card(1), card(2), card(3) });
    // Calls the delegate directly with a hand-made option, so no view has to be shown and each row
    // is painted exactly once per call.
    const auto drawn = [&](int row) {
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(m_view->viewport());
        option.rect = QRect(20, 20, 250, 250);
        m_delegate->paint(&painter, option, m_model->index(row));
        painter.end();
        return image;
    };

    store().selection().setSelectedIDs({ ItemId { 3 } });
    const QImage plain = drawn(0);
    drawn(1);
    // The first two cards look alike and share one chrome. The selected third card has its own
    // look and adds a second, while each of the three has a painting of its own.
    EXPECT_EQ(m_delegate->chrome().count(), 1);
    const QImage selected = drawn(2);
    EXPECT_EQ(m_delegate->chrome().count(), 2);
    EXPECT_EQ(m_delegate->layers().paintedCount(), 3);

    // Without a view state a card bypasses the kept paintings, which is why the count stays at 3.
    // The results may differ by 2 per channel, since blending ready-made layers rounds differently
    // from painting straight onto the image.
    for (const qint64 id : { 1, 3 })
        m_model->states().drop(ItemId { id });
    EXPECT_LE(largestChannelDifference(plain, drawn(0)), 2);
    EXPECT_LE(largestChannelDifference(selected, drawn(2)), 2);
    EXPECT_EQ(m_delegate->layers().paintedCount(), 3);
}

// A 640 × 400 picture is wider than the classic card's content: in the light appearance it sits
// on the card's own ground, with no black bands above and below it; the dark appearance lays
// photos on a near-black mat. Only a see-through picture gets a black backing of its own.
TEST_F(ItemCardDelegateTest, AnOpaquePictureSitsOnTheCardsGroundWithoutBlackBands)
{
    QImage opaque(640, 400, QImage::Format_RGB32);
    opaque.fill(QColor(0xe0, 0x80, 0x20));
    // RGB32 has no alpha while this format does, and 0x60 makes the whole picture see-through.
    // Apart from that the two pictures are the same.
    QImage seeThrough(640, 400, QImage::Format_ARGB32);
    seeThrough.fill(QColor(0xe0, 0x80, 0x20, 0x60));
    // The files do not exist. The pictures are placed straight into the view states below, so the
    // painting depends on no loader.
    m_model->setItems({ card(1, ItemType::image, QStringLiteral("/nowhere/opaque.png")),
                        card(2, ItemType::image, QStringLiteral("/nowhere/clear.png")) });
    m_model->states().ensure(ItemId { 1 }).thumb = opaque;
    m_model->states().ensure(ItemId { 2 }).thumb = seeThrough;
    const auto drawn = [&](int row, Appearance appearance) {
        // The palette is set before initFrom, which copies the viewport's palette into the option
        // the delegate paints with.
        m_view->setPalette(paletteOf(appearance));
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(m_view->viewport());
        option.rect = QRect(20, 20, 250, 250);
        m_delegate->paint(&painter, option, m_model->index(row));
        painter.end();
        return image;
    };
    const QRectF content = m_delegate->layout(QRect(20, 20, 250, 250)).content;
    // Above the fitted picture (it fills the width and about 60 % of the height), and its middle.
    const QPoint band(int(content.center().x()), int(content.top()) + 6);
    const QPoint middle = content.center().toPoint();

    const QImage light = drawn(0, Appearance::light);
    EXPECT_GT(light.pixelColor(band).lightness(), 180) << light.pixelColor(band).name().toStdString();
    // The lower left corner is outside the fitted picture as well, so equal colours mean the same
    // ground lies above and below it.
    EXPECT_EQ(light.pixelColor(band), light.pixelColor(int(content.left()) + 6,
                                                       int(content.bottom()) - 6));
    EXPECT_EQ(light.pixelColor(middle), QColor(0xe0, 0x80, 0x20));
    const QImage clear = drawn(1, Appearance::light);
    EXPECT_EQ(clear.pixelColor(band), QColor(Qt::black));

    const QImage dark = drawn(0, Appearance::dark);
    // The dark mat is near black but not pure black, which tells it apart from the backing of a
    // see-through picture.
    EXPECT_EQ(dark.pixelColor(band), QColor(0x0a, 0x0a, 0x0a));
    EXPECT_EQ(dark.pixelColor(middle), QColor(0xe0, 0x80, 0x20));
}

// Issue #103: a code card broke lines that fit (`int main(void)` / `{`, `printf("hi\n` / `");`,
// `#include <vector` / `>`, `int total =` / `0;`). Painted with what the content loader finds of
// it, each line of the code is one line of ink on the code face, as wide as the line, and none
// follows the last.
TEST_F(ItemCardDelegateTest, ACodeCardShowsEachLineThatFitsOnOneLine)
{
    // Finds no colour in any text, so that a code sample cannot be taken for a colour value.
    class NoColors final : public ColorChipParser
    {
    public:
        std::optional<QColor> parse(QStringView) const override { return std::nullopt; }
    };
    NoColors colors;
    CardContentLoader loader(nullptr, nullptr, colors, nullptr);
    // The loader functions hold a reference to the local loader, so this scheduler must be gone
    // before the test body ends; the resets on the last lines see to that.
    auto scheduler = std::make_unique<CardLoaderScheduler>(
        *m_model,
        CardLoaderScheduler::Loaders {
            .content = [&loader](const ClipboardItem &item) { return loader.loadContent(item); },
            .fileExistence = {},
            .linkImage = {},
            .albumArt = {},
            .knownAtOnce
            = [&loader](const ClipboardItem &item) { return loader.knownAtOnce(item); },
        },
        nullptr);
    ItemCardDelegate *before = m_delegate;
    m_delegate = new ItemCardDelegate(*m_view, *m_model, scheduler.get(), nullptr, 250);
    // The view gets the new delegate before the old one is deleted, so it is not left with a
    // dangling pointer. The old scheduler is replaced last, once the old delegate that used it is
    // gone.
    m_view->setItemDelegate(m_delegate);
    delete before;
    m_scheduler = std::move(scheduler);

    // The samples are lines that fit the card's width, with indentation, an escape sequence and,
    // in the second one, an empty line.
    const QStringList codes {
        u"#include <stdio.h>\nint main(void) {\n    printf(\"hi\\n\");\n    return 0;\n}"_s,
        u"#include <vector>\n\nint total = 0;\nwhile (i < count) {\n    total += values[i++];\n}"_s,
    };
    QList<ClipboardItem> items;
    for (const QString &code : codes) {
        ClipboardItem item = card(items.size() + 1, ItemType::text, code);
        item.preview = code;
        items.append(item);
    }
    m_model->setItems(items);
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    // The first painting starts the loaders. The picture that is measured comes from a second one,
    // after the content loader has marked the last card as code.
    paint();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CardViewState *state = std::as_const(*m_model).states().find(items.last().id);
            return state && state->isCode;
        },
        3000));
    const QImage image = paint();

    // Must be the font the code face is painted with, or the expected widths and line positions
    // below do not match the picture.
    const QFont font = Fonts::monospaced(11.5);
    // Lays the text out as a single line with no width set, so it cannot wrap. This gives the
    // width the whole line would need and the height of one line.
    const auto laidOut = [&font](const QString &text) {
        QTextLayout single(text, font);
        single.beginLayout();
        const QTextLine line = single.createLine();
        single.endLayout();
        return std::pair { line.naturalTextWidth(), line.height() };
    };
    const qreal lineHeight = laidOut(u"x"_s).second;
    const QColor ground = QColor::fromRgbF(0.95f, 0.95f, 0.96f);
    for (qsizetype row = 0; row < codes.size(); ++row) {
        SCOPED_TRACE(row);
        const QRectF content
            = m_delegate->layout(m_view->visualRect(m_model->index(int(row)))).content;
        // The code starts 12 pixels inside the content on each side. The pixel check at its corner
        // confirms the ground colour that the ink is measured against.
        const QRectF inner = content.adjusted(12, 12, -12, -12);
        EXPECT_EQ(image.pixelColor(inner.topLeft().toPoint()).rgb(), ground.rgb());
        const QStringList lines = codes.at(row).split(u'\n');
        // The rightmost ink of the band of each line, and whether the band below the last has any.
        const auto rightmostInk = [&](qsizetype line) {
            // The band of one line leaves out a pixel at the top and the bottom, so ink from a
            // neighbouring line does not count for this one.
            const int top = int(inner.top() + line * lineHeight) + 1;
            const int bottom = int(inner.top() + (line + 1) * lineHeight) - 1;
            int right = -1;
            for (int y = top; y <= bottom; ++y) {
                for (int x = int(inner.left()); x < int(inner.right()); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // A channel more than 60 away from the ground counts as ink. That skips faint
                    // antialiased edges but takes in text of different colours. A band without ink
                    // gives -1.
                    if (std::max({ std::abs(c.red() - ground.red()),
                                   std::abs(c.green() - ground.green()),
                                   std::abs(c.blue() - ground.blue()) })
                        > 60)
                        right = std::max(right, x);
                }
            }
            return right;
        };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qreal width = laidOut(lines.at(i)).first;
            const int right = rightmostInk(i);
            // The empty line in the second sample must leave its band blank while still taking up
            // its height, or the lines after it would be measured in the wrong place.
            if (width == 0) {
                EXPECT_EQ(right, -1) << "line " << i;
                continue;
            }
            // right is the index of the last inked pixel, so right + 1 is its far edge. Four
            // pixels allow for the space a glyph leaves beside its ink. A line that was broken
            // would end well short of its width.
            EXPECT_NEAR(right + 1 - inner.left(), width, 4) << lines.at(i).toStdString();
        }
        // Bands count from 0, so index lines.size() is the one after the last line: band 5 for the
        // first sample with its five lines. Ink there means some line was wrapped and pushed the
        // rest down.
        EXPECT_EQ(rightmostInk(lines.size()), -1) << "a line more than the code has";
    }
    // The view and the scheduler go before the local loader they reach through the captured
    // reference, and before TearDown, which accepts that they are already null.
    m_view.reset();
    m_scheduler.reset();
}

TEST_F(ItemCardDelegateTest, APaletteChangeEmptiesThePaintedShadows)
{
    m_model->setItems(cards({ 1, 2 }));
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    paint();
    EXPECT_GT(m_delegate->shadows().cachedCount(), 0);
    m_view->setPalette(paletteOf(Appearance::dark));
    // Checked before painting again: the cache is emptied by the palette change itself, not by the
    // next painting. The dark surface is then read beside the content.
    EXPECT_EQ(m_delegate->shadows().cachedCount(), 0);
    const QImage dark = paint();
    const QRect first = m_view->visualRect(m_model->index(0));
    const QRectF card = m_delegate->layout(first).card;
    EXPECT_EQ(dark.pixel(int(card.left()) + 5, int(card.center().y())),
              PanelSurface::elevated().dark.rgb());
}

TEST_F(ItemCardDelegateTest, TheRenameFieldIsAPersistentEditorWhileTheCardIsRenamed)
{
    // The item is added to the store because the rename is saved there. The card before it exists
    // only in the model and puts the renamed one in row 1.
    const ClipboardItem item = addUser(CapturedContent::text(QStringLiteral("note")));
    m_model->setItems({ card(90), item });
    m_view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
    store().edit().setRenamingItemID(item.id);
    const QModelIndex index = m_model->index(1);
    // The editor must be there as soon as the rename target is set, with no wait in between.
    auto *field = qobject_cast<InlineRenameField *>(m_view->indexWidget(index));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->item().id, item.id);
    // The view places its editors in a later turn of the event loop.
    const QRect place
        = m_delegate->layout(m_view->visualRect(index), index).renameField.toAlignedRect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->geometry() == place; }, 10000))
        << field->geometry().x() << "," << field->geometry().y() << " "
        << field->geometry().width() << "x" << field->geometry().height();

    field->setText(QStringLiteral("  Groceries "));
    QTest::keyClick(field, Qt::Key_Return);
    // Return trims the text, saves it to the store, clears the rename target and closes the
    // editor, all before keyClick returns.
    EXPECT_EQ(liveItem(item.id)->title, QStringLiteral("Groceries"));
    EXPECT_FALSE(store().edit().renamingItemID());
    EXPECT_FALSE(m_view->indexWidget(index));
}

// The painted-card cache against painting from nothing: each input of a card's painting is
// changed in turn, and the card must be painted again and be the card drawn fresh; a kept card
// shown stale, or a kept face, fails it. The delegate here reads the settings (card style, hover
// effects) with animations off, so a hovered card is lifted at once.
class CardLayerCacheTest;

struct CardChange
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    // Makes the one change under test, working through the fixture's public accessors. The
    // comparison afterwards is the same for every entry.
    std::function<void(CardLayerCacheTest &)> apply;
};

// The changes in the table are free functions and cannot reach protected members. The using
// declarations and the small accessors open up what they need.
class CardLayerCacheTest : public ItemCardDelegateTest,
                           public ::testing::WithParamInterface<CardChange>
{
public:
    using ItemCardDelegateTest::paint;
    using StoreFixture::store;

    void SetUp() override
    {
        ItemCardDelegateTest::SetUp();
        // Switched off before the delegate is made, so that no painting can catch a card halfway
        // through an animation.
        m_settings->setInterfaceAnimations(false);
        // Replaces the base fixture's delegate, which has no settings, with one that reads them.
        // The old one is deleted only after the view has let go of it.
        ItemCardDelegate *before = m_delegate;
        m_delegate = new ItemCardDelegate(*m_view, *m_model, m_scheduler.get(), m_settings.get(),
                                          250);
        m_view->setItemDelegate(m_delegate);
        delete before;
        m_category = *store().boards().createCategory(QStringLiteral("Work"));
    }

    // Two cards, the second filed in "Work", with their loaders' footers in.
    void show()
    {
        m_items = cards({ 1, 2 });
        m_items[1].categoryID = m_category.id;
        m_model->setItems(m_items);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // This painting starts the loaders. The wait below lasts until both footers have arrived,
        // because a late one would repaint a card and upset the painting counts the tests compare.
        paint();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const ClipboardItem &item : std::as_const(m_items)) {
                    const CardViewState *state = std::as_const(*m_model).states().find(item.id);
                    if (!state || state->footerText != item.content)
                        return false;
                }
                return true;
            },
            3000));
    }
    // Changes the fixture's own copy of the item and hands the whole list over again, so the
    // change reaches the delegate through the model as an updated item with the same id.
    void changeItem(int row, const std::function<void(ClipboardItem &)> &change)
    {
        change(m_items[row]);
        m_model->setItems(m_items);
    }
    // Drops the kept paintings and paints anew, giving the reference picture. It also raises the
    // count of painted cards, so a count to compare against must be read after it.
    QImage fresh()
    {
        m_delegate->dropPaintings();
        return paint();
    }

    CardListModel &model() { return *m_model; }
    ItemCardDelegate &delegate() { return *m_delegate; }
    QListView &view() { return *m_view; }
    AppSettings &settings() { return *m_settings; }
    const Category &category() const { return m_category; }

private:
    QList<ClipboardItem> m_items;
    Category m_category;
};

TEST_P(CardLayerCacheTest, ACardFromTheCacheIsTheCardPaintedFresh)
{
    show();
    // The order matters. The reference before the change comes first, then the painting count,
    // then the change. The last comparison calls fresh() and would spoil the count if it came
    // earlier.
    const QImage before = fresh();
    paint(); // both cards now come from the cache
    const qint64 painted = delegate().layers().paintedCount();
    GetParam().apply(*this);
    const QImage cached = paint();
    // Guards the test itself: if a change had no visible effect, a stale card would pass the
    // comparison below.
    EXPECT_NE(cached, before) << "the change shows nowhere";
    EXPECT_GT(delegate().layers().paintedCount(), painted) << "no card was painted again";
    EXPECT_EQ(cached, fresh());
}

const CardChange cardChanges[] = {
    { "LoaderResult",
      [](CardLayerCacheTest &t) {
          // Writing to the view state alone tells nobody; notifyStateChanged is what announces the
          // new footer for this card.
          t.model().states().ensure(ItemId { 1 }).footerText = QStringLiteral("12 characters");
          t.model().notifyStateChanged(ItemId { 1 });
      } },
    { "Title",
      [](CardLayerCacheTest &t) {
          t.changeItem(0, [](ClipboardItem &i) { i.title = QStringLiteral("Groceries"); });
      } },
    { "Pin",
      [](CardLayerCacheTest &t) { t.changeItem(0, [](ClipboardItem &i) { i.pinned = true; }); } },
    { "EditedText",
      [](CardLayerCacheTest &t) {
          // Changes what the card shows together with the item's hash, as an edit of the text
          // would. The id stays, so the kept painting has to be recognised as outdated by its
          // content.
          t.changeItem(0, [](ClipboardItem &i) {
              i.preview = QStringLiteral("an edited note");
              i.hash = QStringLiteral("edited");
          });
      } },
    { "Selection",
      [](CardLayerCacheTest &t) { t.store().selection().setSelectedIDs({ ItemId { 1 } }); } },
    { "Hover", [](CardLayerCacheTest &t) { t.delegate().setHoveredRow(0); } },
    { "CtrlBadges",
      [](CardLayerCacheTest &t) { t.store().ui().setQuickPasteBadgesVisible(true); } },
    { "CategoryName",
      [](CardLayerCacheTest &t) {
          t.store().boards().renameCategory(t.category(), QStringLiteral("Home"));
      } },
    { "CategoryColour",
      [](CardLayerCacheTest &t) {
          t.store().boards().setCategoryColor(t.category(), Category::palette().at(3).toString());
      } },
    { "CardStyle", [](CardLayerCacheTest &t) { t.settings().setCardStyle(CardStyle::index); } },
    { "Appearance",
      [](CardLayerCacheTest &t) { t.view().setPalette(paletteOf(Appearance::dark)); } },
    { "CardSide", [](CardLayerCacheTest &t) { t.delegate().setSide(280); } },
    { "QuickPasteNumbers", [](CardLayerCacheTest &t) { t.model().setNumbered(false); } },
    { "Renaming", [](CardLayerCacheTest &t) { t.store().edit().setRenamingItemID(ItemId { 1 }); } },
    { "ViewMode",
      [](CardLayerCacheTest &t) {
          t.store().search().setViewMode(ViewMode::category(t.category().id));
      } },
    // A code face coloured anew with as many ranges as before.
    { "CodeColouring",
      [](CardLayerCacheTest &t) {
          t.changeItem(0, [](ClipboardItem &i) { i.preview = QStringLiteral("echo card"); });
          // Both calls give one range, from 0 with length 4, and differ only in its kind. A cache
          // that compared just the number of ranges would keep the old colours.
          const auto colour = [&](CodeHighlighter::Kind kind) {
              CardViewState &state = t.model().states().ensure(ItemId { 1 });
              state.isCode = true;
              state.highlighted = QList<CodeHighlighter::Range> { { 0, 4, kind } };
              t.model().notifyStateChanged(ItemId { 1 });
          };
          colour(CodeHighlighter::Kind::comment);
          // Keeps a painting with the first colouring, so the painting made by the test itself has
          // to replace it.
          t.paint();
          colour(CodeHighlighter::Kind::keyword);
      } },
    { "PictureArrives",
      [](CardLayerCacheTest &t) {
          t.changeItem(0, [](ClipboardItem &i) {
              i.type = ItemType::image;
              i.content = QStringLiteral("/nowhere/picture.png");
          });
          // Keeps the face without a picture first. The thumb set afterwards must replace that
          // face, not just a card that had not been painted as a picture before.
          t.paint();
          QImage picture(64, 48, QImage::Format_RGB32);
          picture.fill(QColor(0x30, 0x90, 0xd0));
          t.model().states().ensure(ItemId { 1 }).thumb = picture;
          t.model().notifyStateChanged(ItemId { 1 });
      } },
};

INSTANTIATE_TEST_SUITE_P(Changes, CardLayerCacheTest, ::testing::ValuesIn(cardChanges),
                         [](const ::testing::TestParamInfo<CardChange> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CardLayerCacheTest, AnUnchangedCardIsPaintedOnceAndThenReused)
{
    show();
    fresh();
    const qint64 painted = delegate().layers().paintedCount();
    // Both paintings must be equal, and the count must not move, so both cards came from the cache
    // twice.
    EXPECT_EQ(paint(), paint());
    EXPECT_EQ(delegate().layers().paintedCount(), painted);

    // A card that left the list takes its painting with it; the one that stayed keeps its own.
    ASSERT_EQ(delegate().layers().count(), 2);
    // Hands over a list with just the second card. The painting of the first is dropped at once,
    // with no painting in between.
    model().setItems({ model().items().at(1) });
    EXPECT_EQ(delegate().layers().count(), 1);
}

// A card painted again because what it shows changed paints into its outdated painting's
// memory: the list keeps one painting per card however often the cards change.
TEST_F(CardLayerCacheTest, ACardPaintedAgainReusesItsOutdatedPainting)
{
    show();
    fresh();
    ASSERT_EQ(delegate().layers().count(), 2);
    for (int change = 0; change < 3; ++change) {
        model().states().ensure(ItemId { 1 }).footerText = QStringLiteral("%1 characters").arg(change);
        model().notifyStateChanged(ItemId { 1 });
        // Paints the changed card through the cache. The count is read before fresh() drops
        // everything, so an outdated painting left beside its successor would show as a third.
        const QImage cached = paint();
        EXPECT_EQ(delegate().layers().count(), 2) << change;
        EXPECT_EQ(cached, fresh()) << change;
    }
}

// The cache drops cards beyond its budget on its own; the keys it keeps to find a card's outdated
// painting stay within a bound of the cards it holds, and an outdated painting still kept is
// still found.
TEST(CardLayerCacheKeys, KeysOfDroppedCardsDoNotPileUp)
{
    // One layer is 64 * 64 pixels of 4 bytes, 16384 in all, so the budget of 65536 holds four.
    CardLayerCache cache(64 * 1024); // four 16 KiB cards
    QPixmap layer(64, 64);
    layer.fill(Qt::transparent);
    // Far more cards than fit. If the keys of dropped cards were kept, there would be 2000 of
    // them; the bound below allows at most 2 * 4 + 64 = 72.
    for (qint64 id = 1; id <= 2000; ++id) {
        CardLayerCache::Key key;
        key.paint.id = ItemId { id };
        cache.insert(key, layer);
    }
    EXPECT_LE(cache.count(), 4);
    EXPECT_LE(cache.keyCount(), 2 * cache.count() + 64);

    // Read before the call, because takeOutdated hands the painting over and removes it from the
    // cache. Card 2000 went in last, so it is still held.
    const qsizetype kept = cache.count();
    EXPECT_TRUE(cache.takeOutdated(ItemId { 2000 }, 1, layer.size()));
    EXPECT_EQ(cache.count(), kept - 1);
}

// A removed card's fading copy is taken from the kept painting: drawn at its corner it must be
// the card painted from nothing. A lifted card, or one not painted yet, has none.
TEST_F(CardLayerCacheTest, AKeptCardIsTheCardPaintedFresh)
{
    show();
    paint();
    QStyleOptionViewItem option;
    option.initFrom(view().viewport());
    const qreal ratio = view().viewport()->devicePixelRatioF();
    // Gives both ways of drawing the same empty image of the viewport's size, so they can be
    // compared pixel for pixel.
    const auto drawn = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(view().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        draw(painter);
        painter.end();
        return image;
    };
    QList<QImage> kept;
    for (int row = 0; row < 2; ++row) {
        option.rect = view().visualRect(model().index(row));
        // The kept card comes with its own corner, so drawing its pixmap there must give the same
        // pixels as the delegate painting into the option's rectangle.
        const std::optional<ItemCardDelegate::KeptCard> card
            = delegate().keptCard(option, model().index(row), ratio);
        ASSERT_TRUE(card) << row;
        kept.append(drawn([&](QPainter &p) { p.drawPixmap(card->topLeft, card->pixmap); }));
    }
    delegate().dropPaintings();
    for (int row = 0; row < 2; ++row) {
        option.rect = view().visualRect(model().index(row));
        // Asked before the delegate paints this row, because that painting may be kept again.
        EXPECT_FALSE(delegate().keptCard(option, model().index(row), ratio)) << row;
        EXPECT_EQ(kept.at(row),
                  drawn([&](QPainter &p) { delegate().paint(&p, option, model().index(row)); }))
            << row;
    }

    // The hovered card is lifted at once, as animations are off, and offers no copy. The card
    // beside it is unaffected and still has one.
    delegate().setHoveredRow(0);
    paint();
    option.rect = view().visualRect(model().index(0));
    EXPECT_FALSE(delegate().keptCard(option, model().index(0), ratio));
    option.rect = view().visualRect(model().index(1));
    EXPECT_TRUE(delegate().keptCard(option, model().index(1), ratio));
}

TEST_F(CardLayerCacheTest, ACardKeptAtOnePixelRatioIsNotShownAtAnother)
{
    show();
    paint();
    // Twice the pixels at a ratio of 2 cover the same area in logical units, while the paintings
    // kept so far were made at the viewport's own ratio.
    QImage sharp(view().viewport()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    sharp.setDevicePixelRatio(2);
    // The returned image shares its pixels with sharp until the next fill detaches them, so the
    // first result survives the second call.
    const auto render = [&] {
        sharp.fill(Qt::transparent);
        view().viewport()->render(&sharp);
        return sharp;
    };
    const QImage cached = render();
    delegate().dropPaintings();
    // Paintings of the other ratio scaled to fit would be blurred and differ from those made after
    // the cache is emptied.
    EXPECT_EQ(cached, render());
}

class InlineRenameFieldTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_item = addUser(CapturedContent::text(QStringLiteral("some note")));
        store().textEdits().saveRename(m_item, QStringLiteral("Old"));
        // saveRename changes the store and not this copy, so the item is read again to carry the
        // title "Old". The field saves only while its item is the rename target, which is set
        // next.
        m_item = *liveItem(m_item.id);
        store().edit().setRenamingItemID(m_item.id);
    }

    // A window holding the field beside another field that can take the focus.
    struct Window
    {
        QWidget window;
        InlineRenameField *field;
        QLineEdit *other;
    };
    std::unique_ptr<Window> show()
    {
        auto w = std::make_unique<Window>();
        auto *layout = new QHBoxLayout(&w->window);
        w->field = new InlineRenameField(m_item, store());
        w->other = new QLineEdit;
        layout->addWidget(w->field);
        layout->addWidget(w->other);
        w->window.show();
        w->window.activateWindow();
        // Focus goes to a widget only in an active window, so the tests that depend on it start
        // from here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w->window));
        return w;
    }

    ClipboardItem m_item;
};

TEST_F(InlineRenameFieldTest, OpensWithTheTitleAndFocusAndReturnTrimsAndSaves)
{
    auto w = show();
    EXPECT_EQ(w->field->text(), QStringLiteral("Old"));
    // The field gets the focus by itself, possibly some turns of the event loop after the window
    // comes up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->field->hasFocus(); }, 2000));
    EXPECT_EQ(w->field->placeholderText(), QStringLiteral("Label"));
    // Selects "Old" so that the typed text replaces it instead of being added to it.
    w->field->selectAll();
    QTest::keyClicks(w->field, QStringLiteral(" \tTrip notes  "));
    QTest::keyClick(w->field, Qt::Key_Return);
    EXPECT_EQ(liveItem(m_item.id)->title, QStringLiteral("Trip notes"));
    EXPECT_FALSE(store().edit().renamingItemID());
    // The loss of focus that follows saves nothing more: no rename target is left.
    w->other->setFocus();
    EXPECT_EQ(liveItem(m_item.id)->title, QStringLiteral("Trip notes"));
}

TEST_F(InlineRenameFieldTest, AsksForTheFocusAgainWhenItHasNotGotIt)
{
    // Shown before its window is active, and another field holding the window's focus when the
    // window comes up: the field's first request came to nothing.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *field = new InlineRenameField(m_item, store());
    auto *other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    // On a platform that activates a window on show, the first request succeeds and there is no
    // second one to test.
    if (field->hasFocused())
        GTEST_SKIP() << "the platform activated the window at once";
    // Gives the window another focus widget before it becomes active, so activation alone does not
    // bring the focus to the field.
    other->setFocus();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // hasFocus is the present state, while hasFocused tells whether the field has had the focus at
    // some time. The field takes the focus shortly after the window is active, by asking again.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    EXPECT_TRUE(field->hasFocused());
    // Nothing was saved on the way.
    EXPECT_EQ(liveItem(m_item.id)->title, QStringLiteral("Old"));
}

TEST_F(InlineRenameFieldTest, AnEmptyFieldClearsTheTitle)
{
    auto w = show();
    w->field->clear();
    QTest::keyClick(w->field, Qt::Key_Return);
    // The title ends up with no value at all, which is not the same as an empty string.
    EXPECT_FALSE(liveItem(m_item.id)->title);
}

TEST_F(InlineRenameFieldTest, FocusLossSavesOnlyAfterTheFieldHadTheFocus)
{
    auto w = show();
    // Losing the focus saves only once the field has had it, so the test must wait for that before
    // moving the focus away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->field->hasFocused(); }, 2000));
    w->field->setText(QStringLiteral("Clicked away"));
    // setFocus sends the focus-out event at once, so the title can be checked on the next line.
    w->other->setFocus();
    EXPECT_EQ(liveItem(m_item.id)->title, QStringLiteral("Clicked away"));
    EXPECT_FALSE(store().edit().renamingItemID());
}

TEST_F(InlineRenameFieldTest, AFieldThatNeverHadTheFocusSavesNothing)
{
    {
        // The field is not shown, so it cannot get the focus, and the focus-out event is sent to
        // it by hand. The block also destroys the field, and the checks after it show that neither
        // step saved the text or ended the rename.
        InlineRenameField field(m_item, store());
        field.setText(QStringLiteral("never saved"));
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&field, &out);
        EXPECT_FALSE(field.hasFocused());
    }
    EXPECT_EQ(liveItem(m_item.id)->title, QStringLiteral("Old"));
    EXPECT_EQ(store().edit().renamingItemID(), m_item.id);
}

TEST_F(InlineRenameFieldTest, ThePlaceholderFollowsTheLanguage)
{
    // The placeholder is read when the field is built, so switching back before the check does not
    // alter it. Restoring the language first also keeps a failure here from affecting other tests,
    // as the language is shared by the whole program.
    L10n::setLanguage(L10n::Language::hant);
    InlineRenameField field(m_item, store());
    L10n::setLanguage(L10n::Language::en);
    EXPECT_EQ(field.placeholderText(), QStringLiteral("標籤名稱"));
}

} // namespace
} // namespace mopsel::test
