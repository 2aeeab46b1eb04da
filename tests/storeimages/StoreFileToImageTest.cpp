// SPDX-License-Identifier: GPL-3.0-or-later
// Turning file cards that name one image file into image items.
#include <QFile>
#include <QImage>
#include <QUrl>

#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "ImageStoreFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class StoreFileToImage : public ImageStoreFixture
{
protected:
    void SetUp() override
    {
        ImageStoreFixture::SetUp();
        makeImageStore();
        store().history().setClock([this] { return m_now; });
    }

    ClipboardItem addFileCard(const QString &name, int width, int height)
    {
        const QString path = writeFile(name, png(width, height));
        return addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(path) }));
    }

    QList<ClipboardItem> imageItems() const
    {
        QList<ClipboardItem> images;
        for (const ClipboardItem &item : store().history().items()) {
            if (item.type == ItemType::image)
                images.append(item);
        }
        return images;
    }

    bool convertAndWait(const ClipboardItem &card, bool thenEdit = false)
    {
        const int writesBefore = m_captures.size();
        store().imageEdits().convertFileToImage(card, thenEdit);
        return waitUntil([&] { return m_captures.size() > writesBefore; });
    }

    double m_now = 1000.0;
};

TEST_F(StoreFileToImage, ImageOfTheTopCardLandsHalfwayToNowAndTakesTheCardsTitle)
{
    const ClipboardItem card = addFileCard(u"shots/one.png"_s, 5, 4);
    store().history().updateTitle(card.id, u"Holiday"_s);
    m_now = 1000.5;

    ASSERT_TRUE(convertAndWait(card));

    const QList<ClipboardItem> images = imageItems();
    ASSERT_EQ(images.size(), 1);
    // The later of the card's time plus two seconds and now is 1002: halfway is 1001.
    EXPECT_DOUBLE_EQ(images[0].createdAt, 1001.0);
    EXPECT_EQ(images[0].title, u"Holiday"_s);
    EXPECT_EQ(images[0].preview, u"Image 5×4");
    EXPECT_DOUBLE_EQ(m_storage->fetchAll(100).first().createdAt, 1001.0);
    EXPECT_EQ(store().history().items()[1], *liveItem(card.id));
    EXPECT_EQ(store().ui().toastMessage(), u"Converted to image item"_s);
}

TEST_F(StoreFileToImage, ConvertingTwiceKeepsOneImageJustAboveTheCard)
{
    const ClipboardItem card = addFileCard(u"one.png"_s, 5, 4);
    m_now = 1010.0;
    addUser(CapturedContent::text(u"later"_s));
    m_now = 1020.0;

    ASSERT_TRUE(convertAndWait(card));
    m_now = 1030.0;
    ASSERT_TRUE(convertAndWait(card));

    const QList<ClipboardItem> images = imageItems();
    ASSERT_EQ(images.size(), 1);
    EXPECT_DOUBLE_EQ(images[0].createdAt, 1005.0);
    const QList<ClipboardItem> &items = store().history().items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].id, images[0].id);
    EXPECT_EQ(items[2].id, card.id);
}

TEST_F(StoreFileToImage, PinboardAndCategoryViewsFileTheImageWhereTheCardIsShown)
{
    const Category shown = *store().boards().createCategory(u"Shown"_s);
    const ClipboardItem pinnedCard = addFileCard(u"a.png"_s, 3, 3);
    const ClipboardItem filedCard = addFileCard(u"b.png"_s, 4, 4);
    store().history().updateItem(pinnedCard.id, [](ClipboardItem &item) { item.pinOrder = 9; });
    store().history().updateItem(filedCard.id, [](ClipboardItem &item) { item.sortOrder = 4; });

    store().search().setViewMode(ViewMode::pinboard());
    ASSERT_TRUE(convertAndWait(*liveItem(pinnedCard.id)));
    store().search().setViewMode(ViewMode::category(shown.id));
    ASSERT_TRUE(convertAndWait(*liveItem(filedCard.id)));

    const QList<ClipboardItem> images = imageItems();
    ASSERT_EQ(images.size(), 2);
    for (const ClipboardItem &image : images) {
        const ClipboardItem row = *[&] {
            for (const ClipboardItem &r : m_storage->fetchAll(100))
                if (r.id == image.id)
                    return std::optional(r);
            return std::optional<ClipboardItem>();
        }();
        EXPECT_EQ(row, image);
        EXPECT_FALSE(image.inHistory);
    }
    const ClipboardItem pinnedImage = images[0].pinned ? images[0] : images[1];
    const ClipboardItem filedImage = images[0].pinned ? images[1] : images[0];
    EXPECT_TRUE(pinnedImage.pinned);
    EXPECT_EQ(pinnedImage.pinOrder, 9);
    EXPECT_EQ(filedImage.categoryID, shown.id);
    EXPECT_EQ(filedImage.sortOrder, 4);
}

TEST_F(StoreFileToImage, MissingFileSaysSoAndAddsNothing)
{
    const ClipboardItem card = addFileCard(u"gone.png"_s, 3, 3);
    QFile::remove(card.content);
    const QList<ClipboardItem> before = store().history().items();

    store().imageEdits().convertFileToImage({ card }, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return store().ui().toastMessage().has_value(); }));

    EXPECT_EQ(store().ui().toastMessage(), u"Couldn't read the image file (moved or deleted?)"_s);
    EXPECT_EQ(store().history().items(), before);
}

TEST_F(StoreFileToImage, SeveralCardsOpenTheEditorOnTheNamedOnesImageOnly)
{
    const ClipboardItem first = addFileCard(u"first.png"_s, 3, 3);
    const ClipboardItem second = addFileCard(u"second.png"_s, 6, 2);
    const ClipboardItem text = addUser(CapturedContent::text(u"skip me"_s));

    store().imageEdits().convertFileToImage({ first, second, text }, second);
    ASSERT_TRUE(waitUntil([&] { return imageItems().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return store().edit().imageEditingItem().has_value(); }));

    const ClipboardItem edited = *store().edit().imageEditingItem();
    EXPECT_EQ(edited.type, ItemType::image);
    EXPECT_EQ(edited.preview, u"Image 6×2");
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { edited.id });
}

} // namespace
} // namespace mopsel::test
